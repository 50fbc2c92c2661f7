// Start lists and the record of their update values.

#include "text/fields.h"
#include "text/utf8.h"
#include "timingdb/connection.h"
#include "timingdb/racetime.h"
#include "timingdb/reader.h"

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>

namespace timingdb {

using detail::Field;
using detail::Query;
using detail::QueryScope;

namespace {

constexpr std::string_view kNewMarker = "NEW";

char LowerAscii(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string_view ValuePart(const std::string& entry) {
    const std::size_t equals = entry.find('=');
    return std::string_view(entry).substr(equals + 1);
}

// Where the entry of a table name is in the record: the first entry whose text
// before its first "=" equals the name regardless of the case of ASCII letters.
// One look-up per row keeps a refresh linear in the number of tables, which
// can run into the tens of thousands.
//
// An open-addressing table of entry positions and the hashes of their names:
// no name is copied, and a look-up reads one run of slots and the one entry it
// compares with.
class EntryIndex {
public:
    explicit EntryIndex(const std::vector<std::string>& state) : state_(state) {
        Grow(state.size());
        for (std::size_t i = 0; i < state.size(); ++i) {
            Add(i);
        }
    }

    // The position of the entry of `name`, or std::string::npos.
    std::size_t Find(std::string_view name) const {
        if (name.find('=') != std::string_view::npos) {
            return std::string::npos; // no entry's name has one
        }
        const std::uint64_t hash = Hash(name);
        for (std::size_t at = hash & mask_;; at = (at + 1) & mask_) {
            const Slot& slot = slots_[at];
            if (slot.position == kEmpty) {
                return std::string::npos;
            }
            if (slot.hash == hash && NameOf(state_[slot.position], name)) {
                return slot.position;
            }
        }
    }

    // Takes the entry at `position` into the index, unless an earlier entry
    // already has its name (a name finds its first entry).
    void Add(std::size_t position) {
        const std::string& entry = state_[position];
        const std::size_t equals = entry.find('=');
        if (equals == std::string::npos) {
            return; // an entry without "=" has no name and is never found
        }
        const std::string_view name = std::string_view(entry).substr(0, equals);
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

    // True when `entry`'s name (the text before its first "=") is `name`, a
    // text without "=", regardless of letter case.
    static bool NameOf(const std::string& entry, std::string_view name) {
        if (entry.size() <= name.size() || entry[name.size()] != '=') {
            return false;
        }
        for (std::size_t i = 0; i < name.size(); ++i) {
            if (LowerAscii(entry[i]) != LowerAscii(name[i])) {
                return false;
            }
        }
        return true;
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

    const std::vector<std::string>& state_;
    std::vector<Slot> slots_;
    std::size_t mask_ = 0;
    std::size_t count_ = 0;
};

} // namespace

orvana::Status Reader::GetStartListChanges(std::vector<std::string>& state) {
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
    std::vector<std::string> current;
    try {
        EntryIndex index(state);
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
            const std::string name = text::ValidUtf8(nameField.text);
            const std::string value = text::ValidUtf8(valueField.text);
            const std::size_t entry = index.Find(name);
            const std::string_view known =
                entry == std::string::npos ? std::string_view() : ValuePart(state[entry]);
            std::string marked = name + "=" + value;
            if (known.empty()) {
                marked.append(kNewMarker);
                state.push_back(marked);
                index.Add(state.size() - 1);
                current.push_back(std::move(marked));
            } else if (known != value) {
                // The name is the entry's name but for letter case, so the
                // index stays right.
                marked.append(kNewMarker);
                state[entry] = marked;
                current.push_back(std::move(marked));
            } else {
                current.push_back(std::move(marked));
            }
        }
    } catch (const std::exception& e) {
        // The scan ends at the row that failed; the changes made so far stay.
        return orvana::Status::LeftOut(file + ": " + e.what());
    }
    // Tables that are gone leave the record, which then follows the order of
    // the rows as read.
    if (state.size() != current.size()) {
        state = std::move(current);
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
