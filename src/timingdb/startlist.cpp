// Start lists and the record of their update values.

#include "text/fields.h"
#include "text/utf8.h"
#include "timingdb/connection.h"
#include "timingdb/racetime.h"
#include "timingdb/reader.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>

namespace timingdb {

using detail::Field;
using detail::Query;
using detail::QueryScope;

namespace {

using race::StartListEntry;
using race::StartListRecord;

char LowerAscii(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool SameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (LowerAscii(a[i]) != LowerAscii(b[i])) {
            return false;
        }
    }
    return true;
}

// Where the entry of a table name is in the record: the first entry whose name
// equals it regardless of the case of ASCII letters. One look-up per row keeps
// a refresh linear in the number of tables, which can run into the tens of
// thousands.
//
// An open-addressing table of entry positions and the hashes of their names:
// no name is copied, and a look-up reads one run of slots and the one entry it
// compares with.
class EntryIndex {
public:
    explicit EntryIndex(const StartListRecord& record) : record_(record) {
        Grow(record.size());
        for (std::size_t i = 0; i < record.size(); ++i) {
            Add(i);
        }
    }

    // The position of the entry of `name`, or std::string::npos.
    std::size_t Find(std::string_view name) const {
        const std::uint64_t hash = Hash(name);
        for (std::size_t at = hash & mask_;; at = (at + 1) & mask_) {
            const Slot& slot = slots_[at];
            if (slot.position == kEmpty) {
                return std::string::npos;
            }
            if (slot.hash == hash && SameName(record_[slot.position].table, name)) {
                return slot.position;
            }
        }
    }

    // Takes the entry at `position` into the index, unless an earlier entry
    // already has its name (a name finds its first entry).
    void Add(std::size_t position) {
        const std::string_view name = record_[position].table;
        if (Find(name) != std::string::npos) {
            return;
        }
        if ((count_ + 1) * 2 > slots_.size()) {
            Grow(count_ + 1);
        }
        Insert({Hash(name), position});
        ++count_;
    }

private:
    static constexpr std::size_t kEmpty = std::string::npos;
    struct Slot {
        std::uint64_t hash = 0;
        std::size_t position = kEmpty;
    };

    // FNV-1a of the name with its ASCII letters in lower case.
    static std::uint64_t Hash(std::string_view name) {
        std::uint64_t hash = 14695981039346656037ULL;
        for (char c : name) {
            hash = (hash ^ static_cast<unsigned char>(LowerAscii(c))) * 1099511628211ULL;
        }
        return hash;
    }

    void Insert(const Slot& slot) {
        std::size_t at = slot.hash & mask_;
        while (slots_[at].position != kEmpty) {
            at = (at + 1) & mask_;
        }
        slots_[at] = slot;
    }

    // Room for `entries` at a load of at most one half.
    void Grow(std::size_t entries) {
        std::size_t size = 16;
        while (size < entries * 2) {
            size *= 2;
        }
        if (size <= slots_.size()) {
            size = slots_.size() * 2;
        }
        std::vector<Slot> old = std::exchange(slots_, std::vector<Slot>(size));
        mask_ = size - 1;
        for (const Slot& slot : old) {
            if (slot.position != kEmpty) {
                Insert(slot);
            }
        }
    }

    const StartListRecord& record_;
    std::vector<Slot> slots_;
    std::size_t mask_ = 0;
    std::size_t count_ = 0;
};

} // namespace

