#pragma once

#include "station/readiness.h"

#include <QWidget>
#include <optional>

class QLabel;
class QListWidget;
class QPushButton;

// The report of the check before the race ("Kontrola před závodem"): one
// line per item as the check finds it, green when it passed, red with what
// to do when it did not, the verdict above them, and the whole report to copy
// as text for support. The words are the station core's (station/readiness.h).
class TFormReadiness : public QWidget {
    Q_OBJECT
public:
    explicit TFormReadiness(QWidget* parent = nullptr);

    // Shows the window beside `owner`, without a modal loop.
    void ShowBeside(const QWidget& owner);

    // For the tests.
    QListWidget& Lines() { return *lines_; }
    QLabel& Verdict() { return *verdict_; }
    QPushButton& CopyButton() { return *copy_; }
    QPushButton& AgainButton() { return *again_; }

public Q_SLOTS:
    // A check began: the lines of the last one go.
    void Begin();
    void AddLine(const station::ReadinessLine& line);
    void Finish(const station::ReadinessReport& report);

Q_SIGNALS:
    // The operator asked for the check again.
    void againRequested();

private:
    void Copy();

    QLabel* verdict_ = nullptr;
    QListWidget* lines_ = nullptr;
    QPushButton* copy_ = nullptr;
    QPushButton* again_ = nullptr;
    std::optional<station::ReadinessReport> report_;
};
