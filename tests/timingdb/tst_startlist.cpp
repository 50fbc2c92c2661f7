/*
 * Checks how GetStartListChanges tracks the update values of start-list tables and how
 * GetStartList reads the tables themselves. A test describes its race in a TimingRace, has
 * MakeRace build the database files from it, and opens the event database before the first read.
 * The change record is passed in and out: a refresh compares the rows with what the caller's
 * record already holds, so the follow-up tests carry one record through several refreshes and take
 * its marks away in between.
 */
#include "testmain.h"
#include "timingdb_helpers.h"

#include <QObject>
#include <QTest>

using namespace Qt::StringLiterals;
using testsupport::MakeRace;
using testsupport::SqlValue;
using testsupport::TimingRace;
using testsupport::UpdateValue;
using Rows = std::vector<std::string>;
using Record = race::StartListRecord;

namespace {

// The fields are set by position: table, update value, mark. Changed and Known differ in the mark
// alone, so an expected record reads as a list of what the refresh should have noticed.
race::StartListEntry Changed(const std::string& table, const std::string& value) {
    return {table, value, true};
}

race::StartListEntry Known(const std::string& table, const std::string& value) {
    return {table, value, false};
}

// The record as a line, for a failed comparison: "name=value" with "*" on a
// changed table.
QByteArray Shown(const Record& record) {
    QByteArray shown;
    for (const race::StartListEntry& entry : record) {
        // The blank goes before an entry except the first, as in "TSTARTLIST_HEAT1=17*
        // TSTARTLIST_HEAT2=5".
        shown += (shown.isEmpty() ? "" : " ") + QByteArray::fromStdString(entry.table) + '=' +
                 QByteArray::fromStdString(entry.updateValue) + (entry.changed ? "*" : "");
    }
    return shown;
}

// What publishing the start lists does after a refresh: it takes the marks away.
void TakeMarks(Record& record) {
    // The entries are changed in place and keep their values, which the next refresh needs for its
    // comparison.
    for (race::StartListEntry& entry : record) {
        entry.changed = false;
    }
}

} // namespace

// This is a macro because QVERIFY2 returns from the function it stands in; inside a helper it
// would leave only the helper and the test would run on. The arguments may be evaluated more than
// once. A Record with several entries needs parentheses around it, since braces do not keep the
// preprocessor from splitting at the commas.
#define COMPARE_RECORD(actual, expected)                                                                     \
    QVERIFY2((actual) == (expected),                                                                         \
             ("the record is " + Shown(actual) + ", expected " + Shown(expected)).constData())

namespace {

TimingRace StartListRace() {
    TimingRace race = testsupport::BasicRace(1, 1);
    // The fields are start number, first name, last name, category, club and nation, with nullptr
    // stored as NULL. Number 23 is left out on purpose of the lists below: it starts in the first
    // heat but has no competitor here.
    race.competitors = {
        {7, "Jan", "Novák", "U12 M", "SK Jičín", "CZE"},
        {8, nullptr, "Dvořák", "U12 M", "TJ Trutnov", "SVK"},
        {9, "Eva", "Malá", nullptr, nullptr, nullptr},
    };
    // Each pair is a start position and a start number. The first list is stored out of order so
    // that the expected rows show the sorting, and the second is a table without rows, unlike a
    // table that does not exist.
    race.startLists = {
        {"TSTARTLIST_HEAT1", {{3, 9}, {1, 7}, {2, 23}, {4, 8}}},
        {"TSTARTLIST_HEAT2", {}},
    };
    return race;
}

} // namespace

// The start-list change record and the start lists.
class StartListTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void startListChangesFirstRefresh();
    void startListChangesFollowUpdates();
    void startListChangesFirstEntryOfAName();
    void startListChangesEmptyUpdateValue();
    void startListChangesKeepNamesAndValuesWhole();
    void startListChangesFailures();
    void startListNationAndClub_data();
    void startListNationAndClub();
    void startListRows();
    void startListValidText();
    void startListTableNames();
};