orvana::Status Reader::GetStartListChanges(StartListRecord& record) {
    std::string reason;
    Query* ready = Ready(event_.get(), "event", reason);
    if (ready == nullptr) {
        return orvana::Status::Failure(std::move(reason));
    }
    Query& query = *ready;
    const std::string& file = event_->CompanionName();
    QueryScope scope(query);
    if (!query.Open("SELECT TABLENAME, UPDATEVALUE FROM SQLiteEx.TUPDATEVALUES "
                    "WHERE TABLENAME LIKE 'TSTARTLIST_HEAT%'")) {
        return orvana::Status::Failure(file + ": " + query.Error());
    }
    // The tables as read, in their order: the record when tables have gone.
    StartListRecord current;
    // The number of tables rarely changes: room for as many as last time
    // spares growing both lists entry by entry.
    const std::size_t expected = std::max(record.size(), lastStartListTables_);
    current.reserve(expected);
    record.reserve(expected);
    try {
        EntryIndex index(record);
        const int nameColumn = query.Column("TABLENAME");
        const int valueColumn = query.Column("UPDATEVALUE");
        for (; !query.Eof(); query.Next()) {
            const Field nameField = query.Get(nameColumn);
            if (nameField.null) {
                continue;
            }
            const Field valueField = query.Get(valueColumn);
            if (valueField.null) {
                throw detail::ReadFailure("update value is NULL");
            }
            StartListEntry seen{text::ValidUtf8(nameField.text), text::ValidUtf8(valueField.text), false};
            const std::size_t at = index.Find(seen.table);
            if (at == std::string::npos || record[at].updateValue.empty()) {
                // A table without an entry, or whose value was never known
                // (an empty update value), is new at every look.
                seen.changed = true;
                record.push_back(seen);
                index.Add(record.size() - 1);
            } else if (record[at].updateValue != seen.updateValue || record[at].changed) {
                // Changed, or still marked from an earlier look: the entry,
                // in its place, takes the name and value as read now (the
                // name differs at most in letter case, so the index stays
                // right).
                seen.changed = true;
                record[at] = seen;
            }
            current.push_back(std::move(seen));
        }
    } catch (const std::exception& e) {
        // The scan ends at the row that failed; the changes made so far stay.
        return orvana::Status::LeftOut(file + ": " + e.what());
    }
    lastStartListTables_ = current.size();
    // Tables that are gone leave the record, which then follows the order of
    // the rows as read.
    if (record.size() != current.size()) {
        record = std::move(current);
    }
    return orvana::Status::Success();
}

orvana::Result<std::vector<race::StartListRow>> Reader::GetStartList(const std::string& table) {
    using Rows = orvana::Result<std::vector<race::StartListRow>>;
    std::string reason;
    Query* ready = Ready(event_.get(), "event", reason);
    if (ready == nullptr) {
        return Rows::Failure(std::move(reason));
    }
    Query& query = *ready;
    QueryScope scope(query);
    const std::string sql =
        "SELECT TCOMPETITORS.C_CLUB AS CLUB, TCOMPETITORS.C_NATION AS NAT, SL.C_LINE AS C_LINE, "
        "SL.C_NUM AS C_NUM, TCOMPETITORS.C_LAST_NAME||' '||TCOMPETITORS.C_FIRST_NAME AS NAME, "
        "TCOMPETITORS.C_CATEGORY AS CAT FROM SQLiteEx." +
        text::QuoteSqlIdentifier(table) +
        " AS SL LEFT JOIN TCOMPETITORS ON (SL.C_NUM=TCOMPETITORS.C_NUM) ORDER BY SL.C_LINE";
    if (!query.Open(sql)) {
        return Rows::Failure(event_->Names() + ": " + query.Error());
    }
    std::vector<race::StartListRow> rows;
    try {
        const int lineColumn = query.Column("C_LINE");
        const int numColumn = query.Column("C_NUM");
        const int nameColumn = query.Column("NAME");
        const int catColumn = query.Column("CAT");
        const int clubColumn = query.Column("CLUB");
        const int natColumn = query.Column("NAT");
        for (; !query.Eof(); query.Next()) {
            race::StartListRow& row = rows.emplace_back();
            row.line = detail::ValueAt(query, lineColumn);
            row.startNumber = detail::ValueAt(query, numColumn);
            row.name = detail::ValueAt(query, nameColumn);
            row.category = detail::ValueAt(query, catColumn);
            row.nation = detail::ValueAt(query, natColumn);
            row.club = detail::ValueAt(query, clubColumn);
        }
    } catch (const std::exception& e) {
        // The rows read before the failure stay.
        return Rows::Partial(std::move(rows), event_->Names() + ": " + e.what());
    }
    return Rows::Success(std::move(rows));
}

} // namespace timingdb
