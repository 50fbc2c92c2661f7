#pragma once
// What the benchmarks measure the station against: a statement prepared and
// stepped with the SQLite C API on a connection opened as the station opens
// its own.

#include "timingdb/racetime.h"

#include <sqlite3.h>
#include <stdexcept>
#include <string>

namespace bench {

// A connection opened the way the module opens its own: read-only, the
// companion attached read-only as SQLiteEx.
class BareConnection {
public:
    BareConnection(const std::string& eventFile, const std::string& companionFile) {
        const std::string uri = timingdb::detail::ReadOnlyFileUri(eventFile);
        if (sqlite3_open_v2(uri.c_str(), &db_, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX,
                            nullptr) != SQLITE_OK) {
            throw std::runtime_error("cannot open " + eventFile);
        }
        sqlite3_stmt* attach = nullptr;
        const std::string companion = timingdb::detail::ReadOnlyFileUri(companionFile);
        sqlite3_prepare_v2(db_, "ATTACH DATABASE ? AS SQLiteEx", -1, &attach, nullptr);
        sqlite3_bind_text(attach, 1, companion.c_str(), -1, SQLITE_TRANSIENT);
        const int rc = sqlite3_step(attach);
        sqlite3_finalize(attach);
        if (rc != SQLITE_DONE) {
            throw std::runtime_error("cannot attach " + companionFile);
        }
    }
    ~BareConnection() { sqlite3_close(db_); }
    BareConnection(const BareConnection&) = delete;
    BareConnection& operator=(const BareConnection&) = delete;

    // Prepares `sql`, steps all its rows and finalizes; returns the row count.
    int Run(const char* sql) {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db_, sql, -1, &statement, nullptr) != SQLITE_OK) {
            throw std::runtime_error(sqlite3_errmsg(db_));
        }
        int rows = 0;
        int rc = SQLITE_ROW;
        while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
            ++rows;
        }
        sqlite3_finalize(statement);
        if (rc != SQLITE_DONE) {
            throw std::runtime_error(sqlite3_errmsg(db_));
        }
        return rows;
    }

private:
    sqlite3* db_ = nullptr;
};

} // namespace bench