void StartListTest::startListChangesFirstRefresh() {
    TimingRace race = testsupport::BasicRace(1, 1);
    // Of these four rows two reach the record: the table of another kind and the row with a NULL
    // name are passed over, while the lower-case name counts as a start list. The number 17 comes
    // back as the text "17".
    race.updateValues = std::vector<UpdateValue>{
        {"TTIMEINFOS_HEAT1", 40}, {"TSTARTLIST_HEAT1", 17}, {nullptr, 3}, {"tstartlist_heat2", "a"}};
    auto files = MakeRace(race);
    QVERIFY(files->db.EventDbOpen());
    // An empty record knows no table, so whatever the first refresh finds is marked as changed.
    Record state;
    QVERIFY(files->db.GetStartListChanges(state));
    COMPARE_RECORD(state, (Record{Changed("TSTARTLIST_HEAT1", "17"), Changed("tstartlist_heat2", "a")}));
}

void StartListTest::startListChangesFollowUpdates() {
    TimingRace race = testsupport::BasicRace(1, 1);
    race.updateValues =
        std::vector<UpdateValue>{{"TSTARTLIST_HEAT1", 17}, {"TSTARTLIST_HEAT2", 5}, {"TSTARTLIST_HEAT3", 9}};
    auto files = MakeRace(race);
    QVERIFY(files->db.EventDbOpen());
    Record state;
    QVERIFY(files->db.GetStartListChanges(state));
    // Without this step the marks of the first refresh would still be there and the next
    // comparison would fail, because a refresh does not clear them itself.
    TakeMarks(state);

    // Nothing changed: nothing marked.
    QVERIFY(files->db.GetStartListChanges(state));
    COMPARE_RECORD(state, (Record{Known("TSTARTLIST_HEAT1", "17"), Known("TSTARTLIST_HEAT2", "5"),
                                  Known("TSTARTLIST_HEAT3", "9")}));

    // One value changed: its entry, in place, carries the new value and the mark.
    files->files.SetUpdateValue("TSTARTLIST_HEAT2", 18);
    QVERIFY(files->db.GetStartListChanges(state));
    COMPARE_RECORD(state, (Record{Known("TSTARTLIST_HEAT1", "17"), Changed("TSTARTLIST_HEAT2", "18"),
                                  Known("TSTARTLIST_HEAT3", "9")}));

    // A mark not taken away stays.
    QVERIFY(files->db.GetStartListChanges(state));
    COMPARE_RECORD(state, (Record{Known("TSTARTLIST_HEAT1", "17"), Changed("TSTARTLIST_HEAT2", "18"),
                                  Known("TSTARTLIST_HEAT3", "9")}));
    TakeMarks(state);

    // Names are matched regardless of letter case.
    state[0].table = "tstartlist_heat1";
    QVERIFY(files->db.GetStartListChanges(state));
    // The entry keeps the spelling it had in the record, although the database holds the name in
    // capitals, and the difference in case alone sets no mark.
    COMPARE_RECORD(state, (Record{Known("tstartlist_heat1", "17"), Known("TSTARTLIST_HEAT2", "18"),
                                  Known("TSTARTLIST_HEAT3", "9")}));

    // A table that is gone leaves the record, which follows the rows as read.
    files->files.RemoveUpdateValue("TSTARTLIST_HEAT1");
    files->files.SetUpdateValue("TSTARTLIST_HEAT3", 10);
    // One refresh covers three cases: the first table has no row any more and drops out, the
    // second still has 18 and stays unmarked, and the third goes from 9 to 10 and is marked.
    QVERIFY(files->db.GetStartListChanges(state));
    COMPARE_RECORD(state, (Record{Known("TSTARTLIST_HEAT2", "18"), Changed("TSTARTLIST_HEAT3", "10")}));
}

