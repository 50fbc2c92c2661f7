#pragma once

#include "station/journal.h"

#include <QAbstractTableModel>
#include <deque>

namespace station {

// The journal's latest lines as a table for the journal window: time, area
// and text (with the count of a line that came again), with the level under
// kLevelRole. New lines come in batches and the oldest go once more than
// `kept` are held, so the window stays light however long the station runs.
class JournalModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { TimeColumn, AreaColumn, TextColumn, ColumnCount };
    static constexpr int kLevelRole = Qt::UserRole + 1;

    explicit JournalModel(Journal& journal, int kept = 5000, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    const JournalEntry& Entry(int row) const { return rows_.at(static_cast<std::size_t>(row)); }
    // One line of text for the clipboard: time, level, area and text.
    static QString LineText(const JournalEntry& entry);
    // The text column: the operator's words, the English detail, the count of repeats.
    static QString Text(const JournalEntry& entry);

public Q_SLOTS:
    void Add(const QList<JournalEntry>& entries);
    void Repeated(const QList<JournalEntry>& entries);

private:
    std::deque<JournalEntry> rows_;
    int kept_;
};

} // namespace station
