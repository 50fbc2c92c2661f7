#pragma once

// Read access to the timing software's SQLite files: the online database (which
// event and heat are timed now), the event database with its companion file
// (competitors, heat times, start lists, update values).
//
// The files belong to the timing software, which keeps writing them while the
// station reads. Every file is opened with SQLite's read-only open, the busy
// timeout lets a read wait out a commit of the timing software, and no read
// transaction stays open between two operations. The timing software (or an
// operator copying a backup) may also replace a file as a whole while it is
// open: each operation first looks whether a file of its connection is still
// the one that was opened (one look-up of the file, no read) and, when it was
// replaced, overwritten or deleted and made again, opens the connection anew
// on the files now under those names, the companion attached again. While
// they cannot be opened (a file missing, locked or no database) the operation
// fails as on a closed database, and the next operation tries again.
//
// Every operation answers with an orvana::Result (orvana::Status where it has
// no value) and never throws. A failure carries its reason for the log: the
// file or the files concerned and the cause, such as "Online.scdb: database
// is locked", "Event001Ex.scdb: no such file" or "Event001.scdb,
// Event001Ex.scdb: no such table: SQLiteEx.TSTARTLIST_HEAT3". A read that did
// its work but had to leave part of it out (its statement could not run, a
// row could not be read), as its contract asks it to go on, succeeds with that
// reason beside its value. Rows and competitors come back as the race's
// records (race/records.h), a NULL as an absent value. Texts of the
// parameters, the start lists and the course are valid UTF-8 (a byte that is
// not valid UTF-8 becomes "?"); the result rows keep the bytes as read, which
// the writer repairs as it escapes them.

#include "race/records.h"
#include "text/result.h"

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace timingdb {

namespace detail {
class Query;
}

// How long a read waits for the timing software to finish a commit before the
// operation gives up with its failure result.
inline constexpr std::chrono::milliseconds kDefaultBusyTimeout{1000};

// The two title lines of an event.
struct EventTitles {
    std::string title;  // title1 + "<br>" + title2
    std::string title1; // TITLE1, NULL as "&nbsp"
    std::string title2; // TITLE2, NULL or no row as "&nbsp"
};

// Owns the two connection slots. An instance is used by one thread at a time
// (the connections are opened without SQLite's own locking).
class Reader {
public:
    explicit Reader(std::chrono::milliseconds busyTimeout = kDefaultBusyTimeout);
    ~Reader();
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;
    Reader(Reader&&) noexcept;
    Reader& operator=(Reader&&) noexcept;

    // Opens the online database (full file name). Fails when it is already
    // open (it stays open, unchanged) or when the file cannot be opened as a
    // database.
    orvana::Status OpenOnlineDb(const std::string& fileName);
    void CloseOnlineDb();
    bool OnlineDbOpen() const;
    // C_VALUE of the row named `param`, NULL as ""; `absent` when there is no
    // such row or its value cannot be read (the reason is then beside it).
    orvana::Result<std::string> GetOnlineParam(const std::string& table, const std::string& param,
                                               std::string absent = {});

    // Opens baseName + ".scdb" and attaches baseName + "Ex.scdb" as SQLiteEx.
    // A missing or unreadable companion file makes the open fail: nothing of the
    // event could be published without it, and the caller retries the whole
    // online read until the timing software has written both files.
    orvana::Status OpenEventDb(const std::string& baseName);
    void CloseEventDb();
    bool EventDbOpen() const;
    orvana::Result<std::string> GetEventParam(const std::string& table, const std::string& param,
                                              std::string absent = {});
    // The event's title lines; `absent` when there is no TITLE1 row. A second
    // line that cannot be read leaves its placeholder.
    orvana::Result<EventTitles> GetEventTitles(const std::string& table, EventTitles absent);

    // The online state of the timing software's folder `dir`: the event and
    // heat being timed from "Online.scdb" (whole decimal numbers; a value
    // without its row stays as `state` has it), then the event database
    // "Event" + the event number filled with "0" to three digits, opened
    // with its companion file, with its titles and codex. Both databases are
    // opened here and stay open; they must be closed before. `state` takes
    // each value as it is read, so after a failure it holds what was read up
    // to it (the event whose heat could not be read, say).
    orvana::Status GetOnlineState(const std::string& dir, race::OnlineState& state);

    // Refreshes the start-list change record from TUPDATEVALUES: a table is
    // marked changed when it is new to the record (or its known value is
    // empty) or its update value differs from the one known; a mark stays
    // until the caller takes it away. A table's entry is the first whose
    // name is the table's regardless of letter case. When tables have gone,
    // the record is rebuilt in the order of the rows as read.
    orvana::Status GetStartListChanges(race::StartListRecord& record);
    // One row per start position of `table` (in start order).
    orvana::Result<std::vector<race::StartListRow>> GetStartList(const std::string& table);

    // One pass over the result statement of the current heat: fills `list`
    // anew with the ten finish rows (one per start number of the finish line,
    // blank where a pair has no row) and the whole result list, ranked by
    // category in pages of ten rows (completed with blank rows). The rows
    // `list` holds from an earlier call are written over, so that a caller
    // who keeps the list from one finish to the next makes no new room. The
    // rows' texts are as read (see race/records.h). A failure leaves `list`
    // as it was; a statement that cannot run leaves it empty (nothing to
    // publish), with the reason.
    orvana::Status GetResultList(const std::string& currentHeat, const std::vector<std::string>& finishFields,
                                 race::ResultList& list);

    // Name, category, club, nation and (second heat) first-heat time of one
    // competitor on the course; club and nation read as the placeholder text
    // while the operator has their column off (`columns`), the run time while
    // the first heat runs. Nothing for a start number that does not exist.
    orvana::Result<std::optional<race::CourseCompetitor>> GetCourseCompetitor(const std::string& currentHeat,
                                                                              const std::string& startNumber,
                                                                              race::ListColumns columns);

private:
    struct Connection;

    // The query of a slot, ready for the operation's statements (see
    // Connection::Ready); null, with the reason in `reason`, when the slot is
    // empty or its files cannot be opened.
    detail::Query* Ready(Connection* connection, const char* database, std::string& reason);
    // Opens `fileName` (with `companion` attached) into the empty `slot` of
    // the `database` ("online", "event"); fails when the slot is taken or the
    // files cannot be opened.
    orvana::Status OpenSlot(std::unique_ptr<Connection>& slot, const char* database,
                            const std::string& fileName, const std::string* companion);
    // A parameter of the slot's TPARAMETERS-like `table`.
    orvana::Result<std::string> GetParam(Connection* slot, const char* database, const std::string& table,
                                         const std::string& param, std::string absent);

    std::chrono::milliseconds busyTimeout_;
    std::unique_ptr<Connection> online_;
    std::unique_ptr<Connection> event_;
    std::size_t lastResultRows_ = 0;      // the length of the last result list, room for the next
    std::size_t lastStartListTables_ = 0; // the start-list tables of the last look, room for the next
};

// The base name of the event database of `event` in the timing software's
// folder `dir` (add ".scdb" or "Ex.scdb"): "Event" and the event number
// filled on the left with "0" to three digits.
std::string EventBaseName(const std::string& dir, const std::string& event);

// Hundredths of a second as "m:ss.hh", or "s.hh" under a minute; "0" gives "".
// Fails when `time` is not a decimal integer.
orvana::Result<std::string> FormatRaceTime(const std::string& time);

} // namespace timingdb