void StartListTest::startListChangesFirstEntryOfAName() {
    // Two entries of one name (letter case aside): a row compares with and
    // replaces the first of them only, and the record keeps both.
    TimingRace race = testsupport::BasicRace(1, 1);
    race.updateValues = std::vector<UpdateValue>{{"TSTARTLIST_HEAT1", 2}, {"TSTARTLIST_HEAT1", 5}};
    auto files = MakeRace(race);
    QVERIFY(files->db.EventDbOpen());
    Record state{Known("TSTARTLIST_HEAT1", "1"), Known("tstartlist_heat1", "2")};
    QVERIFY(files->db.GetStartListChanges(state));
    // The row with 2 differs from the first entry's 1 and replaces it, then the row with 5
    // replaces that. The second entry already holds 2 but is not consulted, so it stays as it was.
    COMPARE_RECORD(state, (Record{Changed("TSTARTLIST_HEAT1", "5"), Known("tstartlist_heat1", "2")}));
}

void StartListTest::startListChangesEmptyUpdateValue() {
    TimingRace race = testsupport::BasicRace(1, 1);
    race.updateValues = std::vector<UpdateValue>{{"TSTARTLIST_HEAT1", ""}, {"TSTARTLIST_HEAT2", 2}};
    auto files = MakeRace(race);
    QVERIFY(files->db.EventDbOpen());
    Record state;
    for (int refresh = 0; refresh < 3; ++refresh) {
        QVERIFY(files->db.GetStartListChanges(state));
        // The first table is marked in all three rounds although its value stays the same and the
        // mark is taken away each time. The second behaves normally: it is marked in round 0 and
        // known afterwards.
        COMPARE_RECORD(state,
                       (Record{Changed("TSTARTLIST_HEAT1", ""), {"TSTARTLIST_HEAT2", "2", refresh == 0}}));
        TakeMarks(state);
    }
}

// A table's name and value are what the timing database says, whatever
// they hold: a name with "=" and a value with "NEW" are no marks.
void StartListTest::startListChangesKeepNamesAndValuesWhole() {
    TimingRace race = testsupport::BasicRace(1, 1);
    race.updateValues = std::vector<UpdateValue>{{"TSTARTLIST_HEAT=1", "NEW"}, {"TSTARTLIST_HEAT2", "NEW7"}};
    auto files = MakeRace(race);
    QVERIFY(files->db.EventDbOpen());
    Record state;
    QVERIFY(files->db.GetStartListChanges(state));
    COMPARE_RECORD(state, (Record{Changed("TSTARTLIST_HEAT=1", "NEW"), Changed("TSTARTLIST_HEAT2", "NEW7")}));
    TakeMarks(state);
    // The second refresh shows that the stored text equals the text read: had "NEW" been cut from
    // "NEW7" or the name split at "=", the comparison would find a difference and set the mark
    // again.
    QVERIFY(files->db.GetStartListChanges(state));
    COMPARE_RECORD(state, (Record{Known("TSTARTLIST_HEAT=1", "NEW"), Known("TSTARTLIST_HEAT2", "NEW7")}));
}

void StartListTest::startListChangesFailures() {
    {
        TimingRace race = testsupport::BasicRace(1, 1);
        // Resetting the optional leaves the race without a table of update values, which is a
        // different case from a table with no rows.
        race.updateValues.reset();
        auto files = MakeRace(race);
        QVERIFY(files->db.EventDbOpen());
        Record state{Known("TSTARTLIST_HEAT1", "1")};
        const orvana::Status changes = files->db.GetStartListChanges(state);
        QVERIFY(!changes);
        // When the table cannot be read, the caller's record stays exactly as it was passed in, so
        // the next successful refresh can still compare with it.
        COMPARE_RECORD(state, Record{Known("TSTARTLIST_HEAT1", "1")});
        QCOMPARE(changes.reason, "Event001Ex.scdb: no such table: SQLiteEx.TUPDATEVALUES");
    }
    {
        // A NULL update value ends the scan; what was seen before it stays and
        // the record is not rebuilt.
        TimingRace race = testsupport::BasicRace(1, 1);
        race.updateValues = std::vector<UpdateValue>{
            {"TSTARTLIST_HEAT1", 3}, {"TSTARTLIST_HEAT2", nullptr}, {"TSTARTLIST_HEAT3", 4}};
        auto files = MakeRace(race);
        QVERIFY(files->db.EventDbOpen());
        Record state{Known("TSTARTLIST_HEAT9", "1")};
        const orvana::Status changes = files->db.GetStartListChanges(state);
        // The status counts as success although it carries a reason, so a caller that looks only
        // at the result misses that the scan ended early.
        QVERIFY(changes);
        // The row with 3 was added before the NULL was met. The entry for the ninth heat stays
        // although it has no row, because dropping such entries is part of the rebuild, and the
        // row with 4 is not reached.
        COMPARE_RECORD(state, (Record{Known("TSTARTLIST_HEAT9", "1"), Changed("TSTARTLIST_HEAT1", "3")}));
        QCOMPARE(changes.reason, "Event001Ex.scdb: update value is NULL");
    }
    {
        // Names and values handed out are valid UTF-8.
        TimingRace race = testsupport::BasicRace(1, 1);
        race.updateValues = std::vector<UpdateValue>{{"TSTARTLIST_HEAT1", "v\xFF"}};
        auto files = MakeRace(race);
        QVERIFY(files->db.EventDbOpen());
        Record state;
        QVERIFY(files->db.GetStartListChanges(state));
        COMPARE_RECORD(state, Record{Changed("TSTARTLIST_HEAT1", "v?")});
        TakeMarks(state);
        // The value is compared in its cleaned form: "v?" in the record equals "v?" from the row.
        // Comparing the raw byte instead would mark the table on each refresh.
        QVERIFY(files->db.GetStartListChanges(state));
        COMPARE_RECORD(state, Record{Known("TSTARTLIST_HEAT1", "v?")});
    }
}

