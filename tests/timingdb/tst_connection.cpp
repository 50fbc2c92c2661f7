/*
 * Checks how the reader opens the online, event and companion files of a race and what its reads
 * return when rows, files or connections are missing or damaged. Tests write a race into a
 * temporary folder, open it through the reader and compare values, reasons and open state. The
 * online and the event connection are independent: each has to be opened before its reads, and
 * closing or failing one leaves the other alone. Statuses and results convert to true on success
 * and carry a reason that names the cause.
 */
#include "testmain.h"
#include "testpaths.h"
#include "timingdb_helpers.h"

#include <QDir>
#include <QObject>
#include <QTest>
#include <filesystem>
#include <fstream>
#include <random>

using namespace Qt::StringLiterals;
using testsupport::MakeRace;
using testsupport::ReadBytes;
using testsupport::SqlValue;
using testsupport::TimingFiles;
using testsupport::TimingRace;
using testsupport::WriteBytes;
using File = TimingFiles::File;

namespace {

// Both databases keep their parameters in a table of this name, so it serves the online and the
// event reads alike.
const std::string kTable = "TPARAMETERS";

TimingRace RaceWithCompetitors(int event, int heat) {
    TimingRace race = testsupport::RandomRace(300, 11, event);
    // The online rows are replaced as a whole, so nothing that RandomRace put there remains and
    // the online file names just the given event and heat.
    race.online = {{"EVENT", event}, {"HEAT", heat}};
    return race;
}

} // namespace

// Opening the timing databases, reading parameters and titles, and the failures of both.
class ConnectionTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void onlineParameters();
    void openTwiceKeepsTheOpenConnection();
    void closeWithNothingOpen();
    void parameterReads_data();
    void parameterReads();
    void readsWithoutConnectionFail();
    void eventTitles_data();
    void eventTitles();
    void eventFileNames();
    void onlineState_data();
    void onlineState();
    void openFailures_data();
    void openFailures();
    void unusualDirectoryNames_data();
    void unusualDirectoryNames();
};

void ConnectionTest::onlineParameters() {
    // The event database stays closed here: the online parameters have to be readable without it.
    auto race = MakeRace(testsupport::BasicRace(7, 2), false);
    QVERIFY(race->OpenOnline());
    QVERIFY(race->db.OnlineDbOpen());
    // The default "0" differs from both stored values, so a read that fell back to it would not
    // pass as a success.
    const auto event = race->db.GetOnlineParam(kTable, "EVENT", "0");
    const auto heat = race->db.GetOnlineParam(kTable, "HEAT", "0");
    QVERIFY(event);
    QVERIFY(heat);
    QCOMPARE(event.value, "7");
    QCOMPARE(heat.value, "2");
    race->db.CloseOnlineDb();
    QVERIFY(!race->db.OnlineDbOpen());
    QVERIFY(!race->db.GetOnlineParam(kTable, "EVENT"));
}

void ConnectionTest::openTwiceKeepsTheOpenConnection() {
    // The two races differ in event number, title and codex, so a later read tells which file the
    // connection belongs to.
    auto first = MakeRace(testsupport::BasicRace(1, 1, "Prvni", "", "1111"));
    auto second = MakeRace(testsupport::BasicRace(2, 1, "Druhy", "", "2222"), false);
    QVERIFY(first->db.EventDbOpen());
    // Opening is refused while a connection is open, whether the new name is another file, as
    // here, or the same one, as in the next call. To change the file the caller has to close
    // first.
    QVERIFY(!first->db.OpenEventDb(second->files.EventBase()));
    const orvana::Status again = first->db.OpenEventDb(first->files.EventBase());
    QVERIFY(!again);
    QCOMPARE(again.reason, "Event001.scdb: the event database is already open");
    QVERIFY(first->db.EventDbOpen());
    // The codex is still "1111" and not "2222", so the refused open has neither replaced nor
    // closed the first connection.
    const auto codex = first->db.GetEventParam(kTable, "CODEX");
    QVERIFY(codex);
    QCOMPARE(codex.value, "1111");
    QVERIFY(codex.reason.empty());

    QVERIFY(first->OpenOnline());
    // The online slot follows the same rule. Both files are called Online.scdb, so the reason
    // cannot tell them apart; the event number "1" read afterwards does.
    const orvana::Status online =
        first->db.OpenOnlineDb(testsupport::PathUtf8(second->files.Path(File::Online)));
    QVERIFY(!online);
    QCOMPARE(online.reason, "Online.scdb: the online database is already open");
    const auto event = first->db.GetOnlineParam(kTable, "EVENT");
    QVERIFY(event);
    QCOMPARE(event.value, "1");
}

