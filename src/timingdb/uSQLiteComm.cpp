/*
 * Reads parameters and titles from two independent SQLite databases, the online one and the event
 * one, the latter with a companion file attached. Opening creates a Connection and keeps it only
 * if its files could be opened and their schemas read. Each later read goes through Ready, which
 * compares the files' stamps with those taken at the open and reconnects when they differ.
 * Failures come back as false or as unchanged outputs, not as messages.
 */
#include "timingdb/uSQLiteComm.h"

#include "text/fields.h"
#include "text/utf8.h"
#include "timingdb/connection.h"
#include "timingdb/rowtext.h"

#include <SQLiteCpp/Statement.h>
#include <cstdint>
#include <filesystem>
#include <stdexcept>

namespace uSQLiteComm {

using detail::Field;
using detail::Query;
using detail::QueryScope;

namespace {

// OPEN_URI makes SQLite parse the "file:" names, without which "?mode=ro" would be part of a file
// name. OPEN_NOMUTEX drops the per-connection lock, so one connection must not be used by two
// threads at once.
const int kOpenFlags = SQLite::OPEN_READONLY | SQLite::OPEN_URI | SQLite::OPEN_NOMUTEX;

// SQLite reads a file only when a statement needs it; reading the schema at
// the open makes a file that is no database (or is cut short) fail the open.
void ReadSchema(SQLite::Database& db, const char* schema) {
    // A schema name cannot be a bound parameter, so it is joined into the text; the callers pass
    // only the literals "main" and "SQLiteEx".
    SQLite::Statement check(db, std::string("SELECT count(*) FROM ") + schema + ".sqlite_schema");
    while (check.executeStep()) {
    }
}

// False means that there was no connection or the statement could not be opened. True does not
// promise a value: with no matching row `value` keeps what the caller put in, while a NULL makes
// it empty.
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

// Names are made absolute once, so a reconnect after a change of the working directory still finds
// the same files. Resolving can throw, which is why the callers construct the object inside their
// try blocks.
SQLiteComm::Connection::Connection(const std::string& fileName, const std::string* companionName) {
    const auto describe = [](const std::string& name) {
        return File{text::Utf8(std::filesystem::absolute(text::PathFromUtf8(name))), {}};
    };
    main = describe(fileName);
    if (companionName != nullptr) {
        companion = describe(*companionName);
    }
}

// The old link goes first, so a failed attempt leaves none behind and the next Ready tries again
// instead of using a stale connection.
bool SQLiteComm::Connection::Open(std::chrono::milliseconds busyTimeout) {
    link.reset();
    // The stamps are taken first: a file replaced while it is being opened
    // then shows as changed at the next operation.
    std::string reason;
    for (File* file : {&main, companion ? &*companion : nullptr}) {
        if (file != nullptr && !detail::ReadFileStamp(file->path, file->stamp, reason)) {
            return false;
        }
    }
    // The names travel as "mode=ro" URIs, so no file is ever created; the
    // companion's is a bound parameter of the ATTACH.
    try {
        // Built in a local pointer and moved into `link` only at the end: an exception in the
        // ATTACH or in a schema read discards the half-prepared connection.
        auto opened = std::make_unique<Link>(detail::ReadOnlyFileUri(main.path), kOpenFlags,
                                             static_cast<int>(busyTimeout.count()));
        ReadSchema(opened->db, "main");
        if (companion) {
            SQLite::Statement attach(opened->db, "ATTACH DATABASE ? AS SQLiteEx");
            attach.bind(1, detail::ReadOnlyFileUri(companion->path));
            attach.exec();
            ReadSchema(opened->db, "SQLiteEx");
        }
        opened->query.emplace(opened->db);
        link = std::move(opened);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

// A file whose stamp cannot be read counts as changed, which sends Ready to Open and lets the
// failure show there.
bool SQLiteComm::Connection::Unchanged() const {
    detail::FileStamp now;
    std::string ignored;
    for (const File* file : {&main, companion ? &*companion : nullptr}) {
        if (file != nullptr && (!detail::ReadFileStamp(file->path, now, ignored) || now != file->stamp)) {
            return false;
        }
    }
    return true;
}

// The pointer refers into `link`, so it holds only until a later call reconnects or the connection
// is closed; fetch it anew for each operation.
detail::Query* SQLiteComm::Connection::Ready(std::chrono::milliseconds busyTimeout) {
    if (link && Unchanged()) {
        return &*link->query;
    }
    return Open(busyTimeout) ? &*link->query : nullptr;
}

SQLiteComm::SQLiteComm(std::chrono::milliseconds busyTimeout) : busyTimeout_(busyTimeout) {}
SQLiteComm::~SQLiteComm() = default;
SQLiteComm::SQLiteComm(SQLiteComm&&) noexcept = default;
SQLiteComm& SQLiteComm::operator=(SQLiteComm&&) noexcept = default;

detail::Query* SQLiteComm::Ready(Connection* connection) {
    return connection == nullptr ? nullptr : connection->Ready(busyTimeout_);
}

// A second open is refused until CloseOnlineDb has run, and an open that fails leaves `online_`
// empty, so it can simply be tried again.
bool SQLiteComm::OpenOnlineDb(const std::string& fileName) {
    if (online_ || fileName.empty()) {
        return false;
    }
    try {
        auto connection = std::make_unique<Connection>(fileName, nullptr);
        if (!connection->Open(busyTimeout_)) {
            return false;
        }
        online_ = std::move(connection);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

void SQLiteComm::CloseOnlineDb() {
    online_.reset();
}

// Tells whether a Connection object is held, not whether its files can be read now: it stays true
// after a failed reconnect in Ready.
bool SQLiteComm::OnlineDbOpen() const {
    return static_cast<bool>(online_);
}

bool SQLiteComm::GetOnlineParam(const std::string& table, const std::string& param, std::string& value) {
    return ReadParam(Ready(online_.get()), table, param, value);
}

bool SQLiteComm::OpenEventDb(const std::string& baseName) {
    if (event_) {
        return false;
    }
    try {
        // A base name "race" stands for "race.scdb" and "raceEx.scdb"; both must open or the event
        // database counts as not opened.
        const std::string companion = baseName + "Ex.scdb";
        auto connection = std::make_unique<Connection>(baseName + ".scdb", &companion);
        if (!connection->Open(busyTimeout_)) {
            return false;
        }
        event_ = std::move(connection);
        return true;
    } catch (const std::exception&) {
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
    return ReadParam(Ready(event_.get()), table, param, value);
}

// The result is false only when the first statement could not be opened. With titles "A" and "B",
// `title` becomes "A<br>B", `title1` "A" and `title2` "B".
bool SQLiteComm::GetEventTitles(const std::string& table, std::string& title, std::string& title1,
                                std::string& title2) {
    Query* ready = Ready(event_.get());
    if (ready == nullptr) {
        return false;
    }
    Query& query = *ready;
    QueryScope scope(query);
    const std::string sql = "SELECT C_VALUE FROM " + detail::QuoteIdentifier(table) + " WHERE C_PARAM=?";
    if (!query.Open(sql, {"TITLE1"})) {
        return false;
    }
    // Without a TITLE1 row the second title is not looked up, and all three outputs keep their
    // values.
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
    // `title` gets the single line already here, so it is usable if the second look-up fails.
    title1 = first;
    title = first;
    query.Close();

    if (!query.Open(sql, {"TITLE2"})) {
        return true;
    }
    try {
        // A missing TITLE2 row and a NULL value both leave the placeholder, so `title` has its
        // second line in either case.
        std::string second(text::kPlaceholder);
        if (!query.Eof()) {
            const Field field = query.Get(query.Column("C_VALUE"));
            if (!field.null) {
                second = text::ValidUtf8(field.text);
            }
        }
        // The joined text must be made before `second` is moved from.
        title = first + "<br>" + second;
        title2 = std::move(second);
    } catch (const std::exception&) {
        // The first line is set; the second could not be read.
    }
    return true;
}

// "6543" becomes "1:05.43" and "0" an empty string; the exception for text that is no number
// passes through to the caller.
std::string FormatRaceTime(const std::string& time) {
    std::string out;
    detail::AppendRaceTime(out, time);
    return out;
}

} // namespace uSQLiteComm
