/*
 * Writes small timing databases, reads heats from them with GetResultList, and compares the ranked
 * result list and the finish rows as lines of text. A test fills a TimingRace, MakeRace turns it
 * into files with a reader, and Run does the read and renders both lists through Shown. The event
 * database has to be open before Run. Results come in pages of ten rows, a new category starts on
 * a new page, and blank rows fill the gaps. Finish rows answer the start numbers passed in the
 * field list, in the order asked.
 */
#include "testmain.h"
#include "timingdb_helpers.h"

#include <QObject>
#include <QTest>
#include <optional>

using namespace Qt::StringLiterals;
using testsupport::Competitor;
using testsupport::kAbsent;
using testsupport::Line;
using testsupport::MakeRace;
using testsupport::SqlValue;
using testsupport::TimeRecord;
using testsupport::TimingRace;
using Rows = std::vector<std::string>;
using File = testsupport::TimingFiles::File;

namespace {

// A blank row: a page filler, or a finish pair whose start number has no row.
const std::string kBlank = "blank";

// Surname first, then first name, as the reader joins them: racer 2 is stored as "Jan" and "R2"
// and shown as "R2 Jan". It has to stay in step with the names Racer stores.
std::string NameOf(int num) {
    return "R" + std::to_string(num) + " Jan";
}

// Category, club and nation are SqlValue so that a test can store NULL by passing nullptr or
// SqlValue(). The default club and nation are the ones Data writes into an expected line, so a
// racer with other values needs its line spelled out by hand.
Competitor Racer(int num, const SqlValue& category, const SqlValue& club = "SK",
                 const SqlValue& nation = "CZE") {
    // Competitor takes the club before the nation, while the lines built by Data have the nation
    // before the club.
    return {num, "Jan", "R" + std::to_string(num), category, club, nation};
}

// A data row of racer `num` with club "SK" and nation "CZE".
std::string Data(const std::string& rank, int num, const std::string& category, const std::string& firstHeat,
                 const std::string& secondHeat, const std::string& time, const std::string& diff) {
    // The order here is the column order of a shown row: rank, start number, name, category, first
    // heat, second heat, time, gap, nation, club. Two neighbours swapped would still compile,
    // since they are all strings.
    return Line(
        {rank, std::to_string(num), NameOf(num), category, firstHeat, secondHeat, time, diff, "CZE", "SK"});
}

// A finish pair whose start number has no row.
std::string Template(const std::string& number) {
    // The row keeps the start number it was asked for: Template("34") gives "blank 34", which
    // differs from a plain kBlank.
    return kBlank + " " + number;
}

// A value as Shown writes it: "&nbsp" in a table of cases stands for an absent value.
std::string Value(const QString& text) {
    // Only a text that is "&nbsp" as a whole is replaced. An empty text stays empty, which is a
    // different result from absent, and "DSQ/&nbsp" passes through unchanged.
    return text == u"&nbsp"_s ? std::string(kAbsent) : text.toStdString();
}

// Gives an absent value a text of its own, so tests can compare it with kAbsent without first
// asking whether there is a value.
std::string Text(const race::Value& value) {
    return testsupport::Shown(value);
}

// One read, kept both as records and as lines. The outcome is stored in ok rather than checked
// here, because some tests expect the read to fail and still look at the lists.
struct Lists {
    bool ok = false;
    race::ResultList records;
    Rows results; // the records as lines (testsupport::Shown)
    Rows finish;
};

// Reads into a new list on each call, so nothing of an earlier read can show up. The fields are a
// leading text followed by pairs of a start number and a second text; the default {"F"} has no
// pair and so asks for no finish row.
Lists Run(testsupport::RaceFiles& race, const std::string& heat, const Rows& fields = {"F"}) {
    Lists lists;
    lists.ok = race.db.GetResultList(heat, fields, lists.records).ok;
    lists.results = testsupport::Shown(lists.records.results);
    lists.finish = testsupport::Shown(lists.records.finishes);
    return lists;
}

// One category of first-heat finishers with the given times (thousandths),
// start numbers 1, 2, ...
TimingRace FirstHeat(const QList<int>& times, const std::string& category = "U12") {
    // The loop below dereferences heat1 unchecked, so it relies on BasicRace returning a race that
    // already has a first-heat list.
    TimingRace race = testsupport::BasicRace(1, 1);
    int num = 1;
    for (int time : times) {
        race.competitors.push_back(Racer(num, category));
        // The record and the competitor are matched by start number, so both use the same num. The
        // 0 after the time is the status of a run that counts; 1, 2 and 3 stand for DNS, DNF and
        // DSQ.
        race.heat1->push_back({num, time, 0, nullptr});
        ++num;
    }
    return race;
}

// "D" for a data row, "." for a blank one.
QString Layout(const std::vector<race::ResultRow>& rows) {
    // One character per row makes the pages visible: characters 0 to 9 are the first page, 10 to
    // 19 the second.
    QString layout;
    for (const race::ResultRow& row : rows) {
        layout += row.blank ? u'.' : u'D';
    }
    return layout;
}

} // namespace

// The finish rows and the ranked result list of a heat.
class ResultListTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void ranking_data();
    void ranking();
    void firstHeatRows();
    void categoryPaging_data();
    void categoryPaging();
    void firstHeatStatuses_data();
    void firstHeatStatuses();
    void secondHeat_data();
    void secondHeat();
    void secondHeatWithoutFirstHeatRecord();
    void finishRows();
    void finishRowsOfStatuses();
    void leaderMargin_data();
    void leaderMargin();
    void heatSelection_data();
    void heatSelection();
    void failureWhileReadingRows_data();
    void failureWhileReadingRows();
    void resultRowsKeepTheValuesAsRead();
    void keptListHoldsOnlyTheLatestRead();
};

