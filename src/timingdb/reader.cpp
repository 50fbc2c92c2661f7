/*
 * Opens the online and the event database read-only and looks up single named values in them. A
 * lookup clears the last error, asks Ready for the query of its connection and runs its statement
 * under a QueryScope, so the statement is closed on every return. Ready reuses the connection
 * while the file stamps match and otherwise opens it again from the stored paths. A slot is filled
 * only after a successful open and stays filled when a later reopening fails, which lets the next
 * operation try again. Both databases share one error text, so it must be read before the next
 * operation.
 */
#include "timingdb/reader.h"

#include "text/fields.h"
#include "text/utf8.h"
#include "timingdb/connection.h"
#include "timingdb/rowtext.h"

#include <SQLiteCpp/Exception.h>
#include <SQLiteCpp/Statement.h>
#include <cstdint>
#include <filesystem>
#include <sqlite3.h>
#include <stdexcept>

namespace timingdb {

using detail::Field;
using detail::Query;
using detail::QueryScope;

namespace {

// A function, not a constant: the library's flags are constants of another
// translation unit, whose initialisation order is not defined.
int OpenFlags() {
    // OPEN_URI is needed for the "mode=ro" names, both here and in the later ATTACH. OPEN_NOMUTEX
    // drops the connection's own mutex, so the caller must keep a connection to one thread at a
    // time.
    return SQLite::OPEN_READONLY | SQLite::OPEN_URI | SQLite::OPEN_NOMUTEX;
}

// SQLite reads a file only when a statement needs it; reading the schema at
// the open makes a file that is no database (or is cut short) fail the open.
void ReadSchema(SQLite::Database& db, const char* schema) {
    // A schema name cannot be a bound parameter, so it is joined into the text; the callers pass
    // only the literals "main" and "SQLiteEx".
    SQLite::Statement check(db, std::string("SELECT count(*) FROM ") + schema + ".sqlite_schema");
    while (check.executeStep()) {
    }
}

// SQLite's words for a failed open or attach. A file that cannot be opened is
// described without the URI SQLite was given.
std::string OpenFailure(const SQLite::Exception& e) {
    if (e.getErrorCode() == SQLITE_CANTOPEN) {
        return sqlite3_errstr(SQLITE_CANTOPEN);
    }
    return e.what();
}

// Reads C_VALUE of the row named `param`; see GetOnlineParam.
bool ReadParam(Query& query, const std::string& files, const std::string& table, const std::string& param,
               std::string& value, std::string& error) {
    QueryScope scope(query);
    // The table name is an identifier and has to be quoted into the statement, while `param` is
    // bound as text.
    if (!query.Open("SELECT C_VALUE FROM " + text::QuoteSqlIdentifier(table) + " WHERE C_PARAM=?", {param})) {
        error = files + ": " + query.Error();
        return false;
    }
    try {
        if (!query.Eof()) {
            // Only the first matching row is read. The field's text is a view that ends with the
            // query, so it is copied into `value` before `scope` closes the statement.
            const Field field = query.Get(query.Column("C_VALUE"));
            value = field.null ? std::string() : text::ValidUtf8(field.text);
        }
    } catch (const std::exception& e) {
        // The statement ran; a row that cannot be read leaves the value as it was.
        error = files + ": " + e.what();
    }
    // True here can still come with a filled `error`: only a statement that could not run gives
    // false.
    return true;
}

} // namespace

Reader::Connection::Connection(const std::string& fileName, const std::string* companionName) {
    const auto describe = [](const std::string& name) {
        // The path is made absolute once, so a later change of the working directory cannot point
        // a reopening at another file. The bare file name is kept for messages.
        const std::filesystem::path path = std::filesystem::absolute(text::PathFromUtf8(name));
        return File{text::Utf8(path), text::Utf8(path.filename()), {}};
    };
    main = describe(fileName);
    if (companionName != nullptr) {
        companion = describe(*companionName);
    }
}

std::string Reader::Connection::Open(std::chrono::milliseconds busyTimeout) {
    // Dropping the old link first means a failed open leaves none behind, which is how Ready
    // recognises the failure. Query pointers handed out earlier are invalid from here on.
    link.reset();
    // The stamps are taken first: a file replaced while it is being opened
    // then shows as changed at the next operation.
    std::string reason;
    for (File* file : {&main, companion ? &*companion : nullptr}) {
        if (file != nullptr && !detail::ReadFileStamp(file->path, file->stamp, reason)) {
            return file->name + ": " + reason;
        }
    }
    // The names travel as "mode=ro" URIs, so no file is ever created; the
    // companion's is a bound parameter of the ATTACH.
    const File* opening = &main;
    try {
        auto opened = std::make_unique<Link>(detail::ReadOnlyFileUri(main.path), OpenFlags(),
                                             static_cast<int>(busyTimeout.count()));
        ReadSchema(opened->db, "main");
        if (companion) {
            // From here on a failure concerns the companion, so the handlers must name that file
            // instead of the main one.
            opening = &*companion;
            SQLite::Statement attach(opened->db, "ATTACH DATABASE ? AS SQLiteEx");
            attach.bind(1, detail::ReadOnlyFileUri(companion->path));
            attach.exec();
            ReadSchema(opened->db, "SQLiteEx");
        }
        opened->query.emplace(opened->db);
        // The link is published last: an exception in an earlier step destroys the half-opened
        // connection and leaves `link` null.
        link = std::move(opened);
        return {};
    } catch (const SQLite::Exception& e) {
        return opening->name + ": " + OpenFailure(e);
    } catch (const std::exception& e) {
        return opening->name + ": " + e.what();
    }
}

bool Reader::Connection::Unchanged() const {
    detail::FileStamp now;
    std::string ignored;
    for (const File* file : {&main, companion ? &*companion : nullptr}) {
        // A stamp that cannot be read counts as a change. The reason is ignored because the
        // reopening that follows reads the stamps again and reports it.
        if (file != nullptr && (!detail::ReadFileStamp(file->path, now, ignored) || now != file->stamp)) {
            return false;
        }
    }
    return true;
}

detail::Query* Reader::Connection::Ready(std::chrono::milliseconds busyTimeout, std::string& reason) {
    // When the connection is reused, `reason` is left untouched, so callers clear it beforehand or
    // an old failure would remain. A reopening overwrites it, with an empty text on success.
    if (link && Unchanged()) {
        return &*link->query;
    }
    reason = Open(busyTimeout);
    return link ? &*link->query : nullptr;
}

std::string Reader::Connection::Names() const {
    return companion ? main.name + ", " + companion->name : main.name;
}

Reader::Reader(std::chrono::milliseconds busyTimeout) : busyTimeout_(busyTimeout) {}
Reader::~Reader() = default;
Reader::Reader(Reader&&) noexcept = default;
Reader& Reader::operator=(Reader&&) noexcept = default;

detail::Query* Reader::Ready(Connection* connection, const char* database) {
    if (connection == nullptr) {
        lastError_ = std::string("the ") + database + " database is not open";
        return nullptr;
    }
    return connection->Ready(busyTimeout_, lastError_);
}

bool Reader::Fail(std::string reason) {
    lastError_ = std::move(reason);
    return false;
}

bool Reader::OpenSlot(std::unique_ptr<Connection>& slot, const char* database, const std::string& fileName,
                      const std::string* companion) {
    lastError_.clear();
    if (slot) {
        return Fail(slot->MainName() + ": the " + database + " database is already open");
    }
    // The constructor is inside the try as well, since resolving the path can already throw.
    try {
        auto connection = std::make_unique<Connection>(fileName, companion);
        std::string reason = connection->Open(busyTimeout_);
        if (!reason.empty()) {
            return Fail(std::move(reason));
        }
        slot = std::move(connection);
        return true;
    } catch (const std::exception& e) {
        return Fail(fileName + ": " + e.what());
    }
}

bool Reader::OpenOnlineDb(const std::string& fileName) {
    // With a database already open, an empty name goes on to OpenSlot, which reports that the slot
    // is taken.
    if (fileName.empty() && !online_) {
        return Fail("no online database file name");
    }
    return OpenSlot(online_, "online", fileName, nullptr);
}

void Reader::CloseOnlineDb() {
    online_.reset();
}

bool Reader::OnlineDbOpen() const {
    return static_cast<bool>(online_);
}

bool Reader::GetOnlineParam(const std::string& table, const std::string& param, std::string& value) {
    lastError_.clear();
    Query* query = Ready(online_.get(), "online");
    // The order of the operands matters: `online_` is dereferenced only after Ready has returned a
    // query, which it never does for an empty slot.
    return query != nullptr && ReadParam(*query, online_->MainName(), table, param, value, lastError_);
}

bool Reader::OpenEventDb(const std::string& baseName) {
    const std::string companion = baseName + "Ex.scdb";
    // Passing the address of a local is enough, because Connection keeps its own description of
    // the companion and not the pointer.
    return OpenSlot(event_, "event", baseName + ".scdb", &companion);
}

void Reader::CloseEventDb() {
    event_.reset();
}

bool Reader::EventDbOpen() const {
    return static_cast<bool>(event_);
}

bool Reader::GetEventParam(const std::string& table, const std::string& param, std::string& value) {
    lastError_.clear();
    Query* query = Ready(event_.get(), "event");
    return query != nullptr && ReadParam(*query, event_->MainName(), table, param, value, lastError_);
}

bool Reader::GetEventTitles(const std::string& table, std::string& title, std::string& title1,
                            std::string& title2) {
    lastError_.clear();
    Query* ready = Ready(event_.get(), "event");
    if (ready == nullptr) {
        return false;
    }
    Query& query = *ready;
    const std::string& file = event_->MainName();
    QueryScope scope(query);
    const std::string sql = "SELECT C_VALUE FROM " + text::QuoteSqlIdentifier(table) + " WHERE C_PARAM=?";
    if (!query.Open(sql, {"TITLE1"})) {
        return Fail(file + ": " + query.Error());
    }
    if (query.Eof()) {
        return true;
    }
    std::string first;
    try {
        const Field field = query.Get(query.Column("C_VALUE"));
        first = field.null ? std::string(text::kPlaceholder) : text::ValidUtf8(field.text);
    } catch (const std::exception& e) {
        lastError_ = file + ": " + e.what();
        return true;
    }
    // Both outputs are set before the second lookup, so if that fails, `title` holds the first
    // line alone, without "<br>", and `title2` keeps the caller's text.
    title1 = first;
    title = first;
    // The same query object runs both statements, so the first is closed before the second opens;
    // `first` is already a copy and survives this.
    query.Close();

    if (!query.Open(sql, {"TITLE2"})) {
        lastError_ = file + ": " + query.Error();
        return true;
    }
    try {
        // A missing TITLE2 row and a NULL value end alike: with "Cup" as the first line, `title`
        // becomes "Cup<br>" followed by the placeholder.
        std::string second(text::kPlaceholder);
        if (!query.Eof()) {
            const Field field = query.Get(query.Column("C_VALUE"));
            if (!field.null) {
                second = text::ValidUtf8(field.text);
            }
        }
        // `title` has to be built before `second` is moved away.
        title = first + "<br>" + second;
        title2 = std::move(second);
    } catch (const std::exception& e) {
        // The first line is set; the second could not be read.
        lastError_ = file + ": " + e.what();
    }
    return true;
}

std::string FormatRaceTime(const std::string& time) {
    std::string out;
    detail::AppendRaceTime(out, time);
    return out;
}

} // namespace timingdb
