/*
 * Checks that looking a competitor up by heat and start number gives the right six texts, and that
 * a failed look-up is told apart from one that finds nobody. CourseRace supplies the stored race,
 * MakeRace turns it into files with a reader on them, and Lookup flattens the reader's answer into
 * a Course for comparison. The event database has to be open before a look-up can succeed. The
 * tests prefill the Course with known texts, so an output that was touched when it should not be
 * shows up.
 */
#include "testmain.h"
#include "timingdb_helpers.h"

#include <QObject>
#include <QTest>
#include <array>

using namespace Qt::StringLiterals;
using testsupport::MakeRace;
using testsupport::TimeRecord;
using testsupport::TimingRace;

namespace {

// last name, first name, category, club, nation, run time
using Course = std::vector<std::string>;

// Competitors are stored first name before last name, the reverse of Course. The gaps feed the
// table rows: 8 has no first name, club or first-heat record, while 9 has no nation, a NULL time
// and a byte that is not valid UTF-8.
TimingRace CourseRace() {
    TimingRace race = testsupport::BasicRace(1, 2);
    race.competitors = {
        {7, "Jan", "Novák", "U12 M", "SK Jičín", "CZE"},
        {8, nullptr, "Dvořák", "U14 M", nullptr, "SVK"},
        {9, "Eva", "Malá\xFF", "U12 Ž", "TJ Trutnov", nullptr},
        {12, "Ola", "Nordmann", "U14 M", "IL Tyrving", "NOR"},
    };
    race.heat1 =
        std::vector<TimeRecord>{{7, 45230, 0, nullptr}, {9, nullptr, 2, nullptr}, {12, 51000, 0, nullptr}};
    return race;
}

// Looks the start number up; `out` (last name, first name, category, club,
// nation, run time, "&nbsp" for an absent value) takes the competitor found
// and stays as it is when there is none or the look-up failed.
bool Lookup(timingdb::Reader& db, const std::string& heat, const std::string& number,
            race::ListColumns columns, Course& out) {
    // Guarantees six entries even when nothing is found; a vector that already has six keeps its
    // texts.
    out.resize(6);
    const auto found = db.GetCourseCompetitor(heat, number, columns);
    if (found && found.value) {
        const race::CourseCompetitor& c = *found.value;
        out = {c.lastName.value_or("&nbsp"), c.firstName.value_or("&nbsp"), c.category.value_or("&nbsp"),
               c.club.value_or("&nbsp"),     c.nation.value_or("&nbsp"),    c.runTime.value_or("&nbsp")};
    }
    // A number nobody has still gives true because the read itself worked, so a miss shows only in
    // the unchanged output.
    return found.ok;
}

} // namespace

// The course look-up of one competitor.
class CourseTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void courseCompetitor_data();
    void courseCompetitor();
    void courseCompetitorFailures();
    void courseStartNumberIsOnlyAValue_data();
    void courseStartNumberIsOnlyAValue();
};

void CourseTest::courseCompetitor_data() {
    QTest::addColumn<QString>("heat");
    QTest::addColumn<QString>("number");
    QTest::addColumn<bool>("nation"); // the operator's NAT/CLUB switches
    QTest::addColumn<bool>("club");
    QTest::addColumn<QStringList>("expected");
    const QString n = u"&nbsp"_s;
    QTest::newRow("first heat, all shown")
        << u"1"_s << u"7"_s << true << true
        << QStringList{u"Novák"_s, u"Jan"_s, u"U12 M"_s, u"SK Jičín"_s, u"CZE"_s, n};
    // The first-heat time comes back as the stored number in text form, 45230, not as formatted
    // seconds.
    QTest::newRow("second heat, first-heat time")
        << u"2"_s << u"7"_s << true << true
        << QStringList{u"Novák"_s, u"Jan"_s, u"U12 M"_s, u"SK Jičín"_s, u"CZE"_s, u"45230"_s};
    QTest::newRow("second heat, no first-heat record")
        << u"2"_s << u"8"_s << true << true << QStringList{u"Dvořák"_s, n, u"U14 M"_s, n, u"SVK"_s, n};
    // The invalid byte after the name is expected as a question mark, and a NULL time looks the
    // same as no record.
    QTest::newRow("second heat, first-heat time NULL")
        << u"2"_s << u"9"_s << true << true
        << QStringList{u"Malá?"_s, u"Eva"_s, u"U12 Ž"_s, u"TJ Trutnov"_s, n, n};
    QTest::newRow("switches off") << u"2"_s << u"7"_s << false << false
                                  << QStringList{u"Novák"_s, u"Jan"_s, u"U12 M"_s, n, n, u"45230"_s};
    QTest::newRow("nation only") << u"1"_s << u"12"_s << true << false
                                 << QStringList{u"Nordmann"_s, u"Ola"_s, u"U14 M"_s, n, u"NOR"_s, n};
    QTest::newRow("club only") << u"1"_s << u"12"_s << false << true
                               << QStringList{u"Nordmann"_s, u"Ola"_s, u"U14 M"_s, u"IL Tyrving"_s, n, n};
    // Number 7 has 45230 stored, yet the run time stays blank, just as for heat 1.
    QTest::newRow("heat 0 is the first heat")
        << u"0"_s << u"7"_s << true << true
        << QStringList{u"Novák"_s, u"Jan"_s, u"U12 M"_s, u"SK Jičín"_s, u"CZE"_s, n};
    QTest::newRow("unknown start number keeps the outputs")
        << u"2"_s << u"99"_s << true << true << QStringList{u"a"_s, u"b"_s, u"c"_s, u"d"_s, u"e"_s, u"f"_s};
}