void ConnectionTest::closeWithNothingOpen() {
    // Closing is allowed at any time: on a reader that never opened anything, and twice in a row
    // on one that did.
    timingdb::Reader db;
    db.CloseEventDb();
    db.CloseOnlineDb();
    QVERIFY(!db.EventDbOpen());
    QVERIFY(!db.OnlineDbOpen());

    auto race = MakeRace(testsupport::BasicRace(1, 1));
    QVERIFY(race->db.EventDbOpen());
    race->db.CloseEventDb();
    race->db.CloseEventDb();
    QVERIFY(!race->db.EventDbOpen());
    // A closed slot can be opened again.
    QVERIFY(race->OpenEvent());
}

// Three cases must stay apart: a missing row gives the caller's default, a stored NULL gives the
// empty text and not the default, and any other stored type is read as text.
void ConnectionTest::parameterReads_data() {
    QTest::addColumn<bool>("hasRow");
    QTest::addColumn<SqlValue>("stored");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("no row keeps the value") << false << SqlValue() << QByteArray("kept");
    QTest::newRow("NULL reads as empty") << true << SqlValue() << QByteArray();
    QTest::newRow("text") << true << SqlValue("CZE1234.5") << QByteArray("CZE1234.5");
    QTest::newRow("integer") << true << SqlValue(4711) << QByteArray("4711");
    // The text is repaired on reading, one '?' for the byte FF. The literal is split because 'C'
    // would otherwise be taken as a further hexadecimal digit.
    QTest::newRow("invalid UTF-8 byte") << true
                                        << SqlValue("AB\xFF"
                                                    "C")
                                        << QByteArray("AB?C");
    // C3 A9 is a valid é, so the bytes of a blob pass through unchanged.
    QTest::newRow("blob") << true << SqlValue::Blob("X\xC3\xA9") << QByteArray("X\xC3\xA9");
}

void ConnectionTest::parameterReads() {
    QFETCH(bool, hasRow);
    QFETCH(SqlValue, stored);
    QFETCH(QByteArray, expected);
    TimingRace race = testsupport::BasicRace(3, 1);
    // Both parameter lists are replaced, so CODEX and HEAT exist only when the row asks for them.
    // The same stored value goes into both databases, and both reads have to treat it alike.
    race.parameters = {{"TITLE1", "T"}};
    race.online = {{"EVENT", 3}};
    if (hasRow) {
        race.parameters.push_back({"CODEX", stored});
        race.online.push_back({"HEAT", stored});
    }
    auto files = MakeRace(race);
    QVERIFY(files->db.EventDbOpen());
    QVERIFY(files->OpenOnline());
    const auto codex = files->db.GetEventParam(kTable, "CODEX", "kept");
    const auto heat = files->db.GetOnlineParam(kTable, "HEAT", "kept");
    QVERIFY(codex);
    QVERIFY(heat);
    QCOMPARE(QByteArray::fromStdString(codex.value), expected);
    QCOMPARE(QByteArray::fromStdString(heat.value), expected);
}

void ConnectionTest::readsWithoutConnectionFail() {
    timingdb::Reader db;
    // The outputs are filled beforehand with content that can be recognised, because a failed read
    // has to leave them as they were. An empty record could not show that it had been cleared.
    race::StartListRecord state{{"TSTARTLIST_HEAT1", "1", false}};
    race::ResultList list;
    list.finishes.resize(1);
    race::OnlineState online;
    online.event = "3";
    const std::string closed = "the event database is not open";
    QCOMPARE(db.GetEventParam(kTable, "CODEX").reason, closed);
    QCOMPARE(db.GetEventTitles(kTable, {}).reason, closed);
    const orvana::Status changes = db.GetStartListChanges(state);
    QVERIFY(!changes);
    QCOMPARE(changes.reason, closed);
    QCOMPARE(db.GetStartList("TSTARTLIST_HEAT1").reason, closed);
    const orvana::Status results = db.GetResultList("1", {"F", "1", "x"}, list);
    QVERIFY(!results);
    QCOMPARE(results.reason, closed);
    const auto course = db.GetCourseCompetitor("1", "1", {true, true});
    QVERIFY(!course);
    QCOMPARE(course.reason, closed);
    const auto value = db.GetOnlineParam(kTable, "EVENT", "kept");
    QVERIFY(!value);
    QCOMPARE(value.reason, "the online database is not open");
    // Outputs handed in stay as they were.
    QVERIFY(state == (race::StartListRecord{{"TSTARTLIST_HEAT1", "1", false}}));
    QVERIFY(list.results.empty());
    QCOMPARE(list.finishes.size(), std::size_t(1));
    // The online state of a folder without timing files.
    QTemporaryDir empty;
    // Unlike the reads above, this one opens the files itself, so it reports the missing file and
    // not a closed connection. The known event "3" stays.
    const orvana::Status read = db.GetOnlineState(empty.path().toStdString(), online);
    QVERIFY(!read);
    QCOMPARE(read.reason, "Online.scdb: no such file");
    QCOMPARE(online.event, "3");
}