// The times go in by start number, but ranks, shown times and gaps are given in list order,
// fastest first. All four lists of a case have the same length, because ranking() indexes them
// together.
void ResultListTest::ranking_data() {
    QTest::addColumn<QList<int>>("times");
    QTest::addColumn<QStringList>("ranks");
    QTest::addColumn<QStringList>("shownTimes");
    QTest::addColumn<QStringList>("diffs");
    // A rank is one more than the number of faster racers, so 52.00 behind two racers at 50.00 is
    // third. Both leaders equal the best time and therefore have no gap.
    QTest::newRow("tie shares a rank, next skips")
        << QList<int>{50000, 50000, 52000} << QStringList{u"1"_s, u"1"_s, u"3"_s}
        << QStringList{u"50.00"_s, u"50.00"_s, u"52.00"_s} << QStringList{u"&nbsp"_s, u"&nbsp"_s, u"+2.00"_s};
    QTest::newRow("two ties") << QList<int>{50000, 50000, 52000, 52000, 53000}
                              << QStringList{u"1"_s, u"1"_s, u"3"_s, u"3"_s, u"5"_s}
                              << QStringList{u"50.00"_s, u"50.00"_s, u"52.00"_s, u"52.00"_s, u"53.00"_s}
                              << QStringList{u"&nbsp"_s, u"&nbsp"_s, u"+2.00"_s, u"+2.00"_s, u"+3.00"_s};
    QTest::newRow("three share second place")
        << QList<int>{40000, 41000, 41000, 41000, 45000}
        << QStringList{u"1"_s, u"2"_s, u"2"_s, u"2"_s, u"5"_s}
        << QStringList{u"40.00"_s, u"41.00"_s, u"41.00"_s, u"41.00"_s, u"45.00"_s}
        << QStringList{u"&nbsp"_s, u"+1.00"_s, u"+1.00"_s, u"+1.00"_s, u"+5.00"_s};
    // 50001 and 50009 are both cut to 50.00 and share first place; 50010 gives 50.01, third, 0.01
    // behind. Rounding would turn 50009 into 50.01 and move the tie to the last two.
    QTest::newRow("thousandths are cut, not rounded")
        << QList<int>{50001, 50009, 50010} << QStringList{u"1"_s, u"1"_s, u"3"_s}
        << QStringList{u"50.00"_s, u"50.00"_s, u"50.01"_s} << QStringList{u"&nbsp"_s, u"&nbsp"_s, u"+0.01"_s};
    // The slower racer is stored first, so this also shows the sorting. The gap is 125000 - 59000
    // = 66000 thousandths, written in the same minute form as a time: +1:06.00.
    QTest::newRow("sorted by time, gap over a minute")
        << QList<int>{125000, 59000} << QStringList{u"1"_s, u"2"_s} << QStringList{u"59.00"_s, u"2:05.00"_s}
        << QStringList{u"&nbsp"_s, u"+1:06.00"_s};
}

void ResultListTest::ranking() {
    QFETCH(QList<int>, times);
    QFETCH(QStringList, ranks);
    QFETCH(QStringList, shownTimes);
    QFETCH(QStringList, diffs);
    auto race = MakeRace(FirstHeat(times));
    QVERIFY(race->db.EventDbOpen());
    const Lists lists = Run(*race, "1");
    QVERIFY(lists.ok);
    QCOMPARE(lists.results.size(), std::size_t(10));
    for (qsizetype i = 0; i < times.size(); ++i) {
        // Start numbers are left out of the comparison, since racers with equal times may come in
        // either order. In a first-heat list the heat time and the total are the same value.
        const race::ResultRow& row = lists.records.results[static_cast<std::size_t>(i)];
        QCOMPARE(Text(row.rank), Value(ranks[i]));
        QCOMPARE(Text(row.time), Value(shownTimes[i]));
        QCOMPARE(Text(row.firstHeat), Value(shownTimes[i]));
        QCOMPARE(Text(row.diff), Value(diffs[i]));
    }
    // With fewer than ten racers in a single category, the rest of the page must be blank rows.
    for (std::size_t i = static_cast<std::size_t>(times.size()); i < 10; ++i) {
        QCOMPARE(lists.results[i], kBlank);
    }
}

void ResultListTest::firstHeatRows() {
    TimingRace race = FirstHeat({50000, 52000, 50000});
    // Index 1 is the racer with start number 2. The NULL club must come out as absent, which is
    // the last "-" in the line expected below.
    race.competitors[1].club = nullptr;
    auto files = MakeRace(race);
    QVERIFY(files->db.EventDbOpen());
    const Lists lists = Run(*files, "1", {"F"});
    QVERIFY(lists.ok);
    QCOMPARE(lists.results.size(), std::size_t(10));
    // Bibs 1 and 3 share the time; their order between them is SQLite's.
    const Rows leaders{lists.results[0], lists.results[1]};
    QVERIFY(leaders == (Rows{Data("1", 1, "U12", "50.00", kAbsent, "50.00", kAbsent),
                             Data("1", 3, "U12", "50.00", kAbsent, "50.00", kAbsent)}) ||
            leaders == (Rows{Data("1", 3, "U12", "50.00", kAbsent, "50.00", kAbsent),
                             Data("1", 1, "U12", "50.00", kAbsent, "50.00", kAbsent)}));
    QCOMPARE(lists.results[2], "3 | 2 | R2 Jan | U12 | 52.00 | - | 52.00 | +2.00 | CZE | -");
    for (std::size_t i = 3; i < 10; ++i) {
        QCOMPARE(lists.results[i], kBlank);
    }
    // No start number was asked for, yet the finish list still has its full ten rows, all blank.
    QCOMPARE(lists.finish, Rows(10, kBlank));
}

