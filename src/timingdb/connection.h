#pragma once

// A connection slot of SQLiteComm: the read-only connection and its one query.

#include "timingdb/query.h"
#include "timingdb/uSQLiteComm.h"

#include <SQLiteCpp/Database.h>

namespace uSQLiteComm {

struct SQLiteComm::Connection {
    Connection(const std::string& uri, int flags, int busyTimeoutMs)
        : db(uri, flags, busyTimeoutMs), query(db) {}

    SQLite::Database db;
    detail::Query query;
};

} // namespace uSQLiteComm