// TITLE1 decides whether there are titles at all: without its row all three old values are kept,
// even if TITLE2 exists. A NULL line, or a missing TITLE2, becomes "&nbsp", while a stored empty
// text stays empty. The full title is the two lines with "<br>" between them, so two empty lines
// give "<br>" alone.
void ConnectionTest::eventTitles_data() {
    QTest::addColumn<bool>("hasTitle1");
    QTest::addColumn<SqlValue>("title1");
    QTest::addColumn<bool>("hasTitle2");
    QTest::addColumn<SqlValue>("title2");
    QTest::addColumn<QByteArray>("expectedTitle");
    QTest::addColumn<QByteArray>("expectedTitle1");
    QTest::addColumn<QByteArray>("expectedTitle2");
    QTest::newRow("both lines") << true << SqlValue("Závod") << true << SqlValue("Slalom")
                                << QByteArray("Závod<br>Slalom") << QByteArray("Závod")
                                << QByteArray("Slalom");
    QTest::newRow("second NULL") << true << SqlValue("A") << true << SqlValue() << QByteArray("A<br>&nbsp")
                                 << QByteArray("A") << QByteArray("&nbsp");
    QTest::newRow("first NULL") << true << SqlValue() << true << SqlValue("B") << QByteArray("&nbsp<br>B")
                                << QByteArray("&nbsp") << QByteArray("B");
    QTest::newRow("no TITLE1 row") << false << SqlValue() << true << SqlValue("B") << QByteArray("old")
                                   << QByteArray("old1") << QByteArray("old2");
    QTest::newRow("no TITLE2 row") << true << SqlValue("A") << false << SqlValue() << QByteArray("A<br>&nbsp")
                                   << QByteArray("A") << QByteArray("&nbsp");
    QTest::newRow("empty lines") << true << SqlValue("") << true << SqlValue("") << QByteArray("<br>")
                                 << QByteArray() << QByteArray();
    QTest::newRow("invalid UTF-8 in both")
        << true << SqlValue("Z\xE1vod") << true << SqlValue("\xFFX") << QByteArray("Z?vod<br>?X")
        << QByteArray("Z?vod") << QByteArray("?X");
}

void ConnectionTest::eventTitles() {
    QFETCH(bool, hasTitle1);
    QFETCH(SqlValue, title1);
    QFETCH(bool, hasTitle2);
    QFETCH(SqlValue, title2);
    QFETCH(QByteArray, expectedTitle);
    QFETCH(QByteArray, expectedTitle1);
    QFETCH(QByteArray, expectedTitle2);
    TimingRace race = testsupport::BasicRace(1, 1);
    // The generated titles are thrown away, so the title rows in the file are just those that the
    // test row asks for.
    race.parameters = {{"CODEX", "1"}};
    // TITLE2 is added before TITLE1 on purpose of the check: the lines have to be told apart by
    // their names and not by the order of the rows.
    if (hasTitle2) {
        race.parameters.push_back({"TITLE2", title2});
    }
    if (hasTitle1) {
        race.parameters.push_back({"TITLE1", title1});
    }
    auto files = MakeRace(race);
    QVERIFY(files->db.EventDbOpen());
    const auto titles = files->db.GetEventTitles(kTable, {"old", "old1", "old2"});
    QVERIFY(titles);
    QCOMPARE(QByteArray::fromStdString(titles.value.title), expectedTitle);
    QCOMPARE(QByteArray::fromStdString(titles.value.title1), expectedTitle1);
    QCOMPARE(QByteArray::fromStdString(titles.value.title2), expectedTitle2);
}

