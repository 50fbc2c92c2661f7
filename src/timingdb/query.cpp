/*
 * Runs one statement at a time on a connection handle it borrows, so the connection must outlive
 * the query. Open prepares, binds and takes the first step, which leaves the query on the first
 * row or at the end; callers then read columns, move with Next and finish with Close. Up to that
 * first step a failure is a false return with Error(); after it, a ReadFailure.
 */
#include "timingdb/query.h"

#include "text/utf8.h"

#include <charconv>
#include <cstring>
#include <sqlite3.h>

namespace timingdb::detail {

namespace {

// A failure here answers false, which only sends values through ConvertedText, where SQLite
// converts from whatever encoding is stored.
bool StoresUtf8(sqlite3* db) {
    sqlite3_stmt* statement = nullptr;
    bool utf8 = false;
    if (sqlite3_prepare_v2(db, "PRAGMA main.encoding", -1, &statement, nullptr) == SQLITE_OK &&
        sqlite3_step(statement) == SQLITE_ROW) {
        const auto* encoding = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
        utf8 = encoding != nullptr && std::strcmp(encoding, "UTF-8") == 0;
    }
    sqlite3_finalize(statement);
    return utf8;
}

} // namespace

Query::Query(SQLite::Database& db) : db_(db.getHandle()), utf8_(StoresUtf8(db_)) {}

void Query::Finalize::operator()(sqlite3_stmt* statement) const noexcept {
    sqlite3_finalize(statement);
}

bool Query::Open(const std::string& sql, std::initializer_list<std::string_view> params) {
    Close();
    error_.clear();
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v2(db_, sql.c_str(), static_cast<int>(sql.size()) + 1, &raw, nullptr) != SQLITE_OK ||
        raw == nullptr) {
        // SQL that is empty or only a comment prepares with SQLITE_OK but yields no statement, and
        // SQLite has no error text for that.
        error_ = raw == nullptr && sqlite3_errcode(db_) == SQLITE_OK ? "no statement" : sqlite3_errmsg(db_);
        sqlite3_finalize(raw);
        return false;
    }
    statement_.reset(raw);
    int index = 1;
    for (std::string_view param : params) {
        // Parameters count from 1. SQLITE_TRANSIENT makes SQLite copy the text, so the views need
        // not outlive this call.
        if (sqlite3_bind_text(raw, index++, param.data(), static_cast<int>(param.size()), SQLITE_TRANSIENT) !=
            SQLITE_OK) {
            error_ = sqlite3_errmsg(db_);
            Close();
            return false;
        }
    }
    const int rc = sqlite3_step(raw);
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
        error_ = sqlite3_errmsg(db_);
        Close();
        return false;
    }
    eof_ = rc == SQLITE_DONE;
    columnCount_ = sqlite3_column_count(raw);
    numbers_.resize(static_cast<std::size_t>(columnCount_));
    return true;
}

void Query::Next() {
    // Stepping a finished statement again could make SQLite run it anew from the first row.
    if (!statement_ || eof_) {
        throw ReadFailure("no current row");
    }
    const int rc = sqlite3_step(statement_.get());
    if (rc == SQLITE_DONE) {
        eof_ = true;
    } else if (rc != SQLITE_ROW) {
        throw ReadFailure(sqlite3_errmsg(db_));
    }
}

int Query::Column(std::string_view name) const {
    for (int i = 0; statement_ && i < columnCount_; ++i) {
        const char* columnName = sqlite3_column_name(statement_.get(), i);
        if (columnName != nullptr && columnName == name) {
            return i;
        }
    }
    throw ReadFailure("no result column " + std::string(name));
}

// The longest value, -9223372036854775808, takes 20 of the buffer's 24 characters, so to_chars
// cannot run out of room.
Field Query::IntegerText(int column, sqlite3_int64 number) {
    auto& buffer = numbers_[static_cast<std::size_t>(column)];
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), number);
    return {false, std::string_view(buffer.data(), static_cast<std::size_t>(result.ptr - buffer.data())),
            true, number};
}

Field Query::ConvertedText(sqlite3_value* value) {
    const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(value));
    // NULL columns are answered in GetNumber before this point, so a null pointer means the
    // conversion failed.
    if (text == nullptr) {
        throw ReadFailure("out of memory reading a value");
    }
    return {false, std::string_view(text, static_cast<std::size_t>(sqlite3_value_bytes(value)))};
}

void Query::Close() noexcept {
    statement_.reset();
    eof_ = true;
    columnCount_ = 0;
}

race::Value ValueAt(Query& query, int column) {
    const Field field = query.Get(column);
    if (field.null) {
        return std::nullopt;
    }
    return text::ValidUtf8(field.text);
}

} // namespace timingdb::detail
