#pragma once

// Writes the timing software's database files for a race: Online.scdb, the
// event database EventNNN.scdb and its companion EventNNNEx.scdb, from a compact
// description, and changes single values afterwards the way the timing
// software does while a race runs (each change its own short write
// transaction). Every column can hold NULL or a value of any type, so broken
// data can be described as easily as good data.

#include <SQLiteCpp/Statement.h>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace testsupport {

// The path as UTF-8 text, the form in which the station passes file names.
std::string PathUtf8(const std::filesystem::path& path);

// One SQL value: NULL (the default), an integer, a real, a text (any bytes,
// also invalid UTF-8) or a blob.
class SqlValue {
public:
    SqlValue() = default;
    SqlValue(std::nullptr_t) {}
    template <std::integral T> SqlValue(T value) : value_(static_cast<std::int64_t>(value)) {}
    SqlValue(double value) : value_(value) {}
    SqlValue(const char* text) : value_(std::string(text)) {}
    SqlValue(std::string text) : value_(std::move(text)) {}
    static SqlValue Blob(std::string bytes);

    bool IsNull() const { return std::holds_alternative<std::monostate>(value_); }
    void Bind(SQLite::Statement& statement, int index) const;

private:
    struct BlobBytes {
        std::string bytes;
    };
    std::variant<std::monostate, std::int64_t, double, std::string, BlobBytes> value_;
};

// TCOMPETITORS.
struct Competitor {
    SqlValue num, firstName, lastName, category, club, nation;
};

// TTIMEINFOS_HEAT1 / TTIMEINFOS_HEAT2; time in thousandths of a second; status
// 0 none, 1 DNS, 2 DNF, 3 DSQ (data1 the detail).
struct TimeRecord {
    SqlValue num, time, status, data1;
};

// One row of a start-list table.
struct StartPosition {
    SqlValue line, num;
};

// A start-list table of the companion file (TSTARTLIST_HEAT1, ...).
struct StartList {
    std::string table;
    std::vector<StartPosition> positions;
};

// A TPARAMETERS row.
struct Parameter {
    SqlValue name, value;
};

// A TUPDATEVALUES row.
struct UpdateValue {
    SqlValue table, value;
};

enum class JournalMode { Rollback, Wal };

struct TimingRace {
    int event = 1;                     // names the files: Event001.scdb
    std::vector<Parameter> online;     // TPARAMETERS of Online.scdb
    std::vector<Parameter> parameters; // TPARAMETERS of the event database
    std::vector<Competitor> competitors;
    // A table that is std::nullopt is not created at all.
    std::optional<std::vector<TimeRecord>> heat1 = std::vector<TimeRecord>{};
    std::optional<std::vector<TimeRecord>> heat2 = std::vector<TimeRecord>{};
    std::vector<StartList> startLists;
    std::optional<std::vector<UpdateValue>> updateValues = std::vector<UpdateValue>{};
    JournalMode journal = JournalMode::Rollback;
};

// A race with the parameters the station reads: EVENT and HEAT online, TITLE1,
// TITLE2 and CODEX in the event database; no competitors yet.
TimingRace BasicRace(int event, int heat, std::string title1 = "Závod", std::string title2 = "Obří slalom",
                     std::string codex = "1234");

// A small race of event 7 ("Pohár", "Slalom", codex "CZE123.4"), `heat`
// online: three competitors (7 and 8 in "U12 M", 8 without a club, 9 in
// "U12 Ž"), first-heat times for 7 and 8 and a DNF for 9, the first-heat
// start list 7, 8, 9 and its update value 17.
TimingRace SmallRace(int heat = 1);

// A generated two-heat race of `competitors` competitors (start numbers 1..n):
// categories, names with accents, clubs and nations; first-heat times for all
// with some DNS, DNF and DSQ; second-heat records for most first-heat
// finishers (a few with a status) and a few second-heat starters without a
// first-heat record; a start list per heat and their update values. The same
// seed gives the same race. The online heat is 2.
TimingRace RandomRace(int competitors, std::uint32_t seed, int event = 1);

class TimingFiles {
public:
    enum class File { Online, Event, Companion };

    // Writes the three files of `race` into `dir` (created when missing),
    // replacing files of the same names; one transaction per file.
    static TimingFiles Write(const std::filesystem::path& dir, const TimingRace& race);

    // The files of event `event` in `dir`, as they are.
    TimingFiles(std::filesystem::path dir, int event);

    const std::filesystem::path& Dir() const { return dir_; }
    int Event() const { return event_; }
    std::filesystem::path Path(File file) const;
    // The event database's name without ".scdb", as the station opens it.
    std::string EventBase() const;

    // Runs `sql` (one or more statements) on a file.
    void Execute(File file, const std::string& sql) const;
    void SetParameter(File file, const std::string& name, const SqlValue& value) const;
    // Sets a field of the competitor's record in heat 1 or 2, adding the record
    // (time 0, status 0) when the competitor has none.
    void SetTime(int heat, std::int64_t num, const SqlValue& time) const;
    void SetStatus(int heat, std::int64_t num, const SqlValue& status, const SqlValue& data1 = {}) const;
    void RemoveRecord(int heat, std::int64_t num) const;
    // Replaces (or creates) a start-list table.
    void SetStartList(const StartList& list) const;
    void SetUpdateValue(const std::string& table, const SqlValue& value) const;
    void RemoveUpdateValue(const std::string& table) const;

private:
    void SetRecordField(int heat, std::int64_t num, const char* column, const SqlValue& value,
                        const SqlValue* data1) const;

    std::filesystem::path dir_;
    int event_;
};

} // namespace testsupport
