/*
 * Builds the journal window and keeps its view in step with the journal. Entries pass from the
 * station's journal model through a sorting and filtering proxy, which applies the typed text and
 * the problems switch and supplies the colours, to a tree view whose delegate measures wrapped
 * text. Row numbers from the view belong to the proxy and must be mapped back before an entry is
 * read from the model. Scrolling hangs on one shared flag, follow_, which is set before rows
 * arrive and whenever the scroll bar moves, and read once the rows are in.
 */
#include "app/formjournal.h"

#include "platform/shell.h"
#include "station/journal.h"
#include "station/journalmodel.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDir>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeySequence>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QShortcut>
#include <QSortFilterProxyModel>
#include <QStyledItemDelegate>
#include <QTreeView>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

// The level as colour: grey detail, plain information, orange warnings, red
// errors; and the choice of problems only.
class LevelColours : public QSortFilterProxyModel {
public:
    using QSortFilterProxyModel::QSortFilterProxyModel;

    void SetProblemsOnly(bool on) {
        problemsOnly_ = on;
        // The proxy keeps its earlier verdict on each row, so without this the switch would not
        // affect lines already listed.
        invalidateFilter();
    }

    bool filterAcceptsRow(int row, const QModelIndex& parent) const override {
        if (problemsOnly_) {
            const auto level = static_cast<station::LogLevel>(
                sourceModel()->index(row, 0, parent).data(station::JournalModel::kLevelRole).toInt());
            // Relies on the order of the LogLevel values: those that compare below Warning are
            // dropped.
            if (level < station::LogLevel::Warning) {
                return false;
            }
        }
        // The text filter still applies, so with problems only on, a warning that lacks the typed
        // text stays hidden.
        return QSortFilterProxyModel::filterAcceptsRow(row, parent);
    }

    QVariant data(const QModelIndex& index, int role) const override {
        if (role == Qt::ForegroundRole) {
            switch (static_cast<station::LogLevel>(
                QSortFilterProxyModel::data(index, station::JournalModel::kLevelRole).toInt())) {
            case station::LogLevel::Debug:
                return QColor(110, 110, 110);
            case station::LogLevel::Info:
                // An empty value leaves the text in the view's own palette colour.
                return {};
            case station::LogLevel::Warning:
                return QColor(200, 100, 0);
            case station::LogLevel::Error:
                return QColor(255, 0, 0);
            }
        }
        return QSortFilterProxyModel::data(index, role);
    }

private:
    bool problemsOnly_ = false;
};

// The text column's lines wrap at the column's width, so that a long line
// (a transfer library's message) is read whole rather than ending in "…".
class WholeLines : public QStyledItemDelegate {
public:
    explicit WholeLines(QTreeView* view) : QStyledItemDelegate(view), view_(view) {}

    // Gives the text column a height for its present width: a text 1200 pixels long in a column
    // 500 wide needs at least three lines. The other columns keep their usual hint.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        if (index.column() != station::JournalModel::TextColumn) {
            return QStyledItemDelegate::sizeHint(option, index);
        }
        QStyleOptionViewItem wrapped = option;
        // The width comes from the header, as the wrapping has to follow the column's real size;
        // the height is kept at 1 or more so that the rectangle is never empty.
        wrapped.rect =
            QRect(0, 0, view_->header()->sectionSize(index.column()), std::max(1, option.rect.height()));
        return QStyledItemDelegate::sizeHint(wrapped, index);
    }

private:
    QTreeView* view_;
};

} // namespace

