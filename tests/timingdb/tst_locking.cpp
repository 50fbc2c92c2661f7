// The timing software writes its files while the station reads them: a read
// waits out a commit, never sees half a transaction and never holds the writer
// up, in rollback-journal and in WAL mode.

#include "testmain.h"
#include "timingdb_helpers.h"

#include <QObject>
#include <QTest>
#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <chrono>
#include <future>
#include <nlohmann/json.hpp>
#include <sqlite3.h>
#include <thread>

using namespace Qt::StringLiterals;
using testsupport::JournalMode;
using testsupport::MakeRace;
using testsupport::TimeRecord;
using testsupport::TimingRace;
using File = testsupport::TimingFiles::File;
using Rows = std::vector<std::string>;

Q_DECLARE_METATYPE(testsupport::JournalMode)

namespace {

constexpr auto kBound = std::chrono::seconds(10);

TimingRace LockRace(JournalMode journal) {
    TimingRace race = testsupport::BasicRace(1, 1);
    race.journal = journal;
    race.competitors = {{1, "Jan", "Novák", "A", "SK", "CZE"}, {2, "Eva", "Malá", "A", "SK", "CZE"}};
    race.heat1 = std::vector<TimeRecord>{{1, 50000, 0, nullptr}, {2, 52000, 0, nullptr}};
    race.startLists = {{"TSTARTLIST_HEAT1", {{1, 1}, {2, 2}}}};
    race.updateValues = std::vector<testsupport::UpdateValue>{{"TSTARTLIST_HEAT1", 1}};
    return race;
}

// TIME of the first result row, or "" when the read gave no rows.
std::string LeaderTime(timingdb::Reader& db, bool* ok = nullptr) {
    race::ResultList list;
    const bool result = db.GetResultList("1", {"F"}, list).ok;
    if (ok != nullptr) {
        *ok = result;
    }
    if (list.results.empty()) {
        return {};
    }
    return list.results[0].time.value_or("&nbsp");
}

// Runs every read operation of the module once.
bool ReadEverything(timingdb::Reader& db) {
    race::StartListRecord state;
    race::ResultList list;
    const auto titles = db.GetEventTitles("TPARAMETERS", {});
    const auto rows = db.GetStartList("TSTARTLIST_HEAT1");
    bool ok = db.GetEventParam("TPARAMETERS", "CODEX").ok && titles.ok;
    ok = db.GetStartListChanges(state).ok && ok;
    ok = rows.ok && ok;
    ok = db.GetResultList("1", {"F", "1", "x"}, list).ok && ok;
    ok = db.GetCourseCompetitor("2", "1", {true, true}).ok && ok;
    ok = db.GetOnlineParam("TPARAMETERS", "HEAT").ok && ok;
    return ok && rows.value.size() == 2 && list.results.size() == 10 && titles.value.title1 == "Závod";
}

} // namespace

// Reads beside the timing software writing: waits for its commits, leaves no lock behind.
class LockingTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void readWaitsForCommitOfWriter();
    void readGivesUpWhenWriterHoldsOn_data();
    void readGivesUpWhenWriterHoldsOn();
    void readsDuringWriteTransaction_data();
    void readsDuringWriteTransaction();
    void readsLeaveNoLockBehind_data();
    void readsLeaveNoLockBehind();
};

void LockingTest::readWaitsForCommitOfWriter() {
    auto files = MakeRace(LockRace(JournalMode::Rollback));
    QVERIFY(files->db.EventDbOpen());
    QCOMPARE(LeaderTime(files->db), "50.00");

    // The writer holds the companion file exclusively for a while, then commits.
    std::promise<void> locked;
    std::thread writer([path = testsupport::PathUtf8(files->files.Path(File::Companion)), &locked] {
        SQLite::Database db(path, SQLite::OPEN_READWRITE);
        db.exec("BEGIN EXCLUSIVE");
        db.exec("UPDATE TTIMEINFOS_HEAT1 SET C_TIME=48000 WHERE C_NUM=1");
        locked.set_value();
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
        db.exec("COMMIT");
    });
    const bool writerReady = locked.get_future().wait_for(kBound) == std::future_status::ready;
    bool ok = false;
    const std::string time = writerReady ? LeaderTime(files->db, &ok) : std::string();
    writer.join();
    QVERIFY(writerReady);
    QVERIFY(ok);
    QCOMPARE(time, "48.00");
}