// Each layout is a run of whole pages. Three racers in A and two in B give three data rows and
// seven blanks, then two data rows and eight blanks, twenty rows in all.
void ResultListTest::categoryPaging_data() {
    QTest::addColumn<QStringList>("categories");
    QTest::addColumn<QString>("layout");
    // A heat that can be read but has no racers still gives one page of ten blank rows.
    QTest::newRow("no rows") << QStringList{} << u".........."_s;
    QTest::newRow("three and two") << QStringList{u"A"_s, u"A"_s, u"A"_s, u"B"_s, u"B"_s}
                                   << u"DDD.......DD........"_s;
    // A category that fills its page exactly adds no blank rows, and no empty page follows it.
    QTest::newRow("exactly ten") << QStringList(10, u"A"_s) << u"DDDDDDDDDD"_s;
    QTest::newRow("ten and one") << (QStringList(10, u"A"_s) << u"B"_s) << u"DDDDDDDDDDD........."_s;
    // The eleventh A racer opens a second page, which is filled with nine blanks, so B starts at
    // index 20 and ends the list at 30 rows.
    QTest::newRow("eleven and ten") << (QStringList(11, u"A"_s) + QStringList(10, u"B"_s))
                                    << u"DDDDDDDDDDD.........DDDDDDDDDD"_s;
    QTest::newRow("one each") << QStringList{u"C"_s, u"A"_s, u"B"_s} << u"D.........D.........D........."_s;
    // A null QString becomes a NULL category. The two racers without one come first as a group of
    // their own, although the racer in A has the lowest start number and the best time.
    QTest::newRow("no category sorts first")
        << QStringList{u"A"_s, QString(), QString()} << u"DD........D........."_s;
}

void ResultListTest::categoryPaging() {
    QFETCH(QStringList, categories);
    QFETCH(QString, layout);
    TimingRace race = testsupport::BasicRace(1, 1);
    int num = 1;
    for (const QString& category : categories) {
        // The null check is needed because toStdString() turns a null QString into an empty text,
        // which would be stored as an empty category instead of NULL.
        race.competitors.push_back(
            Racer(num, category.isNull() ? SqlValue() : SqlValue(category.toStdString())));
        // Times rise with the start number (50100, 50200, ...), so there are no ties and the ranks
        // within a category run 1, 2, 3 without a gap.
        race.heat1->push_back({num, 50000 + num * 100, 0, nullptr});
        ++num;
    }
    auto files = MakeRace(race);
    QVERIFY(files->db.EventDbOpen());
    const Lists lists = Run(*files, "1");
    QVERIFY(lists.ok);
    QCOMPARE(Layout(lists.records.results), layout);
    // Ranks restart with every category; categories come in byte order.
    std::string previous;
    int expectedRank = 0;
    for (const race::ResultRow& row : lists.records.results) {
        if (row.blank) {
            continue;
        }
        const std::string category = Text(row.category);
        // A change of category starts again at 1; otherwise the rank goes up by one. For the first
        // data row previous is still empty, so it too gets 1. An absent category is shown as "-",
        // which sorts before the letters, so the order check below also holds for it.
        expectedRank = category == previous ? expectedRank + 1 : 1;
        QVERIFY(previous.empty() || category >= previous);
        previous = category;
        QCOMPARE(Text(row.rank), std::to_string(expectedRank));
    }
}

// Status and detail are SqlValue columns because the database may hold an integer, a text or NULL
// in them.
void ResultListTest::firstHeatStatuses_data() {
    QTest::addColumn<SqlValue>("status");
    QTest::addColumn<SqlValue>("detail");
    QTest::addColumn<QString>("text");
    QTest::newRow("did not start") << SqlValue(1) << SqlValue() << u"DNS"_s;
    QTest::newRow("did not finish") << SqlValue(2) << SqlValue() << u"DNF"_s;
    // Only a disqualification uses the detail, and an integer is written as text after the slash:
    // 12 gives DSQ/12.
    QTest::newRow("disqualified") << SqlValue(3) << SqlValue(12) << u"DSQ/12"_s;
    // A missing detail leaves the literal "&nbsp" after the slash. The text as a whole is present,
    // so it must not be turned into an absent value.
    QTest::newRow("disqualified, no detail") << SqlValue(3) << SqlValue() << u"DSQ/&nbsp"_s;
    // A status code without a text of its own gives an absent value, even when a detail is stored.
    QTest::newRow("unknown code") << SqlValue(4) << SqlValue("x") << u"&nbsp"_s;
    QTest::newRow("text code") << SqlValue("x") << SqlValue("x") << u"&nbsp"_s;
}