// The nation and the club come as read, whatever the operator's NAT/CLUB
// switches say: the writer makes the NAT/CLUB column of them.
void StartListTest::startListNationAndClub_data() {
    QTest::addColumn<SqlValue>("nation");
    QTest::addColumn<SqlValue>("club");
    QTest::addColumn<QString>("row");
    QTest::newRow("both") << SqlValue("CZE") << SqlValue("SK") << u"1 | 23 | Novák Jan | U12 | CZE | SK"_s;
    // A default SqlValue is NULL here and shows as "-" in the row, so a missing nation or club
    // does not move the other into its place.
    QTest::newRow("no nation") << SqlValue() << SqlValue("SK") << u"1 | 23 | Novák Jan | U12 | - | SK"_s;
    QTest::newRow("no club") << SqlValue("CZE") << SqlValue() << u"1 | 23 | Novák Jan | U12 | CZE | -"_s;
    QTest::newRow("neither") << SqlValue() << SqlValue() << u"1 | 23 | Novák Jan | U12 | - | -"_s;
}

void StartListTest::startListNationAndClub() {
    QFETCH(SqlValue, nation);
    QFETCH(SqlValue, club);
    QFETCH(QString, row);
    TimingRace race = testsupport::BasicRace(1, 1);
    // The competitor takes the club before the nation, while the expected row shows the nation
    // before the club.
    race.competitors = {{23, "Jan", "Novák", "U12", club, nation}};
    race.startLists = {{"TSTARTLIST_HEAT1", {{1, 23}}}};
    auto files = MakeRace(race);
    QVERIFY(files->db.EventDbOpen());
    const auto records = files->db.GetStartList("TSTARTLIST_HEAT1");
    QVERIFY(records);
    QCOMPARE(testsupport::Shown(records.value), Rows{row.toStdString()});
}