void ConnectionTest::eventFileNames() {
    TimingRace race = testsupport::BasicRace(7, 1);
    // An update value for the start list is needed so that the read at the end has something to
    // find in the companion file.
    race.updateValues = std::vector<testsupport::UpdateValue>{{"TSTARTLIST_HEAT1", 4}};
    auto files = MakeRace(race, false);
    QVERIFY(std::filesystem::exists(files->files.Dir() / "Event007.scdb"));
    QVERIFY(std::filesystem::exists(files->files.Dir() / "Event007Ex.scdb"));
    // The name is passed without an extension. The reader derives both files from it,
    // Event007.scdb and its companion Event007Ex.scdb, with the event number padded to three
    // digits.
    QVERIFY(files->db.OpenEventDb(testsupport::PathUtf8(files->files.Dir() / "Event007")));
    // The companion file is attached: its update values are read.
    race::StartListRecord state;
    // The record starts empty, so a table met for the first time is added with its update value
    // and marked as changed.
    QVERIFY(files->db.GetStartListChanges(state));
    QVERIFY(state == (race::StartListRecord{{"TSTARTLIST_HEAT1", "4", true}}));
}

// The test starts from the known event "5" and heat "1". Where a row expects these in the last two
// columns, the value was kept; anything else was read from the online file.
void ConnectionTest::onlineState_data() {
    QTest::addColumn<SqlValue>("event");
    QTest::addColumn<SqlValue>("heat");
    QTest::addColumn<bool>("eventFile");
    QTest::addColumn<QString>("reason"); // empty: the state is read
    QTest::addColumn<QString>("readEvent");
    QTest::addColumn<QString>("readHeat");
    QTest::newRow("read") << SqlValue(7) << SqlValue(2) << true << QString() << u"7"_s << u"2"_s;
    QTest::newRow("no heat row keeps the known heat")
        << SqlValue(7) << SqlValue() << true << QString() << u"7"_s << u"1"_s;
    // The event is checked before anything is stored, so neither the event nor the valid heat 2
    // reaches the state.
    QTest::newRow("the event is not a number")
        << SqlValue("7a") << SqlValue(2) << true << u"Online.scdb: the event \"7a\" is not a number"_s
        << u"5"_s << u"1"_s;
    // What was read up to the failure holds: the event names the file that
    // the station looks for meanwhile.
    QTest::newRow("the heat is not a number")
        << SqlValue(7) << SqlValue("x") << true << u"Online.scdb: the heat \"x\" is not a number"_s << u"7"_s
        << u"1"_s;
    // The online file was read in full before the event file turned out to be missing, so event
    // and heat are both new although the call fails.
    QTest::newRow("no event file yet")
        << SqlValue(7) << SqlValue(2) << false << u"Event007.scdb: no such file"_s << u"7"_s << u"2"_s;
}

void ConnectionTest::onlineState() {
    QFETCH(SqlValue, event);
    QFETCH(SqlValue, heat);
    QFETCH(bool, eventFile);
    QFETCH(QString, reason);
    QFETCH(QString, readEvent);
    QFETCH(QString, readHeat);
    TimingRace race = testsupport::BasicRace(7, 2, "Zimní pohár", "Slalom", "CZE99.1");
    race.online = {{"EVENT", event}};
    // A NULL in the table stands for a missing HEAT row; no NULL is stored in the file.
    if (!heat.IsNull()) {
        race.online.push_back({"HEAT", heat});
    }
    auto files = MakeRace(race, false);
    // The file is written with the rest of the race and removed afterwards, so the online database
    // still names an event that has no file.
    if (!eventFile) {
        std::filesystem::remove(files->files.Path(File::Event));
    }
    race::OnlineState state;
    state.event = "5";
    state.heat = "1";
    // The folder is all the call needs: it opens the online database and then the event database
    // that the former names. No connection was opened before it.
    const orvana::Status read = files->db.GetOnlineState(testsupport::PathUtf8(files->files.Dir()), state);
    QCOMPARE(QString::fromStdString(read.reason), reason);
    QCOMPARE(read.ok, reason.isEmpty());
    QCOMPARE(QString::fromStdString(state.event), readEvent);
    QCOMPARE(QString::fromStdString(state.heat), readHeat);
    // The titles and the codex come from the event database, so they can be expected only after a
    // complete read, which also leaves both connections open.
    if (read) {
        QCOMPARE(state.title, "Zimní pohár<br>Slalom");
        QCOMPARE(state.title1, "Zimní pohár");
        QCOMPARE(state.title2, "Slalom");
        QCOMPARE(state.codex, "CZE99.1");
        QVERIFY(files->db.OnlineDbOpen() && files->db.EventDbOpen());
    }
}