void ResultListTest::firstHeatStatuses() {
    QFETCH(SqlValue, status);
    QFETCH(SqlValue, detail);
    QFETCH(QString, text);
    TimingRace race = testsupport::BasicRace(1, 1);
    race.competitors = {Racer(1, "U12"), Racer(2, "U12"), Racer(3, "U12")};
    // The racer with the status has time 0 and the lowest start number, so a sort by time or by
    // number alone would put it first. It has to come after both finishers, who are themselves
    // stored slowest first.
    race.heat1 =
        std::vector<TimeRecord>{{1, 0, status, detail}, {2, 51000, 0, nullptr}, {3, 50000, 0, nullptr}};
    auto files = MakeRace(race);
    QVERIFY(files->db.EventDbOpen());
    const Lists lists = Run(*files, "1", {"F", "1", "x"});
    QVERIFY(lists.ok);
    const std::string shown = Value(text);
    // In the result list a status stands in both the heat column and the total, with no rank and
    // no gap.
    const std::string statusRow = Data(kAbsent, 1, "U12", shown, kAbsent, shown, kAbsent);
    QCOMPARE(lists.results.size(), std::size_t(10));
    QCOMPARE(lists.results[0], Data("1", 3, "U12", "50.00", kAbsent, "50.00", kAbsent));
    QCOMPARE(lists.results[1], Data("2", 2, "U12", "51.00", kAbsent, "51.00", "+1.00"));
    QCOMPARE(lists.results[2], statusRow);
    // The finish row of a competitor with a status shows the status as rank.
    QCOMPARE(lists.finish[0], Data(shown, 1, "U12", shown, kAbsent, shown, kAbsent));
}

// Each case has a single racer, so both records carry start number 1 and there is no gap to
// another racer.
void ResultListTest::secondHeat_data() {
    QTest::addColumn<TimeRecord>("first");
    QTest::addColumn<TimeRecord>("second");
    QTest::addColumn<QStringList>("expected"); // rank, first heat, second heat, time
    // The total is the sum of both runs: 45230 + 46000 = 91230 thousandths, which is 1:31.23.
    QTest::newRow("both heats") << TimeRecord{1, 45230, 0, nullptr} << TimeRecord{1, 46000, 0, nullptr}
                                << QStringList{u"1"_s, u"45.23"_s, u"46.00"_s, u"1:31.23"_s};
    QTest::newRow("did not finish the second heat")
        << TimeRecord{1, 45230, 0, nullptr} << TimeRecord{1, 0, 2, nullptr}
        << QStringList{u"&nbsp"_s, u"45.23"_s, u"DNF"_s, u"DNF"_s};
    QTest::newRow("disqualified in the second heat")
        << TimeRecord{1, 45230, 0, nullptr} << TimeRecord{1, 0, 3, "G7"}
        << QStringList{u"&nbsp"_s, u"45.23"_s, u"DSQ/G7"_s, u"DSQ/G7"_s};
    QTest::newRow("disqualified, detail to escape")
        << TimeRecord{1, 45230, 0, nullptr} << TimeRecord{1, 0, 3, "G\\7\""}
        << QStringList{u"&nbsp"_s, u"45.23"_s, u"DSQ/G\\7\""_s, u"DSQ/G\\7\""_s};
    // A second record with time 0 and status 0 gives an empty text, not an absent value. The
    // first-heat status decides the total.
    QTest::newRow("did not finish the first heat, empty second record")
        << TimeRecord{1, 0, 2, nullptr} << TimeRecord{1, 0, 0, nullptr}
        << QStringList{u"&nbsp"_s, u"DNF"_s, u""_s, u"DNF"_s};
    // A status in the first heat outweighs a valid second run: 47.00 is still shown in its own
    // column, but the total is DNS and there is no rank.
    QTest::newRow("did not start the first heat, second-heat time")
        << TimeRecord{1, 0, 1, nullptr} << TimeRecord{1, 47000, 0, nullptr}
        << QStringList{u"&nbsp"_s, u"DNS"_s, u"47.00"_s, u"DNS"_s};
    // NULL is not taken for 0. The stored 46000 is not shown, and the second heat, the total and
    // the rank are all absent.
    QTest::newRow("second-heat status NULL")
        << TimeRecord{1, 45230, 0, nullptr} << TimeRecord{1, 46000, nullptr, nullptr}
        << QStringList{u"&nbsp"_s, u"45.23"_s, u"&nbsp"_s, u"&nbsp"_s};
}

void ResultListTest::secondHeat() {
    QFETCH(TimeRecord, first);
    QFETCH(TimeRecord, second);
    QFETCH(QStringList, expected);
    TimingRace race = testsupport::BasicRace(1, 2);
    race.competitors = {Racer(1, "U12")};
    race.heat1 = std::vector<TimeRecord>{first};
    race.heat2 = std::vector<TimeRecord>{second};
    auto files = MakeRace(race);
    QVERIFY(files->db.EventDbOpen());
    const Lists lists = Run(*files, "2");
    QVERIFY(lists.ok);
    const std::string row = Data(Value(expected[0]), 1, "U12", Value(expected[1]), Value(expected[2]),
                                 Value(expected[3]), kAbsent);
    // One racer fills the first row; the other nine rows of the page must stay blank.
    Rows results(10, kBlank);
    results[0] = row;
    QCOMPARE(lists.results, results);
}