void StartListTest::startListRows() {
    auto files = MakeRace(StartListRace());
    QVERIFY(files->db.EventDbOpen());
    const auto records = files->db.GetStartList("TSTARTLIST_HEAT1");
    QVERIFY(records);
    // An empty reason is checked as well as the result, because a status can be true and still
    // carry a reason.
    QVERIFY(records.reason.empty());
    // The rows come by start position, 1 to 4, although they were stored as 3, 1, 2, 4. A start
    // number without a competitor keeps its row and has no values in the other columns.
    QCOMPARE(testsupport::Shown(records.value), (Rows{
                                                    "1 | 7 | Novák Jan | U12 M | CZE | SK Jičín",
                                                    // No competitor with that start number.
                                                    "2 | 23 | - | - | - | -",
                                                    "3 | 9 | Malá Eva | - | - | -",
                                                    // A NULL first name makes the whole name NULL.
                                                    "4 | 8 | - | U12 M | SVK | TJ Trutnov",
                                                }));

    // A heat without starters succeeds with no rows, whereas a missing table fails and names both
    // database files in its reason.
    const auto empty = files->db.GetStartList("TSTARTLIST_HEAT2");
    QVERIFY(empty);
    QVERIFY(empty.value.empty());
    const auto missing = files->db.GetStartList("TSTARTLIST_HEAT3");
    QVERIFY(!missing);
    QVERIFY(missing.value.empty());
    QCOMPARE(missing.reason, "Event001.scdb, Event001Ex.scdb: no such table: SQLiteEx.TSTARTLIST_HEAT3");
    // Reading an existing table again shows that the failure before it leaves the connection
    // usable and its reason does not carry over.
    const auto again = files->db.GetStartList("TSTARTLIST_HEAT2");
    QVERIFY(again);
    QVERIFY(again.reason.empty());
}

// Names and values come as valid UTF-8 (a broken byte is "?"), every other
// character as stored; the writer escapes them.
void StartListTest::startListValidText() {
    TimingRace race = testsupport::BasicRace(1, 1);
    // The byte E9 would begin a longer UTF-8 sequence, but the string ends there, so that one byte
    // is replaced. The tab, the line ends and the other control characters are valid UTF-8 and
    // must come through unchanged.
    race.competitors = {{5, "A\tB\x01\n", "O\"Neil\\", "U\x1F", "Klub \xE9", "CZ\r"}};
    race.startLists = {{"TSTARTLIST_HEAT1", {{1, 5}}}};
    auto files = MakeRace(race);
    QVERIFY(files->db.EventDbOpen());
    const auto records = files->db.GetStartList("TSTARTLIST_HEAT1");
    QVERIFY(records);
    QCOMPARE(records.value.size(), std::size_t(1));
    const race::StartListRow& row = records.value[0];
    // The name is the last name, a blank and the first name, with the quote and the backslash
    // still unescaped.
    QCOMPARE(row.name, race::Value("O\"Neil\\ A\tB\x01\n"));
    QCOMPARE(row.category, race::Value("U\x1F"));
    QCOMPARE(row.club, race::Value("Klub ?"));
    QCOMPARE(row.nation, race::Value("CZ\r"));
}

void StartListTest::startListTableNames() {
    TimingRace race = testsupport::BasicRace(1, 1);
    race.competitors = {{1, "Jan", "Novák", "U12", "SK", "CZE"}, {2, "Eva", "Malá", "U12", "SK", "CZE"}};
    const std::string quoteName = "TSTARTLIST_HEAT\"2";
    // Put between quotes as it stands, this name would end the identifier after the 3 and begin a
    // second statement. The test expects the whole string to be taken as the name of one table,
    // with its inner quote doubled by whoever builds the SQL text.
    const std::string sqlName = "TSTARTLIST_HEAT3\" AS SL; DROP TABLE TCOMPETITORS; --";
    race.startLists = {{quoteName, {{1, 2}}}, {sqlName, {{1, 1}}}};
    race.updateValues = std::vector<UpdateValue>{{quoteName, 1}, {sqlName, 1}};
    auto files = MakeRace(race);
    QVERIFY(files->db.EventDbOpen());
    Record state;
    QVERIFY(files->db.GetStartListChanges(state));
    COMPARE_RECORD(state, (Record{Changed(quoteName, "1"), Changed(sqlName, "1")}));
    auto records = files->db.GetStartList(quoteName);
    QVERIFY(records);
    const auto more = files->db.GetStartList(sqlName);
    QVERIFY(more);
    // The rows of both tables are joined so that one comparison covers them; each table holds a
    // different competitor, which shows that the right one was read.
    records.value.insert(records.value.end(), more.value.begin(), more.value.end());
    QCOMPARE(testsupport::Shown(records.value),
             (Rows{"1 | 2 | Malá Eva | U12 | CZE | SK", "1 | 1 | Novák Jan | U12 | CZE | SK"}));
}

ORVANA_TEST_CLASS(StartListTest)
#include "tst_startlist.moc"