void ConnectionTest::openFailures_data() {
    QTest::addColumn<int>("damaged");
    QTest::addColumn<QString>("how");
    const QString kinds[] = {u"missing"_s, u"not a database"_s, u"random bytes"_s, u"empty"_s,
                             u"truncated"_s};
    // Three files and five kinds of damage make fifteen rows. The file travels through the table
    // as an int and is cast back in the test.
    for (int file :
         {static_cast<int>(File::Online), static_cast<int>(File::Event), static_cast<int>(File::Companion)}) {
        const QString name = file == static_cast<int>(File::Online)  ? u"online"_s
                             : file == static_cast<int>(File::Event) ? u"event"_s
                                                                     : u"companion"_s;
        for (const QString& kind : kinds) {
            QTest::addRow("%s %s", qPrintable(name), qPrintable(kind)) << file << kind;
        }
    }
}

void ConnectionTest::openFailures() {
    QFETCH(int, damaged);
    QFETCH(QString, how);
    auto files = MakeRace(RaceWithCompetitors(5, 1), false);
    const std::filesystem::path path = files->files.Path(static_cast<File>(damaged));
    if (how == u"missing"_s) {
        std::filesystem::remove(path);
    } else if (how == u"not a database"_s) {
        WriteBytes(path, std::string(8192, 'x'));
    } else if (how == u"random bytes"_s) {
        // The seed is the number of the damaged file, so the bytes look random but are the same in
        // each run and a failure can be repeated.
        std::mt19937 random(static_cast<unsigned>(damaged));
        std::string bytes(8192, '\0');
        for (char& byte : bytes) {
            byte = static_cast<char>(random() & 0xFFU);
        }
        WriteBytes(path, bytes);
    } else if (how == u"empty"_s) {
        WriteBytes(path, std::string());
    } else {
        const std::string bytes = ReadBytes(path);
        // The cut to 3000 bytes must really remove something. The header of the database stays
        // whole, so SQLite recognises the file and reports it as malformed, not as something other
        // than a database.
        QVERIFY(bytes.size() > 4096);
        WriteBytes(path, bytes.substr(0, 3000));
    }

    // Both opens are tried whatever the first one gives, so the test also sees that damage to one
    // database leaves the other usable.
    const orvana::Status onlineOpened = files->OpenOnline();
    const orvana::Status eventOpened = files->OpenEvent();
    const bool online = onlineOpened.ok;
    const bool event = eventOpened.ok;
    const std::string& onlineReason = onlineOpened.reason;
    const std::string& eventReason = eventOpened.reason;
    QCOMPARE(files->db.OnlineDbOpen(), online);
    QCOMPARE(files->db.EventDbOpen(), event);
    // An empty file opens without error because SQLite takes it for a database without tables.
    // Other damage to the online file makes its open fail, and damage elsewhere does not touch it.
    QCOMPARE(online, damaged != static_cast<int>(File::Online) || how == u"empty"_s);
    // True for the event file and for its companion: the event open needs both, so damage to
    // either one makes it fail as a whole.
    const bool eventFile = damaged != static_cast<int>(File::Online);
    if (eventFile && how != u"empty"_s) {
        QVERIFY(!event);
    }
    // A failed open names the damaged file and what is wrong with it; an open
    // that succeeded leaves no reason.
    const std::string cause = how == u"missing"_s     ? "no such file"
                              : how == u"truncated"_s ? "database disk image is malformed"
                                                      : "file is not a database";
    // For a missing companion of event 5 this gives "Event005Ex.scdb: no such file". With the
    // online file damaged, a failing event open would have to name its own file and could not
    // match this text, so the comparison below also proves that the event opened.
    const std::string reason = testsupport::PathUtf8(path.filename()) + ": " + cause;
    QCOMPARE(onlineReason, online ? std::string() : reason);
    QCOMPARE(eventReason, event ? std::string() : reason);
    if (how == u"missing"_s) {
        // A read-only open never creates the file it did not find.
        QVERIFY(!std::filesystem::exists(path));
    }

    // Whatever did open answers every read with its failure result.
    race::ResultList list;
    race::StartListRecord state;
    // SQLite adds the name of the table to this message, so the text is searched for and not
    // compared as a whole.
    const auto saysNoSuchTable = [](const std::string& why) {
        return why.find("no such table") != std::string::npos;
    };
    // An online file that was damaged and still opened can only be the empty one, as checked
    // above, so the read has to fail for want of its table.
    if (online && damaged == static_cast<int>(File::Online)) {
        const auto value = files->db.GetOnlineParam(kTable, "EVENT", "kept");
        QVERIFY(!value);
        QVERIFY(saysNoSuchTable(value.reason));
    }
    if (event && eventFile) {
        // An empty file is an empty database: none of its tables is there.
        const bool eventIntact = damaged == static_cast<int>(File::Companion);
        // The parameters are in the event file itself, so this read works when just the companion
        // was emptied.
        const auto codex = files->db.GetEventParam(kTable, "CODEX");
        QCOMPARE(codex.ok, eventIntact);
        QCOMPARE(saysNoSuchTable(codex.reason), !eventIntact);
        // The update values are in the companion file, so the outcome is the opposite of the
        // parameter read: it fails with an emptied companion and succeeds with an emptied event
        // file.
        const orvana::Status changes = files->db.GetStartListChanges(state);
        QCOMPARE(changes.ok, !eventIntact);
        QCOMPARE(saysNoSuchTable(changes.reason), eventIntact);
        // The result list succeeds on a failed statement (nothing to publish),
        // with the reason beside it.
        const orvana::Status results = files->db.GetResultList("1", {}, list);
        // This is the one read here whose success does not mean an empty reason. A caller that
        // looks only at the status would miss why the list is empty, and this holds whichever of
        // the two files was emptied.
        QVERIFY(results);
        QVERIFY(list.results.empty());
        QVERIFY(list.finishes.empty());
        QVERIFY(saysNoSuchTable(results.reason));
    }
}