void ResultListTest::secondHeatWithoutFirstHeatRecord() {
    {
        TimingRace race = testsupport::BasicRace(1, 2);
        // Racer 2 has no club, so its lines are written out in full below instead of being built
        // by Data, which puts in "SK".
        race.competitors = {Racer(1, "A"), Racer(2, "A", nullptr), Racer(3, "A")};
        // Racer 3 has no record here although it has the fastest second run, so no total can be
        // formed for it.
        race.heat1 = std::vector<TimeRecord>{{1, 45000, 0, nullptr}, {2, 46000, 0, nullptr}};
        race.heat2 =
            std::vector<TimeRecord>{{1, 47000, 0, nullptr}, {2, 45500, 0, nullptr}, {3, 44000, 0, nullptr}};
        auto files = MakeRace(race);
        QVERIFY(files->db.EventDbOpen());
        // Racer 3 is asked for before racer 2, and the finish rows must keep that order rather
        // than the order of the ranking.
        const Lists lists = Run(*files, "2", {"F", "3", "x", "2", "y"});
        QVERIFY(lists.ok);
        Rows results(10, kBlank);
        // The ranking goes by total: 46.00 + 45.50 = 1:31.50 beats 45.00 + 47.00 = 1:32.00 by
        // 0.50, although racer 1 led after the first heat.
        results[0] = "1 | 2 | R2 Jan | A | 46.00 | 45.50 | 1:31.50 | - | CZE | -";
        results[1] = Data("2", 1, "A", "45.00", "47.00", "1:32.00", "+0.50");
        QCOMPARE(lists.results, results);
        // Without a first-heat record: no result row; the finish row shows the
        // second-heat time and no rank.
        QCOMPARE(lists.finish[0], Data(kAbsent, 3, "A", kAbsent, "44.00", "44.00", kAbsent));
        // The category leader without a club carries the margin to the next finisher.
        QCOMPARE(lists.finish[1],
                 "1 | 2 | R2 Jan | A | 46.00 | 45.50 | 1:31.50 | - | CZE | - | margin -0.50");
        QCOMPARE(Rows(lists.finish.begin() + 2, lists.finish.end()), Rows(8, kBlank));
    }
    {
        // A full page and a last row without a first-heat record: one more page
        // of placeholders.
        TimingRace race = testsupport::BasicRace(1, 2);
        // Ten racers with distinct first-heat times fill the first page of category A exactly, so
        // the blank rows expected below can only come from the racer in B.
        for (int num = 1; num <= 10; ++num) {
            race.competitors.push_back(Racer(num, "A"));
            race.heat1->push_back({num, 40000 + num * 100, 0, nullptr});
            race.heat2->push_back({num, 40000, 0, nullptr});
        }
        race.competitors.push_back(Racer(11, "B"));
        race.heat2->push_back({11, 40000, 0, nullptr});
        auto files = MakeRace(race);
        QVERIFY(files->db.EventDbOpen());
        const Lists lists = Run(*files, "2");
        QVERIFY(lists.ok);
        QCOMPARE(Layout(lists.records.results), QString(10, u'D') + QString(10, u'.'));
    }
}

void ResultListTest::finishRows() {
    TimingRace race = FirstHeat({50000, 51000, 52000, 53000});
    auto files = MakeRace(race);
    QVERIFY(files->db.EventDbOpen());

    // Start number 2 is asked for twice and 34 belongs to nobody. A repeated number is filled in
    // each of its rows, not just the first.
    const Lists lists = Run(*files, "1", {"F", "2", "x", "34", "y", "2", "z"});
    QVERIFY(lists.ok);
    Rows expected(10, kBlank);
    expected[0] = Data("2", 2, "U12", "51.00", kAbsent, "51.00", "+1.00");
    expected[1] = Template("34");
    expected[2] = expected[0];
    QCOMPARE(lists.finish, expected);

    // Pairs are counted as (fields - 1) / 2, at most ten.
    const std::vector<std::pair<Rows, int>> pairCounts{
        {{}, 0}, {{"F"}, 0}, {{"F", "3"}, 0}, {{"F", "3", "x"}, 1}, {{"F", "3", "x", "4"}, 1}};
    // The division drops a start number whose second text is missing: {"F", "3"} gives (2 - 1) / 2
    // = 0 pairs, and {"F", "3", "x", "4"} gives 3 / 2 = 1. Rows beyond the counted pairs are plain
    // blanks.
    for (const auto& [fields, pairs] : pairCounts) {
        const Lists counted = Run(*files, "1", fields);
        QCOMPARE(counted.finish.size(), std::size_t(10));
        for (std::size_t k = 0; k < 10; ++k) {
            QCOMPARE(counted.finish[k] == kBlank, k >= static_cast<std::size_t>(pairs));
        }
    }
    Rows twelve{"F"};
    for (int pair = 0; pair < 12; ++pair) {
        twelve.push_back(std::to_string(100 + pair));
        twelve.push_back("t");
    }
    // The number of pair k, counted from 0, is at index 2k + 1, so this is index 21. Racer 1 has a
    // time, so using the pair would produce a data row.
    twelve[2 * 10 + 1] = "1"; // the eleventh pair names a finisher: not used
    const Lists capped = Run(*files, "1", twelve);
    QCOMPARE(capped.finish.size(), std::size_t(10));
    for (std::size_t k = 0; k < 10; ++k) {
        QCOMPARE(capped.finish[k], Template(std::to_string(100 + k)));
    }
}

void ResultListTest::finishRowsOfStatuses() {
    TimingRace race = testsupport::BasicRace(1, 2);
    race.competitors = {Racer(1, "A"), Racer(2, "A"), Racer(3, "A")};
    race.heat1 = std::vector<TimeRecord>{{1, 45000, 0, nullptr}, {2, 46000, 0, nullptr}};
    // Racers 2 and 3 both fail to finish the second heat; the difference is that racer 3 has no
    // first-heat record. That alone decides whether the status is also shown as the rank.
    race.heat2 = std::vector<TimeRecord>{{1, 47000, 0, nullptr}, {2, 0, 2, nullptr}, {3, 0, 2, nullptr}};
    auto files = MakeRace(race);
    QVERIFY(files->db.EventDbOpen());
    const Lists lists = Run(*files, "2", {"F", "2", "x", "3", "y"});
    QVERIFY(lists.ok);
    // A second-heat status after a first-heat run: the status is the rank.
    QCOMPARE(lists.finish[0], Data("DNF", 2, "A", "46.00", "DNF", "DNF", kAbsent));
    // A second-heat status without a first-heat record: no rank at all.
    QCOMPARE(lists.finish[1], Data(kAbsent, 3, "A", kAbsent, "DNF", "DNF", kAbsent));
}

