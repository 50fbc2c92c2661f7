/*
 * Builds SQLite databases from a race description and edits them later through short-lived
 * connections. BasicRace lays down the parameters, SmallRace and RandomRace add competitors, times
 * and start lists, and TimingFiles::Write turns the result into files whose single rows the
 * setters then change. A value stays an SqlValue until Bind hands it to a statement with its own
 * SQL type. TimingFiles holds only a folder and an event number, so the databases must exist
 * before a setter is called, and no lock outlasts a call.
 */
#include "timing_fixture.h"

#include "text/fields.h"
#include "text/utf8.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Transaction.h>
#include <algorithm>
#include <array>
#include <cstdio>
#include <random>
#include <stdexcept>

namespace testsupport {

namespace {

// How long a connection waits for a lock held by another one, for example a program under test
// that is reading, before SQLite reports the database as busy.
constexpr int kWriterBusyTimeoutMs = 5000;

// A table name cannot be bound as a statement parameter, so it becomes part of the SQL text. The
// check limits it to the two names that exist.
std::string TimeTable(int heat) {
    if (heat != 1 && heat != 2) {
        throw std::invalid_argument("heat must be 1 or 2");
    }
    return "TTIMEINFOS_HEAT" + std::to_string(heat);
}

// Removes the side files too: a journal or write-ahead log left from an earlier database could
// otherwise be applied to the new one of the same name. Files that do not exist are no error.
void RemoveDatabaseFile(const std::filesystem::path& path) {
    for (const char* suffix : {"", "-journal", "-wal", "-shm"}) {
        std::filesystem::path file = path;
        // Appends to the file name without a separator, giving for example Event007.scdb-wal.
        file += suffix;
        std::filesystem::remove(file);
    }
}

SQLite::Database OpenForWriting(const std::filesystem::path& path, bool create) {
    // Without the create flag a missing file makes the open throw, so an edit with the wrong event
    // number does not leave an empty database behind.
    const int flags = SQLite::OPEN_READWRITE | (create ? SQLite::OPEN_CREATE : 0);
    return SQLite::Database(PathUtf8(path), flags, kWriterBusyTimeoutMs);
}

void CreateParameters(SQLite::Database& db, const std::vector<Parameter>& parameters) {
    // The TEXT columns turn bound numbers into text: an EVENT of 7 is stored as '7'. NULL and
    // blobs stay as they are.
    db.exec("CREATE TABLE TPARAMETERS (C_PARAM TEXT, C_VALUE TEXT)");
    SQLite::Statement insert(db, "INSERT INTO TPARAMETERS (C_PARAM, C_VALUE) VALUES (?, ?)");
    for (const Parameter& p : parameters) {
        p.name.Bind(insert, 1);
        p.value.Bind(insert, 2);
        insert.exec();
        // A statement that has run must be reset before it can be bound again. The old bindings
        // survive the reset, but each is overwritten in the next round because Bind sets NULL
        // explicitly too.
        insert.reset();
    }
}

void CreateTimeTable(SQLite::Database& db, int heat, const std::vector<TimeRecord>& records) {
    const std::string table = TimeTable(heat);
    // SQLite's column types convert but do not reject: an INTEGER column keeps the text 'abc' as
    // text, while the text '12' becomes the integer 12.
    db.exec("CREATE TABLE " + table + " (C_NUM INTEGER, C_TIME INTEGER, C_STATUS INTEGER, C_DATA1 TEXT)");
    // The index is not unique, so a race may hold several records with the same number.
    db.exec("CREATE INDEX " + table + "_NUM ON " + table + " (C_NUM)");
    SQLite::Statement insert(db, "INSERT INTO " + table +
                                     " (C_NUM, C_TIME, C_STATUS, C_DATA1) VALUES (?, ?, ?, ?)");
    for (const TimeRecord& r : records) {
        r.num.Bind(insert, 1);
        r.time.Bind(insert, 2);
        r.status.Bind(insert, 3);
        r.data1.Bind(insert, 4);
        insert.exec();
        insert.reset();
    }
}

// Serves both the first writing and later replacement, hence the drop. The caller holds the
// transaction; without it another connection could see the table missing or half filled.
void WriteStartList(SQLite::Database& db, const StartList& list) {
    const std::string table = text::QuoteSqlIdentifier(list.table);
    db.exec("DROP TABLE IF EXISTS " + table);
    db.exec("CREATE TABLE " + table + " (C_LINE INTEGER, C_NUM INTEGER)");
    SQLite::Statement insert(db, "INSERT INTO " + table + " (C_LINE, C_NUM) VALUES (?, ?)");
    for (const StartPosition& p : list.positions) {
        p.line.Bind(insert, 1);
        p.num.Bind(insert, 2);
        insert.exec();
        insert.reset();
    }
}

// Must run before a transaction begins, since SQLite cannot switch to or from WAL inside one. WAL
// mode is stored in the database file, so the connections the setters open later use it without
// asking.
void SetJournal(SQLite::Database& db, JournalMode journal) {
    db.exec(journal == JournalMode::Wal ? "PRAGMA journal_mode=WAL" : "PRAGMA journal_mode=DELETE");
}

} // namespace

std::string PathUtf8(const std::filesystem::path& path) {
    return text::Utf8(path);
}

// A named function, because constructing from a std::string already means text.
SqlValue SqlValue::Blob(std::string bytes) {
    SqlValue value;
    value.value_ = BlobBytes{std::move(bytes)};
    return value;
}

// Parameter indexes start at 1, as in SQLite.
void SqlValue::Bind(SQLite::Statement& statement, int index) const {
    if (const auto* i = std::get_if<std::int64_t>(&value_)) {
        statement.bind(index, static_cast<int64_t>(*i));
    } else if (const auto* d = std::get_if<double>(&value_)) {
        statement.bind(index, *d);
    } else if (const auto* s = std::get_if<std::string>(&value_)) {
        statement.bind(index, *s);
    } else if (const auto* b = std::get_if<BlobBytes>(&value_)) {
        // The length is passed along, so zero bytes survive, and an empty blob is stored as a blob
        // of length zero, not as NULL.
        statement.bind(index, b->bytes.data(), static_cast<int>(b->bytes.size()));
    } else {
        // Binds NULL, which also replaces the value a reused statement had from the row before.
        statement.bind(index);
    }
}

// The time tables and update values keep their defaults, empty but present, so Write creates those
// tables without rows.
TimingRace BasicRace(int event, int heat, std::string title1, std::string title2, std::string codex) {
    TimingRace race;
    race.event = event;
    race.online = {{"EVENT", event}, {"HEAT", heat}};
    race.parameters = {
        {"TITLE1", std::move(title1)}, {"TITLE2", std::move(title2)}, {"CODEX", std::move(codex)}};
    return race;
}

TimingRace SmallRace(int heat) {
    auto race = BasicRace(7, heat, "Pohár", "Slalom", "CZE123.4");
    race.competitors = {{7, "Jan", "Novák", "U12 M", "SK Jičín", "CZE"},
                        {8, "Petr", "Dvořák", "U12 M", nullptr, "SVK"},
                        {9, "Eva", "Malá", "U12 Ž", "TJ Trutnov", "CZE"}};
    // The fields are number, time, status and detail: 45230 is 45.230 s. Number 9 has a time as
    // well as status 2, so its DNF shows only in the status.
    race.heat1 = {{{7, 45230, 0, nullptr}, {8, 46000, 0, nullptr}, {9, 50000, 2, nullptr}}};
    race.startLists = {{"TSTARTLIST_HEAT1", {{1, 7}, {2, 8}, {3, 9}}}};
    race.updateValues = {{{"TSTARTLIST_HEAT1", 17}}};
    return race;
}

TimingRace RandomRace(int competitors, std::uint32_t seed, int event) {
    static constexpr std::array kCategories = {"U10 Ž", "U10 M", "U12 Ž", "U12 M", "U14 Ž",     "U14 M",
                                               "U16 Ž", "U16 M", "Ženy",  "Muži",  "Masters Ž", "Masters M"};
    static constexpr std::array kFirstNames = {"Jan",    "Petr",   "Tomáš",    "Jiří",   "Lukáš",  "Kateřina",
                                               "Eliška", "Zuzana", "Anežka",   "Šimon",  "Matěj",  "Žofie",
                                               "Björn",  "Zoë",    "François", "Łukasz", "Ondřej", "Tereza"};
    static constexpr std::array kLastNames = {"Novák",   "Svoboda",   "Dvořák",  "Černý",    "Procházka",
                                              "Kučera",  "Veselý",    "Horák",   "Němec",    "Pokorný",
                                              "Müller",  "Šťastný",   "Žák",     "Růžička",  "Øvergård",
                                              "O'Brien", "Lindqvist", "Hájková", "Kovářová", "Zelenková"};
    static constexpr std::array kClubs = {
        "SKI Klub Špindlerův Mlýn", "TJ Lokomotiva Trutnov", "SK Jičín", "Ski Team Jeseník", "SKI Rokytnice",
        "TJ Slovan Vrchlabí",       "Lyžařský oddíl Říčky"};
    static constexpr std::array kNations = {"CZE", "SVK", "AUT", "POL", "GER", "SLO", "NOR"};

    // Every random choice below comes from this one generator in a fixed order. Adding, removing
    // or moving a draw changes everything generated after it for the same seed.
    std::mt19937 rng(seed);
    // Gives an index from 0 to n - 1; n must not be zero.
    auto pick = [&rng](std::size_t n) { return static_cast<std::size_t>(rng() % n); };
    // True for p of the 100 possible remainders: percent(1) holds only for remainder 0.
    auto percent = [&rng](unsigned p) { return rng() % 100U < p; };

    // The codex number has four digits for any seed: 12345 % 9000 is 3345, which gives
    // "CZE4345.1".
    TimingRace race = BasicRace(event, 2, "Generovaný závod " + std::to_string(competitors),
                                "Obří slalom, 2 kola", "CZE" + std::to_string(1000 + seed % 9000) + ".1");
    race.competitors.reserve(static_cast<std::size_t>(competitors));
    race.heat1->reserve(static_cast<std::size_t>(competitors));
    race.heat2->reserve(static_cast<std::size_t>(competitors));

    std::vector<std::int64_t> order1;
    std::vector<std::int64_t> order2;
    for (int i = 1; i <= competitors; ++i) {
        // The values of a braced list are evaluated from left to right, so the draws happen in the
        // order written here, which a plain function call would not guarantee.
        race.competitors.push_back({i, kFirstNames[pick(kFirstNames.size())],
                                    kLastNames[pick(kLastNames.size())],
                                    kCategories[pick(kCategories.size())], kClubs[pick(kClubs.size())],
                                    kNations[pick(kNations.size())]});
        // Times on a 10 ms grid within a narrow band, so that ties occur.
        const std::int64_t time1 = 40000 + static_cast<std::int64_t>(pick(3000)) * 10;
        // Everyone is in the first start list, also those who get no first-heat record below. The
        // time just drawn lies between 40000 and 69990, and is drawn even where it goes unused so
        // far.
        order1.push_back(i);
        if (percent(1)) {
            // Starts the second heat without a first-heat record.
            race.heat2->push_back({i, 40000 + static_cast<std::int64_t>(pick(3000)) * 10, 0, nullptr});
            order2.push_back(i);
            continue;
        }
        // Of the 100 rolls, 0 to 2 give DNS, 3 to 6 DNF, 7 DSQ and 8 to 99 a time, so about 92 in
        // 100 finish.
        const unsigned roll = static_cast<unsigned>(pick(100));
        if (roll < 3) {
            race.heat1->push_back({i, 0, 1, nullptr});
        } else if (roll < 7) {
            race.heat1->push_back({i, 0, 2, nullptr});
        } else if (roll < 8) {
            // The detail is a number from 1 to 40, stored as text.
            race.heat1->push_back({i, 0, 3, std::to_string(1 + pick(40))});
        } else {
            race.heat1->push_back({i, time1, 0, nullptr});
            // Apart from the few handled above, only competitors with a first-heat time reach the
            // second start list. Each of them also gets a second-heat record: rolls 0 and 1 give
            // DNS, 2 to 4 DNF, 5 DSQ and the rest a time.
            order2.push_back(i);
            const unsigned roll2 = static_cast<unsigned>(pick(100));
            if (roll2 < 2) {
                race.heat2->push_back({i, 0, 1, nullptr});
            } else if (roll2 < 5) {
                race.heat2->push_back({i, 0, 2, nullptr});
            } else if (roll2 < 6) {
                race.heat2->push_back({i, 0, 3, std::to_string(1 + pick(40))});
            } else {
                race.heat2->push_back({i, 40000 + static_cast<std::int64_t>(pick(3000)) * 10, 0, nullptr});
            }
        }
    }

    // Until here both lists are in number order. The algorithm behind std::shuffle is left to the
    // standard library, so tests should not expect one particular start order on every platform.
    std::shuffle(order1.begin(), order1.end(), rng);
    std::shuffle(order2.begin(), order2.end(), rng);
    StartList list1{"TSTARTLIST_HEAT1", {}};
    StartList list2{"TSTARTLIST_HEAT2", {}};
    for (std::size_t i = 0; i < order1.size(); ++i) {
        // Start positions count from 1, the index from 0.
        list1.positions.push_back({static_cast<std::int64_t>(i + 1), order1[i]});
    }
    for (std::size_t i = 0; i < order2.size(); ++i) {
        list2.positions.push_back({static_cast<std::int64_t>(i + 1), order2[i]});
    }
    race.startLists = {std::move(list1), std::move(list2)};
    // These values depend neither on the seed nor on the number of competitors.
    race.updateValues = std::vector<UpdateValue>{{"TSTARTLIST_HEAT1", 3},
                                                 {"TSTARTLIST_HEAT2", 5},
                                                 {"TTIMEINFOS_HEAT1", 900},
                                                 {"TTIMEINFOS_HEAT2", 800}};
    return race;
}

// Only remembers where the files are; nothing is opened or checked on disk.
TimingFiles::TimingFiles(std::filesystem::path dir, int event) : dir_(std::move(dir)), event_(event) {}

std::filesystem::path TimingFiles::Path(File file) const {
    // This name carries no event number, so events written into the same folder share the file,
    // and the last Write decides its content.
    if (file == File::Online) {
        return dir_ / "Online.scdb";
    }
    std::array<char, 16> number{};
    // Pads to at least three digits: event 7 gives Event007.scdb and Event007Ex.scdb, event 1234
    // keeps its four. The buffer has room for any 32-bit int.
    std::snprintf(number.data(), number.size(), "%03d", event_);
    const std::string base = std::string("Event") + number.data();
    return dir_ / (base + (file == File::Event ? ".scdb" : "Ex.scdb"));
}

std::string TimingFiles::EventBase() const {
    std::string path = PathUtf8(Path(File::Event));
    // Cuts the five characters of the extension, so that dir/Event007.scdb becomes dir/Event007.
    path.resize(path.size() - std::string_view(".scdb").size());
    return path;
}

TimingFiles TimingFiles::Write(const std::filesystem::path& dir, const TimingRace& race) {
    std::filesystem::create_directories(dir);
    TimingFiles files(dir, race.event);
    // All old files go before the first new one is written, so a failure halfway leaves no file of
    // the earlier race beside new ones.
    for (File file : {File::Online, File::Event, File::Companion}) {
        RemoveDatabaseFile(files.Path(file));
    }

    {
        // Each file has its own block, which closes the connection before the next file is opened.
        // By the time Write returns, nothing here holds a lock.
        SQLite::Database db = OpenForWriting(files.Path(File::Online), true);
        SetJournal(db, race.journal);
        // Declared after the database and therefore destroyed before it. If an insert throws, the
        // destructor rolls back and the tables of this file do not appear.
        SQLite::Transaction transaction(db);
        CreateParameters(db, race.online);
        transaction.commit();
    }
    {
        SQLite::Database db = OpenForWriting(files.Path(File::Event), true);
        SetJournal(db, race.journal);
        SQLite::Transaction transaction(db);
        CreateParameters(db, race.parameters);
        db.exec(
            "CREATE TABLE TCOMPETITORS (C_NUM INTEGER, C_FIRST_NAME TEXT, C_LAST_NAME TEXT, C_CATEGORY TEXT, "
            "C_CLUB TEXT, C_NATION TEXT)");
        db.exec("CREATE INDEX TCOMPETITORS_NUM ON TCOMPETITORS (C_NUM)");
        SQLite::Statement insert(db,
                                 "INSERT INTO TCOMPETITORS (C_NUM, C_FIRST_NAME, C_LAST_NAME, C_CATEGORY, "
                                 "C_CLUB, C_NATION) VALUES (?, ?, ?, ?, ?, ?)");
        for (const Competitor& c : race.competitors) {
            c.num.Bind(insert, 1);
            c.firstName.Bind(insert, 2);
            c.lastName.Bind(insert, 3);
            c.category.Bind(insert, 4);
            c.club.Bind(insert, 5);
            c.nation.Bind(insert, 6);
            insert.exec();
            insert.reset();
        }
        transaction.commit();
    }
    {
        SQLite::Database db = OpenForWriting(files.Path(File::Companion), true);
        SetJournal(db, race.journal);
        SQLite::Transaction transaction(db);
        // A missing optional leaves the table out, while an empty vector creates it without rows;
        // tests can describe both.
        if (race.heat1) {
            CreateTimeTable(db, 1, *race.heat1);
        }
        if (race.heat2) {
            CreateTimeTable(db, 2, *race.heat2);
        }
        for (const StartList& list : race.startLists) {
            WriteStartList(db, list);
        }
        if (race.updateValues) {
            // UPDATEVALUE has no declared type, so SQLite stores what is bound without converting
            // it: 17 stays an integer and "17" a text.
            db.exec("CREATE TABLE TUPDATEVALUES (TABLENAME TEXT, UPDATEVALUE)");
            SQLite::Statement insert(db, "INSERT INTO TUPDATEVALUES (TABLENAME, UPDATEVALUE) VALUES (?, ?)");
            for (const UpdateValue& u : *race.updateValues) {
                u.table.Bind(insert, 1);
                u.value.Bind(insert, 2);
                insert.exec();
                insert.reset();
            }
        }
        transaction.commit();
    }
    return files;
}

void TimingFiles::Execute(File file, const std::string& sql) const {
    SQLite::Database db = OpenForWriting(Path(file), false);
    // There is no transaction around the text, so each statement commits by itself unless the SQL
    // opens one. A failing statement leaves the earlier ones in effect.
    db.exec(sql);
}

void TimingFiles::SetParameter(File file, const std::string& name, const SqlValue& value) const {
    SQLite::Database db = OpenForWriting(Path(file), false);
    SQLite::Transaction transaction(db);
    SQLite::Statement update(db, "UPDATE TPARAMETERS SET C_VALUE=? WHERE C_PARAM=?");
    value.Bind(update, 1);
    update.bind(2, name);
    // exec returns the number of rows matched, also when the value was already the same, so zero
    // means that the parameter is missing. If the name occurs several times, all its rows change.
    if (update.exec() == 0) {
        SQLite::Statement insert(db, "INSERT INTO TPARAMETERS (C_PARAM, C_VALUE) VALUES (?, ?)");
        insert.bind(1, name);
        value.Bind(insert, 2);
        insert.exec();
    }
    transaction.commit();
}

// The column name goes into the SQL text as it is; callers pass literals such as "C_TIME". A null
// data1 leaves the stored detail untouched, while a pointer to a NULL value clears it.
void TimingFiles::SetRecordField(int heat, std::int64_t num, const char* column, const SqlValue& value,
                                 const SqlValue* data1) const {
    const std::string table = TimeTable(heat);
    SQLite::Database db = OpenForWriting(Path(File::Companion), false);
    SQLite::Transaction transaction(db);
    SQLite::Statement exists(db, "SELECT count(*) FROM " + table + " WHERE C_NUM=?");
    exists.bind(1, static_cast<int64_t>(num));
    // A count always yields exactly one row, so the result of the step needs no check.
    exists.executeStep();
    if (exists.getColumn(0).getInt() == 0) {
        // The detail is not named here and starts as NULL. The new record becomes visible to
        // others only together with the update below.
        SQLite::Statement insert(db, "INSERT INTO " + table + " (C_NUM, C_TIME, C_STATUS) VALUES (?, 0, 0)");
        insert.bind(1, static_cast<int64_t>(num));
        insert.exec();
    }
    // Finishes the query so that it is no longer open on the table during the update and the
    // commit.
    exists.reset();
    // With a detail the text is "C_STATUS=?, C_DATA1=?" and the number becomes parameter 3;
    // without one it is "C_TIME=?" and the number is parameter 2. The counter below follows this.
    const std::string set = std::string(column) + "=?" + (data1 != nullptr ? ", C_DATA1=?" : "");
    SQLite::Statement update(db, "UPDATE " + table + " SET " + set + " WHERE C_NUM=?");
    value.Bind(update, 1);
    int next = 2;
    if (data1 != nullptr) {
        data1->Bind(update, next++);
    }
    update.bind(next, static_cast<int64_t>(num));
    update.exec();
    transaction.commit();
}

void TimingFiles::SetTime(int heat, std::int64_t num, const SqlValue& time) const {
    SetRecordField(heat, num, "C_TIME", time, nullptr);
}

void TimingFiles::SetStatus(int heat, std::int64_t num, const SqlValue& status, const SqlValue& data1) const {
    // The detail is always written: leaving out the argument passes NULL, so changing a DSQ to
    // another status also removes its old detail.
    SetRecordField(heat, num, "C_STATUS", status, &data1);
}

void TimingFiles::RemoveRecord(int heat, std::int64_t num) const {
    SQLite::Database db = OpenForWriting(Path(File::Companion), false);
    // A single statement is its own transaction. Removing a record that does not exist changes
    // nothing and is no error.
    SQLite::Statement remove(db, "DELETE FROM " + TimeTable(heat) + " WHERE C_NUM=?");
    remove.bind(1, static_cast<int64_t>(num));
    remove.exec();
}

// Other connections see either the old list or the complete new one. The update value of the table
// is not touched; a test that wants it to change calls SetUpdateValue as well.
void TimingFiles::SetStartList(const StartList& list) const {
    SQLite::Database db = OpenForWriting(Path(File::Companion), false);
    SQLite::Transaction transaction(db);
    WriteStartList(db, list);
    transaction.commit();
}

void TimingFiles::SetUpdateValue(const std::string& table, const SqlValue& value) const {
    SQLite::Database db = OpenForWriting(Path(File::Companion), false);
    SQLite::Transaction transaction(db);
    // Requires the table to exist: for a race written without update values, preparing this
    // statement throws.
    SQLite::Statement update(db, "UPDATE TUPDATEVALUES SET UPDATEVALUE=? WHERE TABLENAME=?");
    value.Bind(update, 1);
    update.bind(2, table);
    if (update.exec() == 0) {
        SQLite::Statement insert(db, "INSERT INTO TUPDATEVALUES (TABLENAME, UPDATEVALUE) VALUES (?, ?)");
        insert.bind(1, table);
        value.Bind(insert, 2);
        insert.exec();
    }
    transaction.commit();
}

void TimingFiles::RemoveUpdateValue(const std::string& table) const {
    SQLite::Database db = OpenForWriting(Path(File::Companion), false);
    // Removes the row but keeps the table, unlike a race whose update values are std::nullopt.
    SQLite::Statement remove(db, "DELETE FROM TUPDATEVALUES WHERE TABLENAME=?");
    remove.bind(1, table);
    remove.exec();
}

} // namespace testsupport
