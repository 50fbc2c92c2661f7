#pragma once

#include <QWidget>
#include <functional>

class QCheckBox;
class QLineEdit;
class QPushButton;
class QSortFilterProxyModel;
class QTreeView;

namespace station {
class Journal;
class JournalModel;
} // namespace station

// The journal window ("Deník"): the journal's latest lines with time, level
// colour and text, newest at the bottom and followed while the operator has
// not scrolled away from the bottom, each line whole; a filter, the choice of
// problems only, copying of the chosen lines and the log folder.
class TFormJournal : public QWidget {
    Q_OBJECT
public:
    explicit TFormJournal(station::Journal& journal, QWidget* parent = nullptr);
    ~TFormJournal() override;
    TFormJournal(const TFormJournal&) = delete;
    TFormJournal& operator=(const TFormJournal&) = delete;
    TFormJournal(TFormJournal&&) = delete;
    TFormJournal& operator=(TFormJournal&&) = delete;

    // Shows the window beside `owner`, without a modal loop.
    void ShowBeside(const QWidget& owner);

    // What opens the log folder; by default the desktop's file manager.
    void SetFolderOpener(std::function<void(const QString& folder)> opener) { opener_ = std::move(opener); }

    // For the tests.
    QTreeView& View() { return *view_; }
    QLineEdit& Filter() { return *filter_; }
    QCheckBox& ProblemsOnly() { return *problems_; }
    QPushButton& CopyButton() { return *copy_; }
    QPushButton& FolderButton() { return *folder_; }
    station::JournalModel& Model() { return *model_; }
    bool Following() const { return follow_; }

private:
    void CopySelection();
    void OpenFolder();
    void RowsComing();
    void RowsCame();

    station::Journal& journal_;
    station::JournalModel* model_ = nullptr;
    QSortFilterProxyModel* filterModel_ = nullptr;
    QLineEdit* filter_ = nullptr;
    QCheckBox* problems_ = nullptr;
    QPushButton* copy_ = nullptr;
    QPushButton* folder_ = nullptr;
    QTreeView* view_ = nullptr;
    std::function<void(const QString&)> opener_;
    bool follow_ = true;
};