// The names hold characters with a meaning in SQL text or in a URI. A path has to reach SQLite as
// a plain file name, whatever it contains.
void ConnectionTest::unusualDirectoryNames_data() {
    QTest::addColumn<QString>("directory");
    QTest::addColumn<bool>("relative");
    QTest::newRow("apostrophe") << u"it's"_s << false;
    // Read as a URI, "%41" would turn into "A" and lead to another folder.
    QTest::newRow("percent") << u"100% %41"_s << false;
    QTest::newRow("hash") << u"#1"_s << false;
    QTest::newRow("accents") << u"Závod Špindlerův Mlýn"_s << false;
#ifndef Q_OS_WIN
    // Windows does not allow a double quote, a question mark or a colon in a folder name, so these
    // rows are left out there.
    QTest::newRow("double quote") << u"say \"hi\""_s << false;
    QTest::newRow("question mark") << u"what?mode=rwc"_s << false;
    // SQLite takes a name for a URI only if it starts with "file:". An absolute path starts with a
    // slash here, so only a relative one can put the reader to this test.
    QTest::newRow("relative, looks like a URI") << u"file:data?x=1#y"_s << true;
#endif
}

void ConnectionTest::unusualDirectoryNames() {
    QFETCH(QString, directory);
    QFETCH(bool, relative);
    QTemporaryDir base;
    QVERIFY(base.isValid());
    const std::filesystem::path root(base.path().toStdU16String());
    const std::filesystem::path dir = root / std::filesystem::path(directory.toStdU16String());
    TimingRace race = testsupport::BasicRace(12, 2, "T", "U", "CODEX-1");
    const TimingFiles files = TimingFiles::Write(dir, race);

    // The working directory belongs to the whole process, and later tests would inherit a changed
    // one.
    const QString previous = QDir::currentPath();
    if (relative) {
        QVERIFY(QDir::setCurrent(base.path()));
    }
    const std::filesystem::path shown = relative ? std::filesystem::path(directory.toStdU16String()) : dir;
    timingdb::Reader db;
    // The outcomes are kept in variables and checked after the directory is restored. A QVERIFY
    // that failed at this point would leave the method and skip the restoring.
    const bool online = db.OpenOnlineDb(testsupport::PathUtf8(shown / "Online.scdb")).ok;
    const bool event = db.OpenEventDb(testsupport::PathUtf8(shown / "Event012")).ok;
    QDir::setCurrent(previous);
    QVERIFY(online);
    QVERIFY(event);
    QCOMPARE(db.GetOnlineParam(kTable, "HEAT").value, "2");
    QCOMPARE(db.GetEventParam(kTable, "CODEX").value, "CODEX-1");
    // No stray files next to the databases (a name misread as a URI would
    // open or create another file).
    int entries = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(root)) {
        ++entries;
    }
    // The race folder is the only entry that may be there. A name cut at '?' or '#' would leave a
    // second one beside it.
    QCOMPARE(entries, 1);
}

ORVANA_TEST_CLASS(ConnectionTest)
#include "tst_connection.moc"