// The margin is the leader's time minus that of the next racer in the same category, so it is
// negative: 50000 - 50450 = -450 thousandths, shown as -0.45.
void ResultListTest::leaderMargin_data() {
    QTest::addColumn<QList<int>>("times");      // category A, racer 1 first
    QTest::addColumn<QList<int>>("otherTimes"); // category B
    QTest::addColumn<bool>("leaderHasClub");
    QTest::addColumn<QString>("margin"); // of the leader's finish row; "&nbsp": none
    QTest::newRow("slower runner-up") << QList<int>{50000, 50450} << QList<int>{} << false << u"-0.45"_s;
    QTest::newRow("runner-up a minute behind")
        << QList<int>{50000, 112340} << QList<int>{} << false << u"-1:02.34"_s;
    // The record carries the margin; the writer shows it only in place of an unknown club.
    QTest::newRow("leader with a club") << QList<int>{50000, 50450} << QList<int>{} << true << u"-0.45"_s;
    // Racers of category B do not count as runners-up, even when one of them is faster than the
    // leader of A.
    QTest::newRow("alone in the category")
        << QList<int>{50000} << QList<int>{49000, 51000} << false << u"&nbsp"_s;
    // A runner-up with an equal time gives no margin at all, neither a zero nor the distance to
    // the 51.00 in category B.
    QTest::newRow("runner-up with the same time")
        << QList<int>{50000, 50000} << QList<int>{50000, 51000} << false << u"&nbsp"_s;
}

void ResultListTest::leaderMargin() {
    QFETCH(QList<int>, times);
    QFETCH(QList<int>, otherTimes);
    QFETCH(bool, leaderHasClub);
    QFETCH(QString, margin);
    TimingRace race = testsupport::BasicRace(1, 1);
    int num = 1;
    for (int time : times) {
        // Only racer 1 can be without a club; the other racers in A have one, so the club checks
        // below concern the leader alone.
        race.competitors.push_back(Racer(num, "A", num == 1 && !leaderHasClub ? SqlValue() : SqlValue("SK")));
        race.heat1->push_back({num, time, 0, nullptr});
        ++num;
    }
    for (int time : otherTimes) {
        race.competitors.push_back(Racer(num, "B", SqlValue()));
        race.heat1->push_back({num, time, 0, nullptr});
        ++num;
    }
    auto files = MakeRace(race);
    QVERIFY(files->db.EventDbOpen());
    const Lists lists = Run(*files, "1", {"F", "1", "x"});
    QVERIFY(lists.ok);
    const race::ResultRow& leader = lists.records.finishes[0];
    QCOMPARE(Text(leader.leaderMargin), Value(margin));
    QCOMPARE(Text(leader.club), leaderHasClub ? "SK" : kAbsent);
    QCOMPARE(Text(leader.rank), "1");
    // The result row never carries the margin.
    for (const race::ResultRow& row : lists.records.results) {
        // Blank rows are skipped before the start number is compared. The loop looks for the racer
        // by number because a tied racer may take the first place in the list.
        if (!row.blank && row.startNumber == "1") {
            QCOMPARE(Text(row.leaderMargin), kAbsent);
            QCOMPARE(Text(row.club), leaderHasClub ? "SK" : kAbsent);
        }
    }
}

// The result column says whether the read reports success, the rows column whether it delivers
// anything. The two differ: heats 0, 3 and -2 are refused, while a text that is not a number
// succeeds with empty lists.
void ResultListTest::heatSelection_data() {
    QTest::addColumn<QString>("heat");
    QTest::addColumn<QString>("damage");
    QTest::addColumn<bool>("result");
    QTest::addColumn<bool>("rows");
    QTest::newRow("first heat") << u"1"_s << QString() << true << true;
    QTest::newRow("second heat") << u"2"_s << QString() << true << true;
    // The heat is compared as a number, so "02" selects the second heat.
    QTest::newRow("two with a leading zero") << u"02"_s << QString() << true << true;
    QTest::newRow("before the first online read") << u"0"_s << QString() << false << false;
    QTest::newRow("third heat") << u"3"_s << QString() << false << false;
    QTest::newRow("negative") << u"-2"_s << QString() << false << false;
    QTest::newRow("not a number") << u"abc"_s << QString() << true << false;
    QTest::newRow("empty") << QString() << QString() << true << false;
    // A missing table or column is not reported as a failure here: the read succeeds and both
    // lists stay empty.
    QTest::newRow("no second-heat table yet") << u"2"_s << u"DROP TABLE TTIMEINFOS_HEAT2"_s << true << false;
    QTest::newRow("no nation column")
        << u"1"_s << u"ALTER TABLE TCOMPETITORS DROP COLUMN C_NATION"_s << true << false;
    QTest::newRow("no competitors table") << u"2"_s << u"DROP TABLE TCOMPETITORS"_s << true << false;
}

