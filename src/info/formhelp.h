#pragma once

#include <QWidget>
#include <filesystem>

class QTextBrowser;
class QUrl;

// The info window: shows the local instructions page, read afresh at every
// showing. Local pages and pictures open inside it; every other link goes to
// the desktop's default handler.
class TFormHelp : public QWidget {
    Q_OBJECT
public:
    // `page` is the instructions page; by default "info.htm" beside the program.
    explicit TFormHelp(std::filesystem::path page = {}, QWidget* parent = nullptr);

    // Shows the window centred on `owner` and wholly on the screen, without a modal loop.
    void ShowBeside(const QWidget& owner);

    QTextBrowser& View() { return *view_; }

Q_SIGNALS:
    // A link was handed to the desktop (for the tests: nothing to see otherwise).
    void linkOpenedOutside(const QUrl& url);

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void FormShow();
    void OpenClickedLink(const QUrl& url);
    bool ShowLocal(const std::filesystem::path& file);

    std::filesystem::path page_;
    QTextBrowser* view_ = nullptr;
};
