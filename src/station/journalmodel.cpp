/*
 * Keeps a bounded copy of the journal's lines and serves it to a table view. The constructor fills
 * the rows from the journal's snapshot, then the journal's two signals drive every change: Add
 * appends a batch and drops the oldest rows, Repeated updates the count of a row already held.
 * Rows are matched by serial, not by position, because trimming shifts the row numbers. The text
 * shown is built from the entry on each request, so a new count needs no more than a change
 * notice.
 */
#include "station/journalmodel.h"

#include <QCoreApplication>

using namespace Qt::StringLiterals;

namespace station {

namespace {

// "orvana.link" -> "link": the area as the operator reads it.
QString Area(const QString& category) {
    // 7 is the length of the prefix; a category without it, such as one of Qt's own, is shown
    // whole.
    return category.startsWith(u"orvana."_s) ? category.mid(7) : category;
}

} // namespace

JournalModel::JournalModel(Journal& journal, int kept, QObject* parent)
    : QAbstractTableModel(parent), kept_(kept) {
    Add(journal.Latest());
    connect(&journal, &Journal::entriesAdded, this, &JournalModel::Add);
    connect(&journal, &Journal::entriesRepeated, this, &JournalModel::Repeated);
}

QString JournalModel::Text(const JournalEntry& entry) {
    // The count of a line that came again and again, beside it rather than as lines of its own.
    return entry.count > 1 ? entry.Line() + u"  (×%1)"_s.arg(entry.count) : entry.Line();
}

int JournalModel::rowCount(const QModelIndex& parent) const {
    // The table is flat: a valid parent is a cell, and cells have no children.
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int JournalModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant JournalModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) {
        return {};
    }
    const JournalEntry& entry = Entry(index.row());
    // The level is the same for every column, so a view can ask any cell of the row for it.
    if (role == kLevelRole) {
        return static_cast<int>(entry.level);
    }
    if (role == Qt::DisplayRole || role == Qt::ToolTipRole) {
        switch (index.column()) {
        case TimeColumn:
            return role == Qt::ToolTipRole ? entry.time.toString(u"yyyy-MM-dd HH:mm:ss.zzz"_s)
                                           : entry.time.toString(u"HH:mm:ss.zzz"_s);
        case AreaColumn:
            return Area(entry.category);
        case TextColumn:
            return Text(entry);
        default:
            break;
        }
    }
    return {};
}

QVariant JournalModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) {
        return {};
    }
    switch (section) {
    case TimeColumn:
        return tr("Čas");
    case AreaColumn:
        return tr("Oblast");
    case TextColumn:
        return tr("Záznam");
    default:
        return {};
    }
}

QString JournalModel::LineText(const JournalEntry& entry) {
    return entry.time.toString(u"yyyy-MM-dd HH:mm:ss.zzz"_s) + u" "_s +
           QString::fromLatin1(LogLevelName(entry.level)) + u" "_s + Area(entry.category) + u": "_s +
           Text(entry);
}

void JournalModel::Repeated(const QList<JournalEntry>& entries) {
    // A repeated line is among the last few: searched from the end.
    for (const JournalEntry& repeated : entries) {
        // A line already trimmed away matches no row, and its new count is dropped silently.
        for (auto row = static_cast<int>(rows_.size()) - 1; row >= 0; --row) {
            JournalEntry& entry = rows_[static_cast<std::size_t>(row)];
            if (entry.serial == repeated.serial) {
                // The count is the new total, so it replaces the old one and is not added to it.
                entry.count = repeated.count;
                Q_EMIT dataChanged(index(row, TextColumn), index(row, TextColumn));
                break;
            }
        }
    }
}

void JournalModel::Add(const QList<JournalEntry>& entries) {
    // An empty batch would announce an insertion whose last row lies before its first.
    if (entries.isEmpty()) {
        return;
    }
    // Of a batch larger than the window keeps, only its end is shown.
    const auto from = entries.size() > kept_ ? entries.size() - kept_ : 0;
    const int adding = static_cast<int>(entries.size() - from);
    const int overflow = static_cast<int>(rows_.size()) + adding - kept_;
    if (overflow > 0) {
        beginRemoveRows({}, 0, overflow - 1);
        rows_.erase(rows_.begin(), rows_.begin() + overflow);
        endRemoveRows();
    }
    // Taken after the removal, which has moved the end of the rows.
    const int first = static_cast<int>(rows_.size());
    beginInsertRows({}, first, first + adding - 1);
    rows_.insert(rows_.end(), entries.begin() + from, entries.end());
    endInsertRows();
}

} // namespace station