void ResultListTest::heatSelection() {
    QFETCH(QString, heat);
    QFETCH(QString, damage);
    QFETCH(bool, result);
    QFETCH(bool, rows);
    TimingRace race = testsupport::BasicRace(1, 2);
    race.competitors = {Racer(1, "A")};
    race.heat1 = std::vector<TimeRecord>{{1, 45000, 0, nullptr}};
    race.heat2 = std::vector<TimeRecord>{{1, 46000, 0, nullptr}};
    auto files = MakeRace(race, false);
    if (!damage.isEmpty()) {
        // The statement has to run on the file that holds the table: competitors are in the event
        // database, heat times in the companion file.
        const File file = damage.contains(u"TCOMPETITORS"_s) ? File::Event : File::Companion;
        files->files.Execute(file, damage.toStdString());
    }
    // Opened only after the damage is done, so the reader meets the altered tables from its first
    // read.
    QVERIFY(files->OpenEvent());
    const Lists lists = Run(*files, heat.toStdString(), {"F", "1", "x"});
    QCOMPARE(lists.ok, result);
    // Without rows both lists are empty, not filled up with ten blanks as for a heat that has no
    // racers.
    QCOMPARE(lists.results.empty(), !rows);
    QCOMPARE(lists.finish.empty(), !rows);
    if (rows) {
        QCOMPARE(Text(lists.records.results[0].rank), "1");
        QCOMPARE(Text(lists.records.finishes[0].startNumber), "1");
    }
}

void ResultListTest::failureWhileReadingRows_data() {
    QTest::addColumn<QString>("heat");
    QTest::addColumn<int>("bad");      // the racer whose first-heat time is not an integer
    QTest::addColumn<int>("rowsKept"); // result rows appended before the failure
    QTest::newRow("first heat, within a category") << u"1"_s << 2 << 1;
    // Racer 3 is the first in category B. The two rows of A are kept, but the failure comes before
    // their page is filled up, so the list has two rows and not ten.
    QTest::newRow("first heat, at a new category") << u"1"_s << 3 << 2;
    // The second-heat list needs the first-heat time for the total, so a bad value there stops
    // this read as well.
    QTest::newRow("second heat, first-heat time") << u"2"_s << 2 << 1;
}

void ResultListTest::failureWhileReadingRows() {
    QFETCH(QString, heat);
    QFETCH(int, bad);
    QFETCH(int, rowsKept);
    TimingRace race = testsupport::BasicRace(1, 2);
    race.competitors = {Racer(1, "A"), Racer(2, "A"), Racer(3, "B"), Racer(4, "B")};
    for (int num = 1; num <= 4; ++num) {
        // The bad racer gets a real number such as 42000.5, and the others whole ones from 41000
        // to 44000. The order by time thus follows the start numbers, and the rows before the
        // failure are known.
        const SqlValue time = num == bad ? SqlValue(40000.5 + num * 1000) : SqlValue(40000 + num * 1000);
        race.heat1->push_back({num, time, 0, nullptr});
        race.heat2->push_back({num, 40000, 0, nullptr});
    }
    auto files = MakeRace(race);
    QVERIFY(files->db.EventDbOpen());
    const Lists lists = Run(*files, heat.toStdString(), {"F", "1", "x", "4", "y"});
    QVERIFY(lists.ok);
    // The read still reports success although it stopped part way, so the number of rows is what
    // shows the break.
    QCOMPARE(lists.results.size(), static_cast<std::size_t>(rowsKept));
    QCOMPARE(Text(lists.records.results[0].startNumber), "1");
    QCOMPARE(Text(lists.records.results[0].rank), "1");
    // The finish row of racer 1 was filled; racer 4 was never reached.
    QCOMPARE(lists.finish.size(), std::size_t(10));
    QCOMPARE(Text(lists.records.finishes[0].rank), "1");
    QCOMPARE(lists.finish[1], Template("4"));
    // The failed pass left no lock behind: the next call reads again.
    files->files.SetTime(1, bad, 40000 + bad * 1000);
    const Lists again = Run(*files, heat.toStdString());
    // With the value put right, the same reader gives both categories in full, two racers on each
    // page.
    QCOMPARE(Layout(again.records.results), u"DD........DD........"_s);
}

