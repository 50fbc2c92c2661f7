/*
 * Shows the result of a readiness check as a bold verdict above a list of coloured lines. A run
 * goes through Begin, then AddLine for each result, then Finish, which keeps the report and gives
 * the verdict. The kept report is what Copy puts on the clipboard, so copying is possible only
 * between a Finish and the next Begin. The window runs no check itself: the repeat button only
 * emits againRequested.
 */
#include "app/formreadiness.h"

#include "app/beside.h"
#include "app/colours.h"

#include <QApplication>
#include <QClipboard>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

// A null colour brings back the application's own text colour, so a new run doesn't keep the last
// verdict's colour.
void SetColour(QLabel& label, const QColor* colour) {
    QPalette palette = label.palette();
    palette.setColor(QPalette::WindowText,
                     colour != nullptr ? *colour : QApplication::palette().color(QPalette::WindowText));
    label.setPalette(palette);
}

} // namespace

// Qt::Window makes this a separate window even when it has a parent.
TFormReadiness::TFormReadiness(QWidget* parent)
    : QWidget(parent, Qt::Window), verdict_(new QLabel(this)), lines_(new QListWidget(this)),
      copy_(new QPushButton(tr("Kopírovat"), this)), again_(new QPushButton(tr("Zkontrolovat znovu"), this)) {
    setWindowTitle(tr("Kontrola před závodem"));
    setObjectName(u"TFormReadiness"_s);
    lines_->setObjectName(u"lstReadiness"_s);
    lines_->setWordWrap(true);
    lines_->setTextElideMode(Qt::ElideNone);
    lines_->setResizeMode(QListView::Adjust);
    lines_->setSelectionMode(QAbstractItemView::NoSelection);
    lines_->setFocusPolicy(Qt::NoFocus);
    QFont bold = verdict_->font();
    bold.setBold(true);
    verdict_->setFont(bold);
    verdict_->setWordWrap(true);
    copy_->setToolTip(tr("Zkopíruje celou zprávu jako text, např. pro podporu"));
    copy_->setEnabled(false);
    auto* close = new QPushButton(tr("Zavřít"), this);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(copy_);
    buttons->addWidget(again_);
    buttons->addStretch();
    buttons->addWidget(close);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(verdict_);
    layout->addWidget(lines_, 1);
    layout->addLayout(buttons);
    resize(620, 420);

    connect(copy_, &QPushButton::clicked, this, &TFormReadiness::Copy);
    connect(again_, &QPushButton::clicked, this, &TFormReadiness::againRequested);
    connect(close, &QPushButton::clicked, this, &QWidget::close);
    // As the journal: Esc closes it.
    connect(new QShortcut(QKeySequence(Qt::Key_Escape), this), &QShortcut::activated, this, &QWidget::close);
}

// The leading :: picks the free function; without it the name would find this one-argument method
// and not compile.
void TFormReadiness::ShowBeside(const QWidget& owner) {
    ::ShowBeside(*this, owner);
}

// The repeat button stays disabled until Finish, so each Begin needs a Finish after it.
void TFormReadiness::Begin() {
    report_.reset();
    lines_->clear();
    verdict_->setText(tr("Kontroluji…"));
    SetColour(*verdict_, nullptr);
    copy_->setEnabled(false);
    again_->setEnabled(false);
}

void TFormReadiness::AddLine(const station::ReadinessLine& line) {
    // Passing lines_ as the parent already appends the item, so no addItem follows.
    auto* item = new QListWidgetItem(
        station::ReadinessMark(line.passed) + u"  "_s + station::ReadinessText(line), lines_);
    item->setForeground(line.passed ? kGoodColour : kBadColour);
    lines_->scrollToItem(item);
}

void TFormReadiness::Finish(const station::ReadinessReport& report) {
    report_ = report;
    // The lines once more as the report has them, should any have been missed.
    if (lines_->count() != static_cast<int>(report.lines.size())) {
        // Cleared first so that nothing shows twice: with 3 lines shown and 5 in the report, all 5
        // are added afresh.
        lines_->clear();
        for (const station::ReadinessLine& line : report.lines) {
            AddLine(line);
        }
    }
    verdict_->setText(station::ReadinessSummary(report));
    SetColour(*verdict_, report.Passed() ? &kGoodColour : &kBadColour);
    copy_->setEnabled(true);
    again_->setEnabled(true);
}

void TFormReadiness::Copy() {
    if (report_) {
        QApplication::clipboard()->setText(station::ReadinessReportText(*report_));
    }
}
