#include "testmain.h"
#include "timingdb_helpers.h"

#include <QObject>
#include <QTest>
#include <nlohmann/json.hpp>

using namespace Qt::StringLiterals;
using testsupport::Competitor;
using testsupport::MakeRace;
using testsupport::Placeholder;
using testsupport::Row;
using testsupport::SqlValue;
using testsupport::TimeRecord;
using testsupport::TimingRace;
using Rows = std::vector<std::string>;
using File = testsupport::TimingFiles::File;

namespace {

const std::string kNbsp = "&nbsp";

std::string NameOf(int num) {
    return "R" + std::to_string(num) + " Jan";
}

Competitor Racer(int num, const SqlValue& category, const SqlValue& club = "SK",
                 const SqlValue& nation = "CZE") {
    return {num, "Jan", "R" + std::to_string(num), category, club, nation};
}

// A data row of racer `num` with club "SK" and nation "CZE" and both switches on.
std::string Data(const std::string& rank, int num, const std::string& category, const std::string& firstHeat,
                 const std::string& secondHeat, const std::string& time, const std::string& diff) {
    return Row({rank, std::to_string(num), NameOf(num), category, "CZE/SK", firstHeat, secondHeat, time, diff,
                "CZE", "SK"});
}

std::string Template(const std::string& number) {
    return Row({kNbsp, number, kNbsp, kNbsp, kNbsp, kNbsp, kNbsp, kNbsp, kNbsp, kNbsp});
}

std::string Entry(const std::string& row, std::size_t index) {
    return nlohmann::json::parse(row).at(index).get<std::string>();
}

struct Lists {
    bool ok = false;
    Rows results;
    Rows finish;
};

Lists Run(testsupport::RaceFiles& race, const std::string& heat, const Rows& fields = {"F"},
          const std::string& nat = "1", const std::string& club = "1") {
    Lists lists;
    race::ResultList list;
    lists.ok = race.db.GetResultList(heat, fields, list).ok;
    lists.results = testsupport::RowTexts(list.results, nat, club);
    lists.finish = testsupport::RowTexts(list.finishes, nat, club);
    return lists;
}

// One category of first-heat finishers with the given times (thousandths),
// start numbers 1, 2, ...
TimingRace FirstHeat(const QList<int>& times, const std::string& category = "U12") {
    TimingRace race = testsupport::BasicRace(1, 1);
    int num = 1;
    for (int time : times) {
        race.competitors.push_back(Racer(num, category));
        race.heat1->push_back({num, time, 0, nullptr});
        ++num;
    }
    return race;
}

// "D" for a data row, "." for a placeholder.
QString Layout(const Rows& rows) {
    QString layout;
    for (const std::string& row : rows) {
        layout += row == Placeholder() ? u'.' : u'D';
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
    void resultRowsAreValidText();
    void keptListHoldsOnlyTheLatestRead();
};

void ResultListTest::ranking_data() {
    QTest::addColumn<QList<int>>("times");
    QTest::addColumn<QStringList>("ranks");
    QTest::addColumn<QStringList>("shownTimes");
    QTest::addColumn<QStringList>("diffs");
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
    QTest::newRow("thousandths are cut, not rounded")
        << QList<int>{50001, 50009, 50010} << QStringList{u"1"_s, u"1"_s, u"3"_s}
        << QStringList{u"50.00"_s, u"50.00"_s, u"50.01"_s} << QStringList{u"&nbsp"_s, u"&nbsp"_s, u"+0.01"_s};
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
        const std::string& row = lists.results[static_cast<std::size_t>(i)];
        QCOMPARE(QString::fromStdString(Entry(row, 0)), ranks[i]);
        QCOMPARE(QString::fromStdString(Entry(row, 7)), shownTimes[i]);
        QCOMPARE(QString::fromStdString(Entry(row, 5)), shownTimes[i]);
        QCOMPARE(QString::fromStdString(Entry(row, 8)), diffs[i]);
    }
    for (std::size_t i = static_cast<std::size_t>(times.size()); i < 10; ++i) {
        QCOMPARE(lists.results[i], Placeholder());
    }
}

void ResultListTest::firstHeatRows() {
    TimingRace race = FirstHeat({50000, 52000, 50000});
    race.competitors[1].club = nullptr;
    auto files = MakeRace(race);
    QVERIFY(files->db.EventDbOpen());
    const Lists lists = Run(*files, "1", {"F"}, "1", "1");
    QVERIFY(lists.ok);
    QCOMPARE(lists.results.size(), std::size_t(10));
    // Bibs 1 and 3 share the time; their order between them is SQLite's.
    const Rows leaders{lists.results[0], lists.results[1]};
    QVERIFY(leaders == (Rows{Data("1", 1, "U12", "50.00", kNbsp, "50.00", kNbsp),
                             Data("1", 3, "U12", "50.00", kNbsp, "50.00", kNbsp)}) ||
            leaders == (Rows{Data("1", 3, "U12", "50.00", kNbsp, "50.00", kNbsp),
                             Data("1", 1, "U12", "50.00", kNbsp, "50.00", kNbsp)}));
    QCOMPARE(lists.results[2],
             R"(["3","2","R2 Jan","U12","CZE/&nbsp","52.00","&nbsp","52.00","+2.00","CZE","&nbsp"])");
    for (std::size_t i = 3; i < 10; ++i) {
        QCOMPARE(lists.results[i], Placeholder());
    }
    QCOMPARE(Placeholder(),
             R"(["&nbsp","&nbsp","&nbsp","&nbsp","&nbsp","&nbsp","&nbsp","&nbsp","&nbsp","&nbsp"])");
    QCOMPARE(lists.finish, Rows(10, Placeholder()));
}

void ResultListTest::categoryPaging_data() {
    QTest::addColumn<QStringList>("categories");
    QTest::addColumn<QString>("layout");
    QTest::newRow("no rows") << QStringList{} << u".........."_s;
    QTest::newRow("three and two") << QStringList{u"A"_s, u"A"_s, u"A"_s, u"B"_s, u"B"_s}
                                   << u"DDD.......DD........"_s;
    QTest::newRow("exactly ten") << QStringList(10, u"A"_s) << u"DDDDDDDDDD"_s;
    QTest::newRow("ten and one") << (QStringList(10, u"A"_s) << u"B"_s) << u"DDDDDDDDDDD........."_s;
    QTest::newRow("eleven and ten") << (QStringList(11, u"A"_s) + QStringList(10, u"B"_s))
                                    << u"DDDDDDDDDDD.........DDDDDDDDDD"_s;
    QTest::newRow("one each") << QStringList{u"C"_s, u"A"_s, u"B"_s} << u"D.........D.........D........."_s;
    QTest::newRow("no category sorts first")
        << QStringList{u"A"_s, QString(), QString()} << u"DD........D........."_s;
}

void ResultListTest::categoryPaging() {
    QFETCH(QStringList, categories);
    QFETCH(QString, layout);
    TimingRace race = testsupport::BasicRace(1, 1);
    int num = 1;
    for (const QString& category : categories) {
        race.competitors.push_back(
            Racer(num, category.isNull() ? SqlValue() : SqlValue(category.toStdString())));
        race.heat1->push_back({num, 50000 + num * 100, 0, nullptr});
        ++num;
    }
    auto files = MakeRace(race);
    QVERIFY(files->db.EventDbOpen());
    const Lists lists = Run(*files, "1");
    QVERIFY(lists.ok);
    QCOMPARE(Layout(lists.results), layout);
    // Ranks restart with every category; categories come in byte order.
    std::string previous;
    int expectedRank = 0;
    for (const std::string& row : lists.results) {
        if (row == Placeholder()) {
            continue;
        }
        const std::string category = Entry(row, 3);
        expectedRank = category == previous ? expectedRank + 1 : 1;
        QVERIFY(previous.empty() || category >= previous);
        previous = category;
        QCOMPARE(Entry(row, 0), std::to_string(expectedRank));
    }
}

void ResultListTest::firstHeatStatuses_data() {
    QTest::addColumn<SqlValue>("status");
    QTest::addColumn<SqlValue>("detail");
    QTest::addColumn<QString>("text");
    QTest::newRow("did not start") << SqlValue(1) << SqlValue() << u"DNS"_s;
    QTest::newRow("did not finish") << SqlValue(2) << SqlValue() << u"DNF"_s;
    QTest::newRow("disqualified") << SqlValue(3) << SqlValue(12) << u"DSQ/12"_s;
    QTest::newRow("disqualified, no detail") << SqlValue(3) << SqlValue() << u"DSQ/&nbsp"_s;
    QTest::newRow("unknown code") << SqlValue(4) << SqlValue("x") << u"&nbsp"_s;
    QTest::newRow("text code") << SqlValue("x") << SqlValue("x") << u"&nbsp"_s;
}

void ResultListTest::firstHeatStatuses() {
    QFETCH(SqlValue, status);
    QFETCH(SqlValue, detail);
    QFETCH(QString, text);
    TimingRace race = testsupport::BasicRace(1, 1);
    race.competitors = {Racer(1, "U12"), Racer(2, "U12"), Racer(3, "U12")};
    race.heat1 =
        std::vector<TimeRecord>{{1, 0, status, detail}, {2, 51000, 0, nullptr}, {3, 50000, 0, nullptr}};
    auto files = MakeRace(race);
    QVERIFY(files->db.EventDbOpen());
    const Lists lists = Run(*files, "1", {"F", "1", "x"});
    QVERIFY(lists.ok);
    const std::string shown = text.toStdString();
    const std::string statusRow = Data(kNbsp, 1, "U12", shown, kNbsp, shown, kNbsp);
    QCOMPARE(lists.results.size(), std::size_t(10));
    QCOMPARE(lists.results[0], Data("1", 3, "U12", "50.00", kNbsp, "50.00", kNbsp));
    QCOMPARE(lists.results[1], Data("2", 2, "U12", "51.00", kNbsp, "51.00", "+1.00"));
    QCOMPARE(lists.results[2], statusRow);
    // The finish row of a competitor with a status shows the status as rank.
    const bool statusCode = shown != kNbsp;
    QCOMPARE(lists.finish[0], Data(statusCode ? shown : kNbsp, 1, "U12", shown, kNbsp, shown, kNbsp));
}

void ResultListTest::secondHeat_data() {
    QTest::addColumn<TimeRecord>("first");
    QTest::addColumn<TimeRecord>("second");
    QTest::addColumn<QStringList>("expected"); // rank, first heat, second heat, time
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
    QTest::newRow("did not finish the first heat, empty second record")
        << TimeRecord{1, 0, 2, nullptr} << TimeRecord{1, 0, 0, nullptr}
        << QStringList{u"&nbsp"_s, u"DNF"_s, u""_s, u"DNF"_s};
    QTest::newRow("did not start the first heat, second-heat time")
        << TimeRecord{1, 0, 1, nullptr} << TimeRecord{1, 47000, 0, nullptr}
        << QStringList{u"&nbsp"_s, u"DNS"_s, u"47.00"_s, u"DNS"_s};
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
    const std::string row = Data(expected[0].toStdString(), 1, "U12", expected[1].toStdString(),
                                 expected[2].toStdString(), expected[3].toStdString(), kNbsp);
    Rows results(10, Placeholder());
    results[0] = row;
    QCOMPARE(lists.results, results);
}

void ResultListTest::secondHeatWithoutFirstHeatRecord() {
    {
        TimingRace race = testsupport::BasicRace(1, 2);
        race.competitors = {Racer(1, "A"), Racer(2, "A", nullptr), Racer(3, "A")};
        race.heat1 = std::vector<TimeRecord>{{1, 45000, 0, nullptr}, {2, 46000, 0, nullptr}};
        race.heat2 =
            std::vector<TimeRecord>{{1, 47000, 0, nullptr}, {2, 45500, 0, nullptr}, {3, 44000, 0, nullptr}};
        auto files = MakeRace(race);
        QVERIFY(files->db.EventDbOpen());
        const Lists lists = Run(*files, "2", {"F", "3", "x", "2", "y"});
        QVERIFY(lists.ok);
        Rows results(10, Placeholder());
        results[0] = R"(["1","2","R2 Jan","A","CZE/&nbsp","46.00","45.50","1:31.50","&nbsp","CZE","&nbsp"])";
        results[1] = Data("2", 1, "A", "45.00", "47.00", "1:32.00", "+0.50");
        QCOMPARE(lists.results, results);
        // Without a first-heat record: no result row; the finish row shows the
        // second-heat time and no rank.
        QCOMPARE(lists.finish[0], Data(kNbsp, 3, "A", kNbsp, "44.00", "44.00", kNbsp));
        // The category leader without a club shows the margin to the next finisher.
        QCOMPARE(lists.finish[1],
                 R"(["1","2","R2 Jan","A","CZE/&nbsp","46.00","45.50","1:31.50","&nbsp","CZE","-0.50"])");
        QCOMPARE(Rows(lists.finish.begin() + 2, lists.finish.end()), Rows(8, Placeholder()));
    }
    {
        // A full page and a last row without a first-heat record: one more page
        // of placeholders.
        TimingRace race = testsupport::BasicRace(1, 2);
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
        QCOMPARE(Layout(lists.results), QString(10, u'D') + QString(10, u'.'));
    }
}

void ResultListTest::finishRows() {
    TimingRace race = FirstHeat({50000, 51000, 52000, 53000});
    auto files = MakeRace(race);
    QVERIFY(files->db.EventDbOpen());

    const Lists lists = Run(*files, "1", {"F", "2", "x", "34", "y", "2", "z"});
    QVERIFY(lists.ok);
    Rows expected(10, Placeholder());
    expected[0] = Data("2", 2, "U12", "51.00", kNbsp, "51.00", "+1.00");
    expected[1] = Template("34");
    expected[2] = expected[0];
    QCOMPARE(lists.finish, expected);
    QCOMPARE(Template("34"),
             R"(["&nbsp","34","&nbsp","&nbsp","&nbsp","&nbsp","&nbsp","&nbsp","&nbsp","&nbsp"])");

    // Pairs are counted as (fields - 1) / 2, at most ten.
    const std::vector<std::pair<Rows, int>> pairCounts{
        {{}, 0}, {{"F"}, 0}, {{"F", "3"}, 0}, {{"F", "3", "x"}, 1}, {{"F", "3", "x", "4"}, 1}};
    for (const auto& [fields, pairs] : pairCounts) {
        const Lists counted = Run(*files, "1", fields);
        QCOMPARE(counted.finish.size(), std::size_t(10));
        for (std::size_t k = 0; k < 10; ++k) {
            QCOMPARE(counted.finish[k] == Placeholder(), k >= static_cast<std::size_t>(pairs));
        }
    }
    Rows twelve{"F"};
    for (int pair = 0; pair < 12; ++pair) {
        twelve.push_back(std::to_string(100 + pair));
        twelve.push_back("t");
    }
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
    race.heat2 = std::vector<TimeRecord>{{1, 47000, 0, nullptr}, {2, 0, 2, nullptr}, {3, 0, 2, nullptr}};
    auto files = MakeRace(race);
    QVERIFY(files->db.EventDbOpen());
    const Lists lists = Run(*files, "2", {"F", "2", "x", "3", "y"});
    QVERIFY(lists.ok);
    // A second-heat status after a first-heat run: the status is the rank.
    QCOMPARE(lists.finish[0], Data("DNF", 2, "A", "46.00", "DNF", "DNF", kNbsp));
    // A second-heat status without a first-heat record: no rank at all.
    QCOMPARE(lists.finish[1], Data(kNbsp, 3, "A", kNbsp, "DNF", "DNF", kNbsp));
}

void ResultListTest::leaderMargin_data() {
    QTest::addColumn<QList<int>>("times");      // category A, racer 1 first
    QTest::addColumn<QList<int>>("otherTimes"); // category B
    QTest::addColumn<bool>("leaderHasClub");
    QTest::addColumn<QString>("lastEntry");
    QTest::newRow("slower runner-up") << QList<int>{50000, 50450} << QList<int>{} << false << u"-0.45"_s;
    QTest::newRow("runner-up a minute behind")
        << QList<int>{50000, 112340} << QList<int>{} << false << u"-1:02.34"_s;
    QTest::newRow("leader with a club") << QList<int>{50000, 50450} << QList<int>{} << true << u"SK"_s;
    QTest::newRow("alone in the category")
        << QList<int>{50000} << QList<int>{49000, 51000} << false << u"&nbsp"_s;
    QTest::newRow("runner-up with the same time")
        << QList<int>{50000, 50000} << QList<int>{50000, 51000} << false << u"&nbsp"_s;
}

void ResultListTest::leaderMargin() {
    QFETCH(QList<int>, times);
    QFETCH(QList<int>, otherTimes);
    QFETCH(bool, leaderHasClub);
    QFETCH(QString, lastEntry);
    TimingRace race = testsupport::BasicRace(1, 1);
    int num = 1;
    for (int time : times) {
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
    QCOMPARE(QString::fromStdString(Entry(lists.finish[0], 10)), lastEntry);
    QCOMPARE(Entry(lists.finish[0], 0), "1");
    // The result row never carries the margin.
    for (const std::string& row : lists.results) {
        if (row != Placeholder() && Entry(row, 1) == "1") {
            QCOMPARE(Entry(row, 10), leaderHasClub ? "SK" : kNbsp);
        }
    }
}

void ResultListTest::heatSelection_data() {
    QTest::addColumn<QString>("heat");
    QTest::addColumn<QString>("damage");
    QTest::addColumn<bool>("result");
    QTest::addColumn<bool>("rows");
    QTest::newRow("first heat") << u"1"_s << QString() << true << true;
    QTest::newRow("second heat") << u"2"_s << QString() << true << true;
    QTest::newRow("two with a leading zero") << u"02"_s << QString() << true << true;
    QTest::newRow("before the first online read") << u"0"_s << QString() << false << false;
    QTest::newRow("third heat") << u"3"_s << QString() << false << false;
    QTest::newRow("negative") << u"-2"_s << QString() << false << false;
    QTest::newRow("not a number") << u"abc"_s << QString() << true << false;
    QTest::newRow("empty") << QString() << QString() << true << false;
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
        const File file = damage.contains(u"TCOMPETITORS"_s) ? File::Event : File::Companion;
        files->files.Execute(file, damage.toStdString());
    }
    QVERIFY(files->OpenEvent());
    const Lists lists = Run(*files, heat.toStdString(), {"F", "1", "x"});
    QCOMPARE(lists.ok, result);
    QCOMPARE(lists.results.empty(), !rows);
    QCOMPARE(lists.finish.empty(), !rows);
    if (rows) {
        QCOMPARE(Entry(lists.results[0], 0), "1");
        QCOMPARE(Entry(lists.finish[0], 1), "1");
    }
}

void ResultListTest::failureWhileReadingRows_data() {
    QTest::addColumn<QString>("heat");
    QTest::addColumn<int>("bad");      // the racer whose first-heat time is not an integer
    QTest::addColumn<int>("rowsKept"); // result rows appended before the failure
    QTest::newRow("first heat, within a category") << u"1"_s << 2 << 1;
    QTest::newRow("first heat, at a new category") << u"1"_s << 3 << 2;
    QTest::newRow("second heat, first-heat time") << u"2"_s << 2 << 1;
}

void ResultListTest::failureWhileReadingRows() {
    QFETCH(QString, heat);
    QFETCH(int, bad);
    QFETCH(int, rowsKept);
    TimingRace race = testsupport::BasicRace(1, 2);
    race.competitors = {Racer(1, "A"), Racer(2, "A"), Racer(3, "B"), Racer(4, "B")};
    for (int num = 1; num <= 4; ++num) {
        const SqlValue time = num == bad ? SqlValue(40000.5 + num * 1000) : SqlValue(40000 + num * 1000);
        race.heat1->push_back({num, time, 0, nullptr});
        race.heat2->push_back({num, 40000, 0, nullptr});
    }
    auto files = MakeRace(race);
    QVERIFY(files->db.EventDbOpen());
    const Lists lists = Run(*files, heat.toStdString(), {"F", "1", "x", "4", "y"});
    QVERIFY(lists.ok);
    QCOMPARE(lists.results.size(), static_cast<std::size_t>(rowsKept));
    QCOMPARE(Entry(lists.results[0], 1), "1");
    QCOMPARE(Entry(lists.results[0], 0), "1");
    // The finish row of racer 1 was filled; racer 4 was never reached.
    QCOMPARE(lists.finish.size(), std::size_t(10));
    QCOMPARE(Entry(lists.finish[0], 0), "1");
    QCOMPARE(lists.finish[1], Template("4"));
    // The failed pass left no lock behind: the next call reads again.
    files->files.SetTime(1, bad, 40000 + bad * 1000);
    const Lists again = Run(*files, heat.toStdString());
    QCOMPARE(Layout(again.results), u"DD........DD........"_s);
}

void ResultListTest::resultRowsAreValidText() {
    {
        TimingRace race = testsupport::BasicRace(1, 1);
        race.competitors = {
            {1, "Jan\t\"Honza\"", "Nov\xE1k\\", "U\"12", "Klub \xFF", "CZE"},
            {2, "Eva", "Malá", "U\"12", "SK", nullptr},
            {3, "Ota", "Dub", "U\"12", "SK", "C\"Z"},
        };
        race.heat1 = std::vector<TimeRecord>{{1, 50000, 0, nullptr},
                                             {2, 51000, 0, nullptr},
                                             {3, 0, 3, "A\"\xFF"},
                                             {"X\"1", 52000, 0, nullptr}};
        auto files = MakeRace(race);
        QVERIFY(files->db.EventDbOpen());
        const Lists lists = Run(*files, "1", {"F", "1", "x", "3", "y", "X\"1", "z"});
        QVERIFY(lists.ok);
        QCOMPARE(lists.results.size(), std::size_t(20));
        // A start number without a competitor: no category, which sorts first.
        const std::string unknown =
            R"(["1","X\"1","&nbsp","&nbsp","&nbsp","52.00","&nbsp","52.00","&nbsp","&nbsp","&nbsp"])";
        QCOMPARE(lists.results[0], unknown);
        const std::string first =
            R"(["1","1","Nov?k\\ Jan\t\"Honza\"","U\"12","CZE/Klub ?","50.00","&nbsp","50.00","&nbsp","CZE","Klub ?"])";
        QCOMPARE(lists.results[10], first);
        // A NULL nation after one that was set is the placeholder again.
        QCOMPARE(lists.results[11],
                 R"(["2","2","Malá Eva","U\"12","SK","51.00","&nbsp","51.00","+1.00","&nbsp","SK"])");
        const std::string disqualified =
            R"(["&nbsp","3","Dub Ota","U\"12","C\"Z/SK","DSQ/A\"?","&nbsp","DSQ/A\"?","&nbsp","C\"Z","SK"])";
        QCOMPARE(lists.results[12], disqualified);
        QCOMPARE(lists.finish[0], first);
        QCOMPARE(lists.finish[1], R"(["DSQ/A\"?")" + disqualified.substr(disqualified.find(',')));
        QCOMPARE(lists.finish[2], unknown);
        QVERIFY(testsupport::AllValidJsonArrays(lists.results));
        QVERIFY(testsupport::AllValidJsonArrays(lists.finish));
    }
    {
        // A generated race: every row is a JSON array of strings and each list
        // is whole pages.
        auto files = MakeRace(testsupport::RandomRace(200, 7));
        QVERIFY(files->db.EventDbOpen());
        for (const std::string heat : {"1", "2"}) {
            const Lists lists = Run(*files, heat, {"F", "5", "x", "17", "y", "123", "z"});
            QVERIFY(lists.ok);
            QVERIFY(lists.results.size() >= 200 * 8 / 10);
            QCOMPARE(lists.results.size() % 10, std::size_t(0));
            QCOMPARE(lists.finish.size(), std::size_t(10));
            QVERIFY(testsupport::AllValidJsonArrays(lists.results));
            QVERIFY(testsupport::AllValidJsonArrays(lists.finish));
            for (const std::string& row : lists.results) {
                const std::size_t size = nlohmann::json::parse(row).size();
                QVERIFY(size == 11 || row == Placeholder());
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
    const std::vector<Read> reads = {
        {"1", {"F", "901", "x", "5", "y"}}, // a leader's margin in the first finish row
        {"1", {"F", "903", "x"}},           // no margin there, and no club
        {"2", {"F", "17", "x"}},            // a shorter list
        {"1", {"F", "902", "x", "5", "y", "6", "z"}},
        {"x", {"F", "901", "x"}}, // no heat to read: an empty list
        {"1", {"F"}},
    };
    race::ResultList kept;
    for (const Read& read : reads) {
        const Lists fresh = Run(*files, read.heat, read.fields);
        QVERIFY(files->db.GetResultList(read.heat, read.fields, kept));
        QCOMPARE(testsupport::RowTexts(kept.results, "1", "1"), fresh.results);
        QCOMPARE(testsupport::RowTexts(kept.finishes, "1", "1"), fresh.finish);
    }
    QCOMPARE(Entry(Run(*files, "1", reads[0].fields).finish[0], 10), "-1.00");
    QCOMPARE(Entry(Run(*files, "1", reads[1].fields).finish[0], 10), kNbsp);
    // A read that fails leaves the list as it was.
    const race::ResultList before = kept;
    QVERIFY(!files->db.GetResultList("3", {"F"}, kept));
    QCOMPARE(testsupport::RowTexts(kept.results, "1", "1"), testsupport::RowTexts(before.results, "1", "1"));
}

ORVANA_TEST_CLASS(ResultListTest)
#include "tst_resultlist.moc"
