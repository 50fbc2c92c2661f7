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
// Every operation reports by its boolean and never throws; LastError() then
// tells the reason of a failure for the log. Rows and competitors come back
// as the race's records (race/records.h), a NULL as an absent value. Texts
// of the parameters, the start lists and the course are valid UTF-8 (a byte
// that is not valid UTF-8 becomes "?"); the result rows keep the bytes as
// read, which the writer repairs as it escapes them.

#include "race/records.h"

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace timingdb {

namespace detail {
class Query;
}

// How long a read waits for the timing software to finish a commit before the
// operation gives up with its failure result.
inline constexpr std::chrono::milliseconds kDefaultBusyTimeout{1000};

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

    // Why the last operation that reports by a boolean failed, in English for
    // the log: the file or the files concerned and the cause, such as
    // "Online.scdb: database is locked", "Event001Ex.scdb: no such file" or
    // "Event001.scdb, Event001Ex.scdb: no such table: SQLiteEx.TSTARTLIST_HEAT3".
    // Empty when that operation did all its work. An operation that returns
    // true although its statement failed or its rows ended at one that could
    // not be read (as its contract asks) keeps the reason here too.
    const std::string& LastError() const { return lastError_; }

    // Opens the online database (full file name). False when it is already open
    // (it stays open, unchanged) or when the file cannot be opened as a database.
    bool OpenOnlineDb(const std::string& fileName);
    void CloseOnlineDb();
    bool OnlineDbOpen() const;
    // Reads C_VALUE of the row named `param`. True when the statement ran, also
    // without a row (the value then keeps what the caller put in); NULL reads as "".
    bool GetOnlineParam(const std::string& table, const std::string& param, std::string& value);

    // Opens baseName + ".scdb" and attaches baseName + "Ex.scdb" as SQLiteEx.
    // A missing or unreadable companion file makes the open fail: nothing of the
    // event could be published without it, and the caller retries the whole
    // online read until the timing software has written both files.
    bool OpenEventDb(const std::string& baseName);
    void CloseEventDb();
    bool EventDbOpen() const;
    bool GetEventParam(const std::string& table, const std::string& param, std::string& value);
    // title = TITLE1 + "<br>" + TITLE2 (NULL as "&nbsp"); unchanged outputs when
    // there is no TITLE1 row.
    bool GetEventTitles(const std::string& table, std::string& title, std::string& title1,
                        std::string& title2);

    // Refreshes the start-list change record: entries "name=value", with "NEW"
    // appended to tables that are new or whose update value changed.
    bool GetStartListChanges(std::vector<std::string>& state);
    // Appends one row per start position of `table` (in start order).
    bool GetStartList(const std::string& table, std::vector<race::StartListRow>& rows);

    // One pass over the result statement of the current heat: fills `list`
    // anew with the ten finish rows (one per start number of the finish line,
    // blank where a pair has no row) and the whole result list, ranked by
    // category in pages of ten rows (completed with blank rows). The rows
    // `list` holds from an earlier call are written over, so that a caller
    // who keeps the list from one finish to the next makes no new room. The
    // rows' texts are as read (see race/records.h).
    bool GetResultList(const std::string& currentHeat, const std::vector<std::string>& finishFields,
                       race::ResultList& list);

    // Name, category, club, nation and (second heat) first-heat time of one
    // competitor on the course; club and nation read as the placeholder text
    // while the switch `club` or `nat` is not "1", the run time while the
    // first heat runs. The competitor changes only when the start number exists.
    bool GetCourseCompetitor(const std::string& currentHeat, const std::string& startNumber,
                             const std::string& nat, const std::string& club,
                             race::CourseCompetitor& competitor);

private:
    struct Connection;

    // The query of a slot, ready for the operation's statements (see
    // Connection::Ready); null, with the reason kept, when the slot is empty or
    // its files cannot be opened.
    detail::Query* Ready(Connection* connection, const char* database);
    // Opens `fileName` (with `companion` attached) into the empty `slot` of
    // the `database` ("online", "event"); false when the slot is taken or the
    // files cannot be opened.
    bool OpenSlot(std::unique_ptr<Connection>& slot, const char* database, const std::string& fileName,
                  const std::string* companion);
    // Keeps `reason` as the last failure and returns false.
    bool Fail(std::string reason);

    std::chrono::milliseconds busyTimeout_;
    std::unique_ptr<Connection> online_;
    std::unique_ptr<Connection> event_;
    std::string lastError_;
    std::size_t lastResultRows_ = 0; // the length of the last result list, room for the next
};

// Hundredths of a second as "m:ss.hh", or "s.hh" under a minute; "0" gives "".
// Throws std::invalid_argument when `time` is not a decimal integer.
std::string FormatRaceTime(const std::string& time);

} // namespace timingdb
