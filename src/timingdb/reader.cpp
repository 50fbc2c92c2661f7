/*
 * Keeps up to two connections, one to the online database and one to the event database with its
 * companion attached, and reads parameters and titles through them. A read first goes through
 * Ready, which compares the files' stamps and reopens the connection when they differ, then runs
 * its SQL on the connection's one Query, which a QueryScope closes on return. OpenSlot fills a
 * slot only once its files have opened; the slot then keeps the file names, so a failed reopening
 * can be tried again. GetOnlineState chains these steps for a whole folder.
 */
#include "timingdb/reader.h"

#include "text/fields.h"
#include "text/utf8.h"
#include "timingdb/connection.h"
#include "timingdb/racetime.h"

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
    // OPEN_URI is needed for the "file:" names, the one given to ATTACH included; without it
    // SQLite would take them as plain file names.
    return SQLite::OPEN_READONLY | SQLite::OPEN_URI | SQLite::OPEN_NOMUTEX;
}

// SQLite reads a file only when a statement needs it; reading the schema at
// the open makes a file that is no database (or is cut short) fail the open.
void ReadSchema(SQLite::Database& db, const char* schema) {
    // The schema name goes in unquoted, so it must stay a fixed name from this code ("main" or
    // "SQLiteEx").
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

using orvana::Result;
using orvana::Status;

// Reads C_VALUE of the row named `param`; see GetOnlineParam.
Result<std::string> ReadParam(Query& query, const std::string& files, const std::string& table,
                              const std::string& param, std::string absent) {
    QueryScope scope(query);
    // A table name cannot be a bound parameter, so it is quoted as an identifier; the parameter's
    // name is bound.
    if (!query.Open("SELECT C_VALUE FROM " + text::QuoteSqlIdentifier(table) + " WHERE C_PARAM=?", {param})) {
        return Result<std::string>::Failure(files + ": " + query.Error());
    }
    try {
        if (query.Eof()) {
            return Result<std::string>::Success(std::move(absent));
        }
        const Field field = query.Get(query.Column("C_VALUE"));
        // The field is only a view into the current row. ValidUtf8 makes the string to return
        // before the scope closes the query and ends that view.
        return Result<std::string>::Success(field.null ? std::string() : text::ValidUtf8(field.text));
    } catch (const std::exception& e) {
        // The statement ran; a row that cannot be read gives the value as absent.
        return Result<std::string>::Partial(std::move(absent), files + ": " + e.what());
    }
}

// A look-up that fails counts as absent, and the error code overload keeps it from throwing.
bool Exists(const std::filesystem::path& file) {
    std::error_code ec;
    return std::filesystem::exists(file, ec);
}

} // namespace

// The names are made absolute here because Open runs again later: a change of the working
// directory in between must not lead it to other files.
Reader::Connection::Connection(const std::string& fileName, const std::string* companionName) {
    const auto describe = [](const std::string& name) {
        const std::filesystem::path path = std::filesystem::absolute(text::PathFromUtf8(name));
        return File{text::Utf8(path), text::Utf8(path.filename()), {}};
    };
    main = describe(fileName);
    if (companionName != nullptr) {
        companion = describe(*companionName);
    }
}

// Returns an empty text on success, else the reason. The old link is dropped first and the new one
// is put in place only after every step has worked, so a failure leaves the connection without a
// link and the next Ready tries again.
std::string Reader::Connection::Open(std::chrono::milliseconds busyTimeout) {
    link.reset();
    // The stamps are taken first: a file replaced while it is being opened
    // then shows as changed at the next operation.
    for (File* file : {&main, companion ? &*companion : nullptr}) {
        if (file == nullptr) {
            continue;
        }
        auto stamp = detail::ReadFileStamp(file->path);
        if (!stamp) {
            return file->name + ": " + stamp.reason;
        }
        file->stamp = stamp.value;
    }
    // The names travel as "mode=ro" URIs, so no file is ever created; the
    // companion's is a bound parameter of the ATTACH.
    const File* opening = &main;
    try {
        auto opened = std::make_unique<Link>(detail::ReadOnlyFileUri(main.path), OpenFlags(),
                                             static_cast<int>(busyTimeout.count()));
        ReadSchema(opened->db, "main");
        if (companion) {
            // From here on a failure concerns the companion, and the handlers below name the file
            // that `opening` points to.
            opening = &*companion;
            SQLite::Statement attach(opened->db, "ATTACH DATABASE ? AS SQLiteEx");
            attach.bind(1, detail::ReadOnlyFileUri(companion->path));
            attach.exec();
            // The attached file needs a schema read of its own, as the one above only touched the
            // main file.
            ReadSchema(opened->db, "SQLiteEx");
        }
        // The Query looks up the encoding of the main database alone. That covers the companion
        // too, since SQLite refuses to attach a database with a different text encoding.
        opened->query.emplace(opened->db);
        link = std::move(opened);
        return {};
    } catch (const SQLite::Exception& e) {
        return opening->name + ": " + OpenFailure(e);
    } catch (const std::exception& e) {
        return opening->name + ": " + e.what();
    }
}