void LockingTest::readGivesUpWhenWriterHoldsOn_data() {
    QTest::addColumn<JournalMode>("journal");
    QTest::newRow("rollback journal") << JournalMode::Rollback;
    // A writer in WAL mode never blocks readers, not even with an exclusive
    // transaction: they go on reading the last commit.
    QTest::newRow("WAL") << JournalMode::Wal;
}

void LockingTest::readGivesUpWhenWriterHoldsOn() {
    QFETCH(JournalMode, journal);
    TimingRace race = LockRace(journal);
    race.heat2 = std::vector<TimeRecord>{{1, 50000, 0, nullptr}};
    auto files = MakeRace(race, false);
    files->db = timingdb::Reader(std::chrono::milliseconds(100));
    QVERIFY(files->OpenEvent());
    QVERIFY(files->OpenOnline());

    // The writer keeps a write transaction open on the online database and on
    // the companion file, far longer than the busy timeout.
    std::promise<void> locked;
    std::promise<void> release;
    std::thread writer([online = testsupport::PathUtf8(files->files.Path(File::Online)),
                        companion = testsupport::PathUtf8(files->files.Path(File::Companion)), &locked,
                        done = release.get_future()] {
        SQLite::Database onlineDb(online, SQLite::OPEN_READWRITE);
        SQLite::Database companionDb(companion, SQLite::OPEN_READWRITE);
        onlineDb.exec("BEGIN EXCLUSIVE");
        onlineDb.exec("UPDATE TPARAMETERS SET C_VALUE='2' WHERE C_PARAM='HEAT'");
        companionDb.exec("BEGIN EXCLUSIVE");
        companionDb.exec("UPDATE TUPDATEVALUES SET UPDATEVALUE=2");
        locked.set_value();
        done.wait_for(kBound);
        companionDb.exec("COMMIT");
        onlineDb.exec("COMMIT");
    });
    const bool writerReady = locked.get_future().wait_for(kBound) == std::future_status::ready;
    race::StartListRecord state{{"TSTARTLIST_HEAT1", "1", false}};
    race::ResultList list;
    std::vector<race::StartListRow> rows;
    race::CourseCompetitor course;
    std::string heat = "kept";
    std::string codex;
    std::vector<std::string> reasons;
    // Keeps the reason of a read and hands its value to `out`.
    const auto reason = [&](auto read, auto& out) {
        reasons.push_back(read.reason);
        if (read.ok) {
            out = std::move(read.value);
        }
        return read.ok;
    };
    const auto status = [&](const orvana::Status& read) {
        reasons.push_back(read.reason);
        return read.ok;
    };
    std::optional<race::CourseCompetitor> found;
    const bool changes = writerReady && status(files->db.GetStartListChanges(state));
    const bool startList = writerReady && reason(files->db.GetStartList("TSTARTLIST_HEAT1"), rows);
    const bool result = writerReady && status(files->db.GetResultList("2", {"F", "1", "x"}, list));
    const bool lookup = writerReady && reason(files->db.GetCourseCompetitor("2", "1", {true, true}), found);
    const bool online = writerReady && reason(files->db.GetOnlineParam("TPARAMETERS", "HEAT", "kept"), heat);
    // The event database itself is not locked.
    const bool event = writerReady && reason(files->db.GetEventParam("TPARAMETERS", "CODEX"), codex);
    if (found) {
        course = *found;
    }
    release.set_value();
    writer.join();
    QVERIFY(writerReady);
    QVERIFY(event);
    QCOMPARE(codex, "1234");
    if (journal == JournalMode::Rollback) {
        // Each read gives its failure result, leaves its outputs alone and
        // tells which files were locked.
        QVERIFY(!changes);
        QCOMPARE(testsupport::EntryTexts(state), Rows{"TSTARTLIST_HEAT1=1"});
        QVERIFY(!startList);
        QVERIFY(result);
        QVERIFY(list.results.empty() && list.finishes.empty() && rows.empty());
        QVERIFY(!lookup);
        QVERIFY(!course.lastName && !course.runTime);
        QVERIFY(!online);
        QCOMPARE(heat, "kept");
        const std::string both = "Event001.scdb, Event001Ex.scdb: database is locked";
        QCOMPARE(reasons, (Rows{"Event001Ex.scdb: database is locked", both, both, both,
                                "Online.scdb: database is locked", ""}));
    } else {
        // Every read sees the last commit and nothing is wrong.
        QVERIFY(changes && startList && result && lookup && online);
        QCOMPARE(testsupport::EntryTexts(state), Rows{"TSTARTLIST_HEAT1=1"});
        QCOMPARE(rows.size(), std::size_t(2));
        QCOMPARE(list.results.size(), std::size_t(10));
        QCOMPARE(course.lastName, race::Value("Novák"));
        QCOMPARE(heat, "1");
        QCOMPARE(reasons, Rows(6));
    }
    // Once the writer is done, the same connections read again.
    const orvana::Status after = files->db.GetStartListChanges(state);
    QVERIFY(after);
    QCOMPARE(testsupport::EntryTexts(state), Rows{"TSTARTLIST_HEAT1=2 changed"});
    QVERIFY(after.reason.empty());
    QCOMPARE(files->db.GetOnlineParam("TPARAMETERS", "HEAT").value, "2");
}