void CourseTest::courseCompetitor() {
    QFETCH(QString, heat);
    QFETCH(QString, number);
    QFETCH(bool, nation);
    QFETCH(bool, club);
    QFETCH(QStringList, expected);
    auto files = MakeRace(CourseRace());
    QVERIFY(files->db.EventDbOpen());
    Course out{"a", "b", "c", "d", "e", "f"};
    // The switches go in as nation then club, while the result holds club at index 3 and nation at
    // index 4.
    QVERIFY(Lookup(files->db, heat.toStdString(), number.toStdString(), {nation, club}, out));
    Course wanted;
    for (const QString& value : expected) {
        wanted.push_back(value.toStdString());
    }
    QCOMPARE(out, wanted);
}

void CourseTest::courseCompetitorFailures() {
    auto files = MakeRace(CourseRace(), false);
    Course out{"a", "b", "c", "d", "e", "f"};
    const Course unchanged = out;
    // MakeRace was told not to open the event database, so this look-up has to fail.
    QVERIFY(!Lookup(files->db, "1", "7", {true, true}, out));
    QCOMPARE(out, unchanged);

    QVERIFY(files->OpenEvent());
    // A lenient number parser would take "1.0" as 1 and " 2" as 2; here both must fail.
    for (const std::string heat : {"", "x", "1.0", " 2"}) {
        QVERIFY(!Lookup(files->db, heat, "7", {true, true}, out));
        QCOMPARE(out, unchanged);
    }
    files->db.CloseEventDb();
    files->files.Execute(testsupport::TimingFiles::File::Companion, "DROP TABLE TTIMEINFOS_HEAT1");
    QVERIFY(files->OpenEvent());
    // Without the first-heat table the whole second-heat look-up fails, rather than giving the
    // names with a blank time.
    QVERIFY(!Lookup(files->db, "2", "7", {true, true}, out));
    QCOMPARE(out, unchanged);
    // The first heat does not need the time table.
    QVERIFY(Lookup(files->db, "1", "7", {true, true}, out));
    QCOMPARE(out[0], "Novák");
}

// Pasted into the SQL text, "12 OR 1=1" would match every row; compared as one value it equals no
// start number.
void CourseTest::courseStartNumberIsOnlyAValue_data() {
    QTest::addColumn<QString>("number");
    QTest::addColumn<bool>("found");
    QTest::newRow("plain") << u"12"_s << true;
    QTest::newRow("or true") << u"12 OR 1=1"_s << false;
    QTest::newRow("quote") << u"12\" OR \"1\"=\"1"_s << false;
    QTest::newRow("single quote") << u"12' OR '1'='1"_s << false;
    QTest::newRow("statement") << u"12; DROP TABLE TCOMPETITORS; --"_s << false;
    QTest::newRow("empty") << QString() << false;
}

void CourseTest::courseStartNumberIsOnlyAValue() {
    QFETCH(QString, number);
    QFETCH(bool, found);
    auto files = MakeRace(CourseRace());
    QVERIFY(files->db.EventDbOpen());
    Course out(6, "&nbsp");
    // True is expected for the odd numbers too: they find nobody, which leaves the prefilled text
    // in place, but the query must not break.
    QVERIFY(Lookup(files->db, "1", number.toStdString(), {true, true}, out));
    QCOMPARE(out[0], found ? "Nordmann" : "&nbsp");
    // Every competitor is still there.
    QVERIFY(Lookup(files->db, "1", "7", {true, true}, out));
    QCOMPARE(out[0], "Novák");
}

ORVANA_TEST_CLASS(CourseTest)
#include "tst_course.moc"