// The rows hold every value as the timing database has it, bytes that are
// not UTF-8 and characters the wire escapes included: the writer makes them
// valid and escapes them, once.
void ResultListTest::resultRowsKeepTheValuesAsRead() {
    {
        TimingRace race = testsupport::BasicRace(1, 1);
        // "\xE1" and "\xFF" on their own are not valid UTF-8, and tabs, quotes and backslashes
        // need escaping in many formats. The expected lines repeat them byte for byte, so any
        // conversion on the way would show.
        race.competitors = {
            {1, "Jan\t\"Honza\"", "Nov\xE1k\\", "U\"12", "Klub \xFF", "CZE"},
            {2, "Eva", "Malá", "U\"12", "SK", nullptr},
            {3, "Ota", "Dub", "U\"12", "SK", "C\"Z"},
        };
        // The last record has a text as its start number and no competitor with that number, which
        // gives a row without name, category, nation or club.
        race.heat1 = std::vector<TimeRecord>{{1, 50000, 0, nullptr},
                                             {2, 51000, 0, nullptr},
                                             {3, 0, 3, "A\"\xFF"},
                                             {"X\"1", 52000, 0, nullptr}};
        auto files = MakeRace(race);
        QVERIFY(files->db.EventDbOpen());
        const Lists lists = Run(*files, "1", {"F", "1", "x", "3", "y", "X\"1", "z"});
        QVERIFY(lists.ok);
        // Two pages: the start number without a competitor takes the first alone, and the three
        // racers of the shared category start the second at index 10.
        QCOMPARE(lists.results.size(), std::size_t(20));
        // A start number without a competitor: no category, which sorts first.
        const std::string unknown = "1 | X\"1 | - | - | 52.00 | - | 52.00 | - | - | -";
        QCOMPARE(lists.results[0], unknown);
        const std::string first =
            "1 | 1 | Nov\xE1k\\ Jan\t\"Honza\" | U\"12 | 50.00 | - | 50.00 | - | CZE | Klub \xFF";
        QCOMPARE(lists.results[10], first);
        // A NULL nation after one that was set is absent again.
        QCOMPARE(lists.results[11], "2 | 2 | Malá Eva | U\"12 | 51.00 | - | 51.00 | +1.00 | - | SK");
        // The line is kept without its rank, because the same racer has no rank in the result list
        // but shows the status as its rank in the finish row.
        const std::string disqualified =
            " | 3 | Dub Ota | U\"12 | DSQ/A\"\xFF | - | DSQ/A\"\xFF | - | C\"Z | SK";
        QCOMPARE(lists.results[12], "-" + disqualified);
        // The category's leader, 1.00 ahead (the writer shows it only where the club is not known).
        QCOMPARE(lists.finish[0], first + " | margin -1.00");
        // The finish row of a status shows the status as its rank.
        QCOMPARE(lists.finish[1], "DSQ/A\"\xFF" + disqualified);
        // Being alone in its category, the unknown start number leads it without a margin, so its
        // finish row equals its result row.
        QCOMPARE(lists.finish[2], unknown);
    }
    {
        // A generated race: each list is whole pages, a data row at the
        // start of every page that begins a category.
        auto files = MakeRace(testsupport::RandomRace(200, 7));
        QVERIFY(files->db.EventDbOpen());
        for (const std::string heat : {"1", "2"}) {
            const Lists lists = Run(*files, heat, {"F", "5", "x", "17", "y", "123", "z"});
            QVERIFY(lists.ok);
            // The lower bound is 160 rows for 200 racers, which keeps the page checks below from
            // passing on a nearly empty list.
            QVERIFY(lists.results.size() >= 200 * 8 / 10);
            QCOMPARE(lists.results.size() % 10, std::size_t(0));
            QCOMPARE(lists.finish.size(), std::size_t(10));
            // Unset until the first data row, so that row is also held to the rule that a category
            // begins at an index divisible by ten.
            std::optional<std::string> category;
            for (std::size_t i = 0; i < lists.records.results.size(); ++i) {
                const race::ResultRow& row = lists.records.results[i];
                if (row.blank) {
                    // A filler in the result list has no start number, unlike an unmatched finish
                    // row, which keeps the one it was asked for.
                    QVERIFY(!row.startNumber);
                    continue;
                }
                QVERIFY(row.startNumber);
                if (!category || Text(row.category) != *category) {
                    QCOMPARE(i % 10, std::size_t(0));
                    category = Text(row.category);
                }
            }
        }
    }
}

// The station keeps one list from finish to finish: each read leaves in it
// exactly what a read into a new list gives, whatever the list held before.
void ResultListTest::keptListHoldsOnlyTheLatestRead() {
    TimingRace race = testsupport::RandomRace(120, 3);
    // Category "A": the finish row of its leader carries the margin while
    // the leader's club is not known; the third's club is not known either.
    race.competitors.push_back(Racer(901, "A", SqlValue()));
    race.competitors.push_back(Racer(902, "A"));
    race.competitors.push_back(Racer(903, "A", SqlValue()));
    race.heat1->push_back({901, 40000, 0, nullptr});
    race.heat1->push_back({902, 41000, 0, nullptr});
    race.heat1->push_back({903, 42000, 0, nullptr});
    auto files = MakeRace(race);
    QVERIFY(files->db.EventDbOpen());
    struct Read {
        std::string heat;
        Rows fields;
    };
    // The order matters: each read meets what the one before left in the kept list, such as a
    // margin that must go, more rows than it needs, or an empty list to be filled again.
    const std::vector<Read> reads = {
        {"1", {"F", "901", "x", "5", "y"}}, // a leader's margin in the first finish row
        {"1", {"F", "903", "x"}},           // no margin there, and no club
        {"2", {"F", "17", "x"}},            // a shorter list
        {"1", {"F", "902", "x", "5", "y", "6", "z"}},
        {"x", {"F", "901", "x"}}, // no heat to read: an empty list
        {"1", {"F"}},
    };
    // Declared outside the loop so that its contents carry over from one read to the next; the
    // fresh list inside the loop is the reference.
    race::ResultList kept;
    for (const Read& read : reads) {
        const Lists fresh = Run(*files, read.heat, read.fields);
        QVERIFY(files->db.GetResultList(read.heat, read.fields, kept));
        QCOMPARE(testsupport::Shown(kept.results), fresh.results);
        QCOMPARE(testsupport::Shown(kept.finishes), fresh.finish);
    }
    // Shows that the reads above do contain what they are there for: 40.00 - 41.00 gives the
    // leader -1.00, and racer 903 has none. Without that, a stale margin could not be noticed.
    const race::ResultRow leader = Run(*files, "1", reads[0].fields).records.finishes[0];
    QCOMPARE(Text(leader.leaderMargin), "-1.00");
    QCOMPARE(Text(Run(*files, "1", reads[1].fields).records.finishes[0].leaderMargin), kAbsent);
    // A read that fails leaves the list as it was.
    const race::ResultList before = kept;
    // Heat 3 is refused, unlike heat "x", which succeeds and empties the list. After a refusal the
    // caller still has the rows of the last good read.
    QVERIFY(!files->db.GetResultList("3", {"F"}, kept));
    QCOMPARE(testsupport::Shown(kept.results), testsupport::Shown(before.results));
    QCOMPARE(testsupport::Shown(kept.finishes), testsupport::Shown(before.finishes));
}

ORVANA_TEST_CLASS(ResultListTest)
#include "tst_resultlist.moc"