TFormJournal::TFormJournal(station::Journal& journal, QWidget* parent)
    : QWidget(parent, Qt::Window), journal_(journal), model_(new station::JournalModel(journal, 5000, this)),
      filter_(new QLineEdit(this)), problems_(new QCheckBox(this)), copy_(new QPushButton(this)),
      folder_(new QPushButton(this)), view_(new QTreeView(this)) {
    setObjectName(u"FormJournal"_s);
    setWindowTitle(tr("Orvana Ruru – Deník"));
    resize(720, 420);

    filter_->setObjectName(u"edFilter"_s);
    filter_->setPlaceholderText(tr("Filtr"));
    filter_->setClearButtonEnabled(true);
    problems_->setObjectName(u"chkProblems"_s);
    problems_->setText(tr("Jen problémy"));
    problems_->setToolTip(tr("Jen varování a chyby"));
    copy_->setObjectName(u"btnCopy"_s);
    copy_->setText(tr("Kopírovat"));
    folder_->setObjectName(u"btnFolder"_s);
    folder_->setText(tr("Otevřít složku"));
    folder_->setToolTip(QDir::toNativeSeparators(QString::fromStdU16String(journal.Folder().u16string())));

    auto* levels = new LevelColours(this);
    filterModel_ = levels;
    filterModel_->setSourceModel(model_);
    // -1 makes the filter look in all columns, not just the first.
    filterModel_->setFilterKeyColumn(-1);
    filterModel_->setFilterCaseSensitivity(Qt::CaseInsensitive);
    view_->setObjectName(u"tvJournal"_s);
    view_->setModel(filterModel_);
    view_->setRootIsDecorated(false);
    // Rows differ in height once their text wraps; uniform heights would give every row the height
    // of the first.
    view_->setUniformRowHeights(false);
    // Needed together with WholeLines: without word wrap the delegate would measure the text as
    // unwrapped.
    view_->setWordWrap(true);
    // The view does not take ownership of a delegate; being the parent passed to WholeLines is
    // what gets it deleted.
    view_->setItemDelegate(new WholeLines(view_));
    view_->setAllColumnsShowFocus(true);
    view_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    view_->setSelectionBehavior(QAbstractItemView::SelectRows);
    view_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view_->setTextElideMode(Qt::ElideNone);
    view_->header()->setStretchLastSection(true);
    view_->setColumnWidth(station::JournalModel::TimeColumn, 100);
    view_->setColumnWidth(station::JournalModel::AreaColumn, 80);

    auto* top = new QHBoxLayout;
    top->addWidget(filter_, 1);
    top->addWidget(problems_);
    top->addWidget(copy_);
    top->addWidget(folder_);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(view_, 1);

    // A wider or narrower text column wraps the lines anew.
    connect(view_->header(), &QHeaderView::sectionResized, view_, [this](int section) {
        // Row heights depend on the text column alone, so resizing another column needs no new
        // layout by itself.
        if (section == station::JournalModel::TextColumn) {
            view_->doItemsLayout();
        }
    });
    // The typed text is matched literally, so a "." or "*" in it is no pattern.
    connect(filter_, &QLineEdit::textChanged, filterModel_, &QSortFilterProxyModel::setFilterFixedString);
    connect(problems_, &QCheckBox::toggled, this, [levels](bool on) { levels->SetProblemsOnly(on); });
    connect(copy_, &QPushButton::clicked, this, &TFormJournal::CopySelection);
    connect(folder_, &QPushButton::clicked, this, &TFormJournal::OpenFolder);
    // Esc closes the window, as it closes the info window.
    connect(new QShortcut(QKeySequence(Qt::Key_Escape), this), &QShortcut::activated, this, &QWidget::close);
    auto* copyKey = new QShortcut(QKeySequence::Copy, view_);
    // Limits the copy key to the view having the focus, so the filter entry keeps its own copying.
    copyKey->setContext(Qt::WidgetShortcut);
    connect(copyKey, &QShortcut::activated, this, &TFormJournal::CopySelection);

    // The newest line stays in sight while the operator is at the bottom;
    // scrolled up, the view stays where it is.
    connect(model_, &QAbstractItemModel::rowsAboutToBeInserted, this, &TFormJournal::RowsComing);
    connect(filterModel_, &QAbstractItemModel::rowsInserted, this, &TFormJournal::RowsCame);
    connect(view_->verticalScrollBar(), &QScrollBar::valueChanged, this,
            [this](int value) { follow_ = value >= view_->verticalScrollBar()->maximum(); });
    opener_ = [](const QString& folder) { platform::ShellOpen(QUrl::fromLocalFile(folder)); };
    view_->scrollToBottom();
}

TFormJournal::~TFormJournal() = default;

void TFormJournal::ShowBeside(const QWidget& owner) {
    if (!isVisible()) {
        // Shown first: the window's frame is known only then.
        show();
        // The frame is placed, not the client area, since move() positions a window by its frame.
        // With the owner's frame at x 100 and 400 wide, its right edge is 499 and this window
        // starts at 507.
        QRect frame = frameGeometry();
        frame.moveTopLeft(owner.frameGeometry().topRight() + QPoint(8, 0));
        move(platform::OnScreen(frame));
    }
    show();
    raise();
    activateWindow();
    if (follow_) {
        view_->scrollToBottom();
    }
}

// Must run before the rows go in: they raise the scroll bar's maximum, and a view that stood at
// the bottom would then no longer seem to.
void TFormJournal::RowsComing() {
    const QScrollBar* bar = view_->verticalScrollBar();
    follow_ = bar->value() >= bar->maximum();
}

// Also runs when a loosened filter brings rows back; follow_ then holds what the last scroll or
// arrival left in it.
void TFormJournal::RowsCame() {
    if (follow_) {
        view_->scrollToBottom();
    }
}

void TFormJournal::CopySelection() {
    QModelIndexList rows = view_->selectionModel()->selectedRows();
    // Selected rows may come in the order they were picked: choosing row 7 and then row 3 still
    // copies 3 before 7.
    std::sort(rows.begin(), rows.end(),
              [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
    QStringList lines;
    for (const QModelIndex& row : rows) {
        // With a filter on, row 2 of the view may be row 40 of the model, hence the mapping before
        // Entry().
        lines << station::JournalModel::LineText(model_->Entry(filterModel_->mapToSource(row).row()));
    }
    // With nothing selected, the clipboard keeps what it had.
    if (!lines.isEmpty()) {
        QApplication::clipboard()->setText(lines.join(u'\n') + u'\n');
    }
}

void TFormJournal::OpenFolder() {
    const std::filesystem::path folder = journal_.Folder();
    if (folder.empty()) {
        return;
    }
    // The error is taken into ec so that a failed creation does not throw; the opener is called
    // either way.
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (opener_) {
        opener_(QString::fromStdU16String(folder.u16string()));
    }
}