// A file that cannot be looked up counts as changed, so Ready goes on to Open, which gives the
// reason. A plain write that alters the size or write time counts as well and costs a reopening.
bool Reader::Connection::Unchanged() const {
    for (const File* file : {&main, companion ? &*companion : nullptr}) {
        if (file == nullptr) {
            continue;
        }
        const auto now = detail::ReadFileStamp(file->path);
        if (!now || now.value != file->stamp) {
            return false;
        }
    }
    return true;
}

// The link is tested first because the stamps may stem from an open that failed later on. The
// returned query belongs to the link, so it must not be kept past the operation: the next call may
// reopen the files and destroy it.
detail::Query* Reader::Connection::Ready(std::chrono::milliseconds busyTimeout, std::string& reason) {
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
// The destructor and the moves are defined here because the header only declares Connection, and
// unique_ptr needs the full type to delete one.
Reader::~Reader() = default;
Reader::Reader(Reader&&) noexcept = default;
Reader& Reader::operator=(Reader&&) noexcept = default;

// Only a filled slot can be reopened, since the file names live in its Connection; an empty one
// fails until it is opened by name.
detail::Query* Reader::Ready(Connection* connection, const char* database, std::string& reason) {
    if (connection == nullptr) {
        reason = std::string("the ") + database + " database is not open";
        return nullptr;
    }
    return connection->Ready(busyTimeout_, reason);
}

Status Reader::OpenSlot(std::unique_ptr<Connection>& slot, const char* database, const std::string& fileName,
                        const std::string* companion) {
    // The names are not compared: a second open fails even for the same file, and the caller has
    // to close the slot first.
    if (slot) {
        return Status::Failure(slot->MainName() + ": the " + database + " database is already open");
    }
    try {
        // The connection is built apart from the slot, so a failed open leaves the slot empty and
        // the caller can simply try again. Building it can throw as well, when the path cannot be
        // made absolute, hence the try around both.
        auto connection = std::make_unique<Connection>(fileName, companion);
        std::string reason = connection->Open(busyTimeout_);
        if (!reason.empty()) {
            return Status::Failure(std::move(reason));
        }
        slot = std::move(connection);
        return Status::Success();
    } catch (const std::exception& e) {
        return Status::Failure(fileName + ": " + e.what());
    }
}

Status Reader::OpenOnlineDb(const std::string& fileName) {
    // An empty name is refused here only while the slot is free; otherwise OpenSlot answers that
    // the database is already open.
    if (fileName.empty() && !online_) {
        return Status::Failure("no online database file name");
    }
    return OpenSlot(online_, "online", fileName, nullptr);
}

void Reader::CloseOnlineDb() {
    online_.reset();
}

bool Reader::OnlineDbOpen() const {
    return static_cast<bool>(online_);
}

Result<std::string> Reader::GetParam(Connection* slot, const char* database, const std::string& table,
                                     const std::string& param, std::string absent) {
    std::string reason;
    Query* query = Ready(slot, database, reason);
    if (query == nullptr) {
        return Result<std::string>::Failure(std::move(reason));
    }
    // The slot cannot be null here, because Ready gives no query for an empty one.
    return ReadParam(*query, slot->MainName(), table, param, std::move(absent));
}

Result<std::string> Reader::GetOnlineParam(const std::string& table, const std::string& param,
                                           std::string absent) {
    return GetParam(online_.get(), "online", table, param, std::move(absent));
}

Status Reader::OpenEventDb(const std::string& baseName) {
    // A base name ending in "Event007" leads to Event007.scdb and Event007Ex.scdb. The connection
    // makes its own copy of the name, so a local string is enough.
    const std::string companion = baseName + "Ex.scdb";
    return OpenSlot(event_, "event", baseName + ".scdb", &companion);
}

void Reader::CloseEventDb() {
    event_.reset();
}

bool Reader::EventDbOpen() const {
    return static_cast<bool>(event_);
}

Result<std::string> Reader::GetEventParam(const std::string& table, const std::string& param,
                                          std::string absent) {
    return GetParam(event_.get(), "event", table, param, std::move(absent));
}

Result<EventTitles> Reader::GetEventTitles(const std::string& table, EventTitles absent) {
    std::string reason;
    Query* ready = Ready(event_.get(), "event", reason);
    if (ready == nullptr) {
        return Result<EventTitles>::Failure(std::move(reason));
    }
    Query& query = *ready;
    const std::string& file = event_->MainName();
    QueryScope scope(query);
    // The same statement serves both title lines; only the bound name changes.
    const std::string sql = "SELECT C_VALUE FROM " + text::QuoteSqlIdentifier(table) + " WHERE C_PARAM=?";
    if (!query.Open(sql, {"TITLE1"})) {
        return Result<EventTitles>::Failure(file + ": " + query.Error());
    }
    // Without a TITLE1 row the caller's `absent` comes back whole, and TITLE2 is not looked up.
    if (query.Eof()) {
        return Result<EventTitles>::Success(std::move(absent));
    }
    EventTitles titles = std::move(absent);
    std::string first;
    try {
        const Field field = query.Get(query.Column("C_VALUE"));
        // A NULL title becomes the placeholder, whereas ReadParam turns a NULL into an empty text.
        first = field.null ? std::string(text::kPlaceholder) : text::ValidUtf8(field.text);
    } catch (const std::exception& e) {
        return Result<EventTitles>::Partial(std::move(titles), file + ": " + e.what());
    }
    // Both are set before TITLE2 is tried, so if that read fails the title is the first line alone
    // and title2 keeps the caller's value.
    titles.title1 = first;
    titles.title = first;
    query.Close();

    if (!query.Open(sql, {"TITLE2"})) {
        return Result<EventTitles>::Partial(std::move(titles), file + ": " + query.Error());
    }
    try {
        std::string second(text::kPlaceholder);
        if (!query.Eof()) {
            const Field field = query.Get(query.Column("C_VALUE"));
            if (!field.null) {
                second = text::ValidUtf8(field.text);
            }
        }
        // With TITLE1 "Final" and no TITLE2 row, the title is "Final<br>&nbsp" and title2 is
        // "&nbsp". The join comes before the move, which empties `second`.
        titles.title = first + "<br>" + second;
        titles.title2 = std::move(second);
    } catch (const std::exception& e) {
        // The first line is set; the second could not be read.
        return Result<EventTitles>::Partial(std::move(titles), file + ": " + e.what());
    }
    return Result<EventTitles>::Success(std::move(titles));
}

Status Reader::GetOnlineState(const std::string& dir, race::OnlineState& state) {
    const std::filesystem::path folder = text::PathFromUtf8(dir);
    const std::filesystem::path online = folder / "Online.scdb";
    if (!Exists(online)) {
        return Status::Failure("Online.scdb: no such file");
    }
    // No return below closes what was opened. After a later failure the online database is still
    // open, and calling again without closing it ends here as already open.
    if (Status opened = OpenOnlineDb(text::Utf8(online)); !opened) {
        return opened;
    }
    // The event number names a file: each number is taken only when it is a
    // whole number, and as soon as it is read.
    const auto readNumber = [this](const char* param, const char* name, std::string& number) {
        // The present value doubles as the fallback: without a row it comes back unchanged, and it
        // still has to pass the number check below.
        Result<std::string> read = GetOnlineParam("TPARAMETERS", param, number);
        if (!read) {
            return Status::Failure(std::move(read.reason));
        }
        if (!text::ParseDecimal(read.value)) {
            return Status::Failure(std::string("Online.scdb: the ") + name + " \"" + read.value +
                                   "\" is not a number");
        }
        // The value is taken over only after the check, so a text that is no number leaves `state`
        // as it was.
        number = std::move(read.value);
        return Status::Success();
    };
    if (Status event = readNumber("EVENT", "event", state.event); !event) {
        return event;
    }
    if (Status heat = readNumber("HEAT", "heat", state.heat); !heat) {
        return heat;
    }
    const std::string base = EventBaseName(dir, state.event);
    if (!Exists(text::PathFromUtf8(base + ".scdb"))) {
        return Status::Failure(text::Utf8(text::PathFromUtf8(base + ".scdb").filename()) + ": no such file");
    }
    if (Status opened = OpenEventDb(base); !opened) {
        return opened;
    }
    const std::string placeholder(text::kPlaceholder);
    // All three start as the placeholder, so an event without a TITLE1 row still replaces the
    // titles of the event before it.
    Result<EventTitles> titles = GetEventTitles("TPARAMETERS", {placeholder, placeholder, placeholder});
    if (!titles) {
        return Status::Failure(std::move(titles.reason));
    }
    state.title = std::move(titles.value.title);
    state.title1 = std::move(titles.value.title1);
    state.title2 = std::move(titles.value.title2);
    // A missing CODEX row is no failure and gives an empty codex.
    Result<std::string> codex = GetEventParam("TPARAMETERS", "CODEX");
    if (!codex) {
        return Status::Failure(std::move(codex.reason));
    }
    state.codex = std::move(codex.value);
    // What the titles or the codex had to leave out goes on beside the success.
    return Status::LeftOut(!titles.reason.empty() ? std::move(titles.reason) : std::move(codex.reason));
}

// "7" gives "Event007" and "1234" gives "Event1234". The length is tested before the subtraction,
// which is unsigned and would wrap round for a longer number.
std::string EventBaseName(const std::string& dir, const std::string& event) {
    // The event number filled on the left with "0" to at least three characters.
    const std::string number = event.size() >= 3 ? event : std::string(3 - event.size(), '0') + event;
    return text::Utf8(text::PathFromUtf8(dir) / ("Event" + number));
}

Result<std::string> FormatRaceTime(const std::string& time) {
    std::string out;
    try {
        // "6000" gives "1:00.00". The exception for a text that is no integer is turned into a
        // failure here, so callers need no handler for it.
        detail::AppendRaceTime(out, time);
    } catch (const std::invalid_argument& e) {
        return Result<std::string>::Failure(e.what());
    }
    return Result<std::string>::Success(std::move(out));
}

} // namespace timingdb
