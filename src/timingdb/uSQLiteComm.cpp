#include "timingdb/uSQLiteComm.h"

#include "text/fields.h"
#include "text/utf8.h"
#include "timingdb/connection.h"
#include "timingdb/rowtext.h"

#include <SQLiteCpp/Statement.h>
#include <cstdint>
#include <stdexcept>

namespace uSQLiteComm {

using detail::Field;
using detail::Query;
using detail::QueryScope;

namespace {

// Opens `fileName` read-only (SQLite's read-only open, no file is ever created)
// and, for the event database, attaches `companion` read-only as SQLiteEx. The
// names travel as "mode=ro" URIs; the companion's is a bound parameter of the
// ATTACH. Throws when a file cannot be opened or is no database.
template <typename Connection>
std::unique_ptr<Connection> OpenReadOnly(const std::string& fileName, const std::string* companion,
                                         std::chrono::milliseconds busyTimeout) {
    if (fileName.empty()) {
        throw std::invalid_argument("no database file name");
    }
    auto connection = std::make_unique<Connection>(
        detail::ReadOnlyFileUri(fileName), SQLite::OPEN_READONLY | SQLite::OPEN_URI | SQLite::OPEN_NOMUTEX,
        static_cast<int>(busyTimeout.count()));
    std::string probe = "SELECT count(*) FROM main.sqlite_schema";
    if (companion != nullptr) {
        SQLite::Statement attach(connection->db, "ATTACH DATABASE ? AS SQLiteEx");
        attach.bind(1, detail::ReadOnlyFileUri(*companion));
        attach.exec();
        probe += " UNION ALL SELECT count(*) FROM SQLiteEx.sqlite_schema";
    }
    // SQLite reads a file only when a statement needs it; reading the schemas
    // now makes a file that is no database (or is cut short) fail the open.
    SQLite::Statement check(connection->db, probe);
    while (check.executeStep()) {
    }
    return connection;
}

bool ReadParam(Query* query, const std::string& table, const std::string& param, std::string& value) {
    if (query == nullptr) {
        return false;
    }
    QueryScope scope(*query);
    if (!query->Open("SELECT C_VALUE FROM " + detail::QuoteIdentifier(table) + " WHERE C_PARAM=?", {param})) {
        return false;
    }
    try {
        if (!query->Eof()) {
            const Field field = query->Get(query->Column("C_VALUE"));
            value = field.null ? std::string() : text::ValidUtf8(field.text);
        }
    } catch (const std::exception&) {
        // The statement ran; a row that cannot be read leaves the value as it was.
    }
    return true;
}

} // namespace

SQLiteComm::SQLiteComm(std::chrono::milliseconds busyTimeout) : busyTimeout_(busyTimeout) {}
SQLiteComm::~SQLiteComm() = default;
SQLiteComm::SQLiteComm(SQLiteComm&&) noexcept = default;
SQLiteComm& SQLiteComm::operator=(SQLiteComm&&) noexcept = default;

bool SQLiteComm::OpenOnlineDb(const std::string& fileName) {
    if (online_) {
        return false;
    }
    try {
        online_ = OpenReadOnly<Connection>(fileName, nullptr, busyTimeout_);
        return true;
    } catch (const std::exception&) {
        online_.reset();
        return false;
    }
}

void SQLiteComm::CloseOnlineDb() {
    online_.reset();
}

bool SQLiteComm::OnlineDbOpen() const {
    return static_cast<bool>(online_);
}

bool SQLiteComm::GetOnlineParam(const std::string& table, const std::string& param, std::string& value) {
    return ReadParam(online_ ? &online_->query : nullptr, table, param, value);
}

bool SQLiteComm::OpenEventDb(const std::string& baseName) {
    if (event_) {
        return false;
    }
    try {
        const std::string companion = baseName + "Ex.scdb";
        event_ = OpenReadOnly<Connection>(baseName + ".scdb", &companion, busyTimeout_);
        return true;
    } catch (const std::exception&) {
        event_.reset();
        return false;
    }
}

void SQLiteComm::CloseEventDb() {
    event_.reset();
}

bool SQLiteComm::EventDbOpen() const {
    return static_cast<bool>(event_);
}

bool SQLiteComm::GetEventParam(const std::string& table, const std::string& param, std::string& value) {
    return ReadParam(event_ ? &event_->query : nullptr, table, param, value);
}

bool SQLiteComm::GetEventTitles(const std::string& table, std::string& title, std::string& title1,
                                std::string& title2) {
    if (!event_) {
        return false;
    }
    Query& query = event_->query;
    QueryScope scope(query);
    const std::string sql = "SELECT C_VALUE FROM " + detail::QuoteIdentifier(table) + " WHERE C_PARAM=?";
    if (!query.Open(sql, {"TITLE1"})) {
        return false;
    }
    if (query.Eof()) {
        return true;
    }
    std::string first;
    try {
        const Field field = query.Get(query.Column("C_VALUE"));
        first = field.null ? std::string(text::kPlaceholder) : text::ValidUtf8(field.text);
    } catch (const std::exception&) {
        return true;
    }
    title1 = first;
    title = first;
    query.Close();

    if (!query.Open(sql, {"TITLE2"})) {
        return true;
    }
    try {
        std::string second(text::kPlaceholder);
        if (!query.Eof()) {
            const Field field = query.Get(query.Column("C_VALUE"));
            if (!field.null) {
                second = text::ValidUtf8(field.text);
            }
        }
        title = first + "<br>" + second;
        title2 = std::move(second);
    } catch (const std::exception&) {
        // The first line is set; the second could not be read.
    }
    return true;
}

std::string FormatRaceTime(const std::string& time) {
    std::string out;
    detail::AppendRaceTime(out, time);
    return out;
}

} // namespace uSQLiteComm