void LockingTest::readsDuringWriteTransaction_data() {
    QTest::addColumn<JournalMode>("journal");
    QTest::newRow("rollback journal") << JournalMode::Rollback;
    QTest::newRow("WAL") << JournalMode::Wal;
}

void LockingTest::readsDuringWriteTransaction() {
    QFETCH(JournalMode, journal);
    auto files = MakeRace(LockRace(journal));
    QVERIFY(files->db.EventDbOpen());
    QVERIFY(files->OpenOnline());

    // No busy timeout: the writer fails at once if a read is still holding on.
    SQLite::Database writer(testsupport::PathUtf8(files->files.Path(File::Companion)),
                            SQLite::OPEN_READWRITE);
    writer.exec("BEGIN IMMEDIATE");
    writer.exec("UPDATE TTIMEINFOS_HEAT1 SET C_TIME=48000 WHERE C_NUM=1");
    // A transaction in progress is invisible to the reader.
    QCOMPARE(LeaderTime(files->db), "50.00");
    QVERIFY(ReadEverything(files->db));
    QCOMPARE(writer.tryExec("COMMIT"), SQLITE_OK);
    QCOMPARE(LeaderTime(files->db), "48.00");
}

void LockingTest::readsLeaveNoLockBehind_data() {
    QTest::addColumn<JournalMode>("journal");
    QTest::newRow("rollback journal") << JournalMode::Rollback;
    QTest::newRow("WAL") << JournalMode::Wal;
}

void LockingTest::readsLeaveNoLockBehind() {
    QFETCH(JournalMode, journal);
    TimingRace race = LockRace(journal);
    race.heat2 = std::vector<TimeRecord>{{1, 50000, 0, nullptr}};
    auto files = MakeRace(race);
    QVERIFY(files->db.EventDbOpen());
    QVERIFY(files->OpenOnline());
    QVERIFY(ReadEverything(files->db));
    // A pass that failed part-way leaves nothing open either.
    files->files.SetTime(1, 2, 52000.5);
    bool ok = false;
    LeaderTime(files->db, &ok);
    QVERIFY(ok);

    for (File file : {File::Online, File::Event, File::Companion}) {
        SQLite::Database writer(testsupport::PathUtf8(files->files.Path(file)), SQLite::OPEN_READWRITE);
        // Taking the exclusive lock (rollback journal) and truncating the log
        // (WAL) both fail at once while a reader holds a read transaction.
        QCOMPARE(writer.tryExec("BEGIN EXCLUSIVE"), SQLITE_OK);
        QCOMPARE(writer.tryExec("CREATE TABLE TWRITER (X)"), SQLITE_OK);
        QCOMPARE(writer.tryExec("COMMIT"), SQLITE_OK);
        if (journal == JournalMode::Wal) {
            SQLite::Statement checkpoint(writer, "PRAGMA wal_checkpoint(TRUNCATE)");
            QVERIFY(checkpoint.executeStep());
            QCOMPARE(checkpoint.getColumn(0).getInt(), 0);
        }
    }
    files->files.SetTime(1, 2, 51000);
    QCOMPARE(LeaderTime(files->db), "50.00");
}

ORVANA_TEST_CLASS(LockingTest)
#include "tst_locking.moc"
