// Start lists and the record of their update values.

#include "text/fields.h"
#include "text/utf8.h"
#include "timingdb/connection.h"
#include "timingdb/rowtext.h"
#include "timingdb/uSQLiteComm.h"

#include <algorithm>
#include <cstddef>

namespace uSQLiteComm {

using detail::Field;
using detail::Query;
using detail::QueryScope;

namespace {

constexpr std::string_view kNewMarker = "NEW";

bool SameNameIgnoringCase(std::string_view a, std::string_view b) {
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return lower(x) == lower(y); });
}

// The entry of `name`: the first whose text before its first "=" equals the
// name regardless of letter case.
std::vector<std::string>::iterator FindEntry(std::vector<std::string>& state, std::string_view name) {
    return std::find_if(state.begin(), state.end(), [name](const std::string& entry) {
        const std::size_t equals = entry.find('=');
        return equals != std::string::npos &&
               SameNameIgnoringCase(std::string_view(entry).substr(0, equals), name);
    });
}

std::string_view ValuePart(const std::string& entry) {
    const std::size_t equals = entry.find('=');
    return std::string_view(entry).substr(equals + 1);
}

} // namespace

bool SQLiteComm::GetStartListChanges(std::vector<std::string>& state) {
    if (!event_) {
        return false;
    }
    Query& query = event_->query;
    QueryScope scope(query);
    if (!query.Open("SELECT TABLENAME, UPDATEVALUE FROM SQLiteEx.TUPDATEVALUES "
                    "WHERE TABLENAME LIKE 'TSTARTLIST_HEAT%'")) {
        return false;
    }
    std::vector<std::string> current;
    try {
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
            const auto entry = FindEntry(state, name);
            const std::string_view known = entry == state.end() ? std::string_view() : ValuePart(*entry);
            std::string marked = name + "=" + value;
            if (known.empty()) {
                marked.append(kNewMarker);
                state.push_back(marked);
                current.push_back(std::move(marked));
            } else if (known != value) {
                marked.append(kNewMarker);
                *entry = marked;
                current.push_back(std::move(marked));
            } else {
                current.push_back(std::move(marked));
            }
        }
    } catch (const std::exception&) {
        // The scan ends at the row that failed; the changes made so far stay.
        return true;
    }
    // Tables that are gone leave the record, which then follows the order of
    // the rows as read.
    if (state.size() != current.size()) {
        state = std::move(current);
    }
    return true;
}

bool SQLiteComm::GetStartList(const std::string& nat, const std::string& club, const std::string& table,
                              std::vector<std::string>& rows) {
    if (!event_) {
        return false;
    }
    Query& query = event_->query;
    QueryScope scope(query);
    const std::string sql =
        "SELECT TCOMPETITORS.C_CLUB AS CLUB, TCOMPETITORS.C_NATION AS NAT, SL.C_LINE AS C_LINE, "
        "SL.C_NUM AS C_NUM, TCOMPETITORS.C_LAST_NAME||' '||TCOMPETITORS.C_FIRST_NAME AS NAME, "
        "TCOMPETITORS.C_CATEGORY AS CAT FROM SQLiteEx." +
        detail::QuoteIdentifier(table) +
        " AS SL LEFT JOIN TCOMPETITORS ON (SL.C_NUM=TCOMPETITORS.C_NUM) ORDER BY SL.C_LINE";
    if (!query.Open(sql)) {
        return false;
    }
    try {
        const int lineColumn = query.Column("C_LINE");
        const int numColumn = query.Column("C_NUM");
        const int nameColumn = query.Column("NAME");
        const int catColumn = query.Column("CAT");
        const int clubColumn = query.Column("CLUB");
        const int natColumn = query.Column("NAT");
        std::string natClub;
        auto valueAt = [&query](int column) {
            const Field field = query.Get(column);
            return field.null ? text::kPlaceholder : field.text;
        };
        for (; !query.Eof(); query.Next()) {
            const std::string_view line = valueAt(lineColumn);
            const std::string_view num = valueAt(numColumn);
            const std::string_view name = valueAt(nameColumn);
            const std::string_view category = valueAt(catColumn);
            const std::string_view clubValue = valueAt(clubColumn);
            const std::string_view nation = valueAt(natColumn);
            detail::NatClubColumn(natClub, nat, club, nation, clubValue);
            rows.push_back(detail::JsonRow({line, num, name, category, natClub, nation, clubValue}));
        }
    } catch (const std::exception&) {
        // The rows read before the failure stay.
    }
    return true;
}

} // namespace uSQLiteComm
