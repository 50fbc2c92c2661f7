// The wire form and every document, byte for byte.

#include "publish/documents.h"
#include "publish/wire.h"
#include "testmain.h"
#include "testpaths.h"

#include <QByteArray>
#include <QByteArrayList>
#include <QObject>
#include <QTest>
#include <map>

using namespace Qt::StringLiterals;
using testsupport::Bytes;
using testsupport::Std;
using Json = nlohmann::ordered_json;

namespace {

// The wire form of an optional document; "-" when there is none.
QByteArray WireOf(const std::optional<Json>& document) {
    return document ? Bytes(publish::WriteWire(*document)) : "-"_ba;
}

// The wire form of a row of thirteen placeholders.
QByteArray EmptyCourseRow() {
    QByteArrayList values;
    for (std::size_t i = 0; i < publish::kCourseColumns; ++i) {
        values << "\"&nbsp\""_ba;
    }
    return '[' + values.join(", ") + ']';
}

// The timing database as the course lookup sees it.
struct CourseFixture {
    std::map<std::string, publish::CourseCompetitor> competitors;
    int lookups = 0;

    CourseFixture() {
        competitors["7"] = {"Novák", "Jan", "M21", "SK Praha", "CZE", "&nbsp"};
        competitors["8"] = {"Svobodová", "&nbsp", "Ž21", "&nbsp", "SVK", "400"};
        competitors["21"] = {"Dvořák", "Petr", "M35", "TJ Brno", "CZE", "4:00"};
        competitors["22"] = {"Černá", "Eva", "Ž35", "&nbsp", "CZE", "400"};
        competitors["23"] = {"Malý", "Ota", "M50", "&nbsp", "AUT", "1000"};
        competitors["24"] = {"Velký", "Ivo", "M50", "&nbsp", "AUT", "-9223372036854775808"};
    }

    // "13" stands for a database that cannot be queried; unknown numbers keep
    // the placeholders.
    publish::CourseLookup Lookup() {
        return [this](const std::string& startNumber, publish::CourseCompetitor& competitor) {
            ++lookups;
            if (startNumber == "13") {
                return false;
            }
            if (const auto found = competitors.find(startNumber); found != competitors.end()) {
                competitor = found->second;
            }
            return true;
        };
    }
};

} // namespace

class DocumentsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void wireForm_data();
    void wireForm();
    void wireRepairsInvalidUtf8();
    void envelopeOpening();
    void syncDocument_data();
    void syncDocument();
    void startListDocument_data();
    void startListDocument();
    void startListRowThatIsNotJson();
    void heatKey();
    void courseGrid_data();
    void courseGrid();
    void courseTimeErrors_data();
    void courseTimeErrors();
    void courseDocument();
    void rowsDocument_data();
    void rowsDocument();
    void rowsDocumentWithBrokenRow_data();
    void rowsDocumentWithBrokenRow();
    void rowsWireAsTheGeneralWay_data();
    void rowsWireAsTheGeneralWay();
    void onlineObject();
    void onlineObjectRejectsNonDecimal_data();
    void onlineObjectRejectsNonDecimal();
    void cleanCodex_data();
    void cleanCodex();
    void messageDocument_data();
    void messageDocument();
    void deleteObject();
};

void DocumentsTest::wireForm_data() {
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QByteArray>("wire");

    QTest::newRow("empty object") << "{}"_ba
                                  << "{}"_ba;
    QTest::newRow("empty array") << "[]"_ba
                                 << "[]"_ba;
    QTest::newRow("members keep their order") << R"({"b":1,"a":"x","c":null})"_ba
                                              << R"({ "b" : 1, "a" : "x", "c" : null })"_ba;
    QTest::newRow("sync document") << R"([{"pass":"p","Codex":"c"},["SYNC","5"]])"_ba
                                   << R"([{ "pass" : "p", "Codex" : "c" }, ["SYNC", "5"]])"_ba;
    QTest::newRow("nested empties") << R"([{},[],{"a":{"b":[]}}])"_ba
                                    << R"([{}, [], { "a" : { "b" : [] } }])"_ba;
    QTest::newRow("integers") << "[0,-12,42,9223372036854775807]"_ba
                              << "[0, -12, 42, 9223372036854775807]"_ba;
    QTest::newRow("literals") << "[true,false,null]"_ba
                              << "[true, false, null]"_ba;
    QTest::newRow("escapes") << R"(["\" \\ \/ \b \t \n \f \r \u0001 \u001f \u007f"])"_ba
                             << "[\"\\\" \\\\ / \\b \\t \\n \\f \\r \\u0001 \\u001F \x7f\"]"_ba;
    QTest::newRow("escaped member name") << R"({"a\"b":"\u0000"})"_ba
                                         << R"({ "a\"b" : "\u0000" })"_ba;
    QTest::newRow("UTF-8 unchanged") << "[\"Žluťoučký kůň € \xF0\x9F\x98\x80\"]"_ba
                                     << "[\"Žluťoučký kůň € \xF0\x9F\x98\x80\"]"_ba;
    QTest::newRow("escaped non-ASCII comes out as UTF-8") << R"(["\u010d\ud83d\ude00"])"_ba
                                                          << "[\"č\xF0\x9F\x98\x80\"]"_ba;
}

void DocumentsTest::wireForm() {
    QFETCH(QByteArray, json);
    QFETCH(QByteArray, wire);
    QCOMPARE(Bytes(publish::WriteWire(Json::parse(Std(json)))), wire);
}

void DocumentsTest::wireRepairsInvalidUtf8() {
    Json object = Json::object();
    object["a\xff"] = "x\xc3(y";
    QCOMPARE(Bytes(publish::WriteWire(object)), R"({ "a?" : "x?(y" })"_ba);
}

void DocumentsTest::envelopeOpening() {
    QCOMPARE(Bytes(publish::EnvelopeOpening("heslo", "123")), R"([{"pass" : "heslo", "Codex" : "123"})"_ba);
    QCOMPARE(Bytes(publish::EnvelopeOpening("a\"b\\c\n", "")), R"([{"pass" : "a\"b\\c\n", "Codex" : ""})"_ba);
}

void DocumentsTest::syncDocument_data() {
    QTest::addColumn<QByteArray>("password");
    QTest::addColumn<QByteArray>("codex");
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QByteArray>("wire");

    QTest::newRow("two fields") << "heslo"_ba
                                << "123"_ba
                                << "SYNC;5"_ba
                                << R"([{ "pass" : "heslo", "Codex" : "123" }, ["SYNC", "5"]])"_ba;
    QTest::newRow("three fields send two") << "heslo"_ba
                                           << "123"_ba
                                           << "SYNC;1;2"_ba
                                           << R"([{ "pass" : "heslo", "Codex" : "123" }, ["SYNC", "1"]])"_ba;
    QTest::newRow("line ending kept out") << "heslo"_ba
                                          << "123"_ba
                                          << "SYNC;5\r\n"_ba
                                          << R"([{ "pass" : "heslo", "Codex" : "123" }, ["SYNC", "5"]])"_ba;
    QTest::newRow("password with quotes, backslash, controls, accents")
        << "p\"a\\s\ts\x01ž"_ba
        << "123"_ba
        << "SYNC;5"_ba
        << "[{ \"pass\" : \"p\\\"a\\\\s\\ts\\u0001ž\", \"Codex\" : \"123\" }, [\"SYNC\", \"5\"]]"_ba;
    QTest::newRow("empty codex") << "heslo"_ba
                                 << ""_ba
                                 << "SYNC;5"_ba
                                 << R"([{ "pass" : "heslo", "Codex" : "" }, ["SYNC", "5"]])"_ba;
    QTest::newRow("quoted field stays quoted")
        << "heslo"_ba
        << "1"_ba
        << R"(SYNC;"5;6")"_ba
        << R"([{ "pass" : "heslo", "Codex" : "1" }, ["SYNC", "\"5;6\""]])"_ba;
    QTest::newRow("field not UTF-8") << "heslo"_ba
                                     << "1"_ba
                                     << "SYNC;5\xE9"_ba
                                     << R"([{ "pass" : "heslo", "Codex" : "1" }, ["SYNC", "5?"]])"_ba;
    QTest::newRow("one field: nothing to send") << "heslo"_ba
                                                << "1"_ba
                                                << "SYNC;"_ba
                                                << "-"_ba;
    QTest::newRow("no field: nothing to send") << "heslo"_ba
                                               << "1"_ba
                                               << ";\r\n"_ba
                                               << "-"_ba;
}

void DocumentsTest::syncDocument() {
    QFETCH(QByteArray, password);
    QFETCH(QByteArray, codex);
    QFETCH(QByteArray, line);
    QFETCH(QByteArray, wire);
    QCOMPARE(WireOf(publish::SyncDocument(Std(password), Std(codex), Std(line))), wire);
}

void DocumentsTest::startListDocument_data() {
    QTest::addColumn<QByteArrayList>("keys");
    QTest::addColumn<QList<QByteArrayList>>("rows");
    QTest::addColumn<QByteArray>("wire");

    const QByteArray envelope = R"([{ "pass" : "heslo", "Codex" : "77" })"_ba;
    QTest::newRow("three tables, one empty")
        << QByteArrayList{"1", "2", "3"}
        << QList<QByteArrayList>{{R"(["1","Novák Jan","&nbsp"])", R"(["2","Svoboda Petr","CZE"])"},
                                 {},
                                 {R"(["9","Černá Eva","SVK"])"}}
        << envelope + R"(, { "1" : [["1", "Novák Jan", "&nbsp"], ["2", "Svoboda Petr", "CZE"]] })"_ba +
               R"(, { "3" : [["9", "Černá Eva", "SVK"]] }])"_ba;
    QTest::newRow("order as given") << QByteArrayList{"2", "1"}
                                    << QList<QByteArrayList>{{R"(["5"])"}, {R"(["6"])"}}
                                    << envelope + R"(, { "2" : [["5"]] }, { "1" : [["6"]] }])"_ba;
    QTest::newRow("every table empty")
        << QByteArrayList{"1", "2", "3"} << QList<QByteArrayList>{{}, {}, {}} << envelope + "]"_ba;
    QTest::newRow("no tables") << QByteArrayList{} << QList<QByteArrayList>{} << envelope + "]"_ba;
    QTest::newRow("heat key escaped") << QByteArrayList{"1\"\\"} << QList<QByteArrayList>{{R"(["1"])"}}
                                      << envelope + R"(, { "1\"\\" : [["1"]] }])"_ba;
    QTest::newRow("row bytes not UTF-8 repaired")
        << QByteArrayList{"1"} << QList<QByteArrayList>{{"[\"Nov\xE1k\"]"}}
        << envelope + R"(, { "1" : [["Nov?k"]] }])"_ba;
}

void DocumentsTest::startListDocument() {
    QFETCH(QByteArrayList, keys);
    QFETCH(QList<QByteArrayList>, rows);
    QFETCH(QByteArray, wire);
    publish::StartListTables tables;
    for (qsizetype i = 0; i < keys.size(); ++i) {
        std::vector<std::string> tableRows;
        for (const auto& row : rows[i]) {
            tableRows.push_back(Std(row));
        }
        tables.emplace_back(Std(keys[i]), std::move(tableRows));
    }
    QCOMPARE(Bytes(publish::WriteWire(publish::StartListDocument("heslo", "77", tables))), wire);
}

void DocumentsTest::startListRowThatIsNotJson() {
    const publish::StartListTables tables{{"1", {R"(["1","a"])", R"(["2","b")"}}};
    QVERIFY_THROWS_EXCEPTION(publish::DocumentError, publish::StartListDocument("heslo", "77", tables));
}

void DocumentsTest::heatKey() {
    QCOMPARE(Bytes(publish::HeatKeyOf("TSTARTLIST_HEAT2")), "2"_ba);
    QCOMPARE(Bytes(publish::HeatKeyOf("TSTARTLIST_HEAT12")), "12"_ba);
}

void DocumentsTest::courseGrid_data() {
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QByteArrayList>("cells"); // "row:column=value", every other cell "&nbsp"
    QTest::addColumn<int>("lookups");

    QTest::newRow("first heat, one pair")
        << "R;7;900"_ba
        << QByteArrayList{"0:1=7", "0:2=Novák Jan", "0:3=M21", "0:6=900", "0:10=SK Praha", "0:12=CZE"} << 1;
    QTest::newRow("second heat subtracts the run time")
        << "R;8;900"_ba << QByteArrayList{"0:1=8", "0:2=Svobodová &nbsp", "0:3=Ž21", "0:6=500", "0:12=SVK"}
        << 1;
    QTest::newRow("negative difference")
        << "R;23;900"_ba << QByteArrayList{"0:1=23", "0:2=Malý Ota", "0:3=M50", "0:6=-100", "0:12=AUT"} << 1;
    QTest::newRow("unknown competitor") << "R;99;1234"_ba << QByteArrayList{"0:1=99", "0:6=1234"} << 1;
    QTest::newRow("database not open")
        << "R;13;555;7;600"_ba << QByteArrayList{"0:1=13",  "0:6=555", "1:1=7",         "1:2=Novák Jan",
                                                 "1:3=M21", "1:6=600", "1:10=SK Praha", "1:12=CZE"}
        << 2;
    QTest::newRow("five pairs, the fifth dropped")
        << "R;99;1;99;2;99;3;99;4;99;5"_ba
        << QByteArrayList{"0:1=99", "0:6=1", "1:1=99", "1:6=2", "2:1=99", "2:6=3", "3:1=99", "3:6=4"} << 4;
    QTest::newRow("lone start number ignored") << "R;99;100;7"_ba << QByteArrayList{"0:1=99", "0:6=100"} << 1;
    QTest::newRow("fewer than three fields") << "R;7"_ba << QByteArrayList{} << 0;
    QTest::newRow("kind only") << "R;"_ba << QByteArrayList{} << 0;
    QTest::newRow("empty fields dropped") << ";R;;99;;900;"_ba << QByteArrayList{"0:1=99", "0:6=900"} << 1;
    QTest::newRow("time not a number, first heat")
        << "R;7;9:00"_ba
        << QByteArrayList{"0:1=7", "0:2=Novák Jan", "0:3=M21", "0:6=9:00", "0:10=SK Praha", "0:12=CZE"} << 1;
}

void DocumentsTest::courseGrid() {
    QFETCH(QByteArray, line);
    QFETCH(QByteArrayList, cells);
    QFETCH(int, lookups);

    publish::CourseGrid expected = publish::EmptyCourseGrid();
    for (const QByteArray& cell : cells) {
        const qsizetype colon = cell.indexOf(':');
        const qsizetype equals = cell.indexOf('=');
        const auto row = static_cast<std::size_t>(cell.left(colon).toInt());
        const auto column = static_cast<std::size_t>(cell.mid(colon + 1, equals - colon - 1).toInt());
        expected.at(row).at(column) = Std(cell.mid(equals + 1));
    }
    CourseFixture fixture;
    const publish::CourseGrid grid = publish::FillCourseGrid(Std(line), fixture.Lookup());
    for (std::size_t r = 0; r < publish::kCourseRows; ++r) {
        for (std::size_t c = 0; c < publish::kCourseColumns; ++c) {
            QVERIFY2(grid[r][c] == expected[r][c],
                     qPrintable(u"row %1 column %2: \"%3\" instead of \"%4\""_s.arg(r).arg(c).arg(
                         QString::fromStdString(grid[r][c]), QString::fromStdString(expected[r][c]))));
        }
    }
    QCOMPARE(fixture.lookups, lookups);
}

void DocumentsTest::courseTimeErrors_data() {
    QTest::addColumn<QByteArray>("line");

    QTest::newRow("run time not a number") << "R;21;900"_ba;
    QTest::newRow("time not a number, second heat") << "R;22;9:00"_ba;
    QTest::newRow("time out of range") << "R;22;99999999999999999999"_ba;
    QTest::newRow("difference out of range") << "R;24;1"_ba;
    QTest::newRow("after a good pair") << "R;7;900;22;x"_ba;
}

void DocumentsTest::courseTimeErrors() {
    QFETCH(QByteArray, line);
    CourseFixture fixture;
    QVERIFY_THROWS_EXCEPTION(publish::CourseTimeError, publish::FillCourseGrid(Std(line), fixture.Lookup()));
}

void DocumentsTest::courseDocument() {
    publish::CourseGrid grid = publish::EmptyCourseGrid();
    grid[0][1] = "7";
    grid[0][2] = "O\"Brien Seán";
    grid[0][3] = "M21";
    grid[0][6] = "500";
    grid[0][10] = "SK \\ Praha";
    grid[0][12] = "IRL";
    const QByteArray empty = EmptyCourseRow();
    QCOMPARE(
        Bytes(publish::WriteWire(publish::CourseDocument("heslo", "123", grid))),
        R"([{ "pass" : "heslo", "Codex" : "123" }, [["&nbsp", "7", "O\"Brien Seán", "M21", "&nbsp", "&nbsp", )"
        R"("500", "&nbsp", "&nbsp", "&nbsp", "SK \\ Praha", "&nbsp", "IRL"], )"_ba +
            empty + ", " + empty + ", " + empty + "]]");
}

void DocumentsTest::rowsDocument_data() {
    QTest::addColumn<QByteArrayList>("rows");
    QTest::addColumn<QByteArray>("wire");

    const QByteArray envelope = R"([{ "pass" : "heslo", "Codex" : "123" })"_ba;
    QTest::newRow("rows in order")
        << QByteArrayList{R"(["1.","7","Novák Jan","1:05.30"])", R"(["2.","8","Svoboda","1:06.00"])",
                          R"(["&nbsp","&nbsp","&nbsp","&nbsp"])"}
        << envelope + R"(, [["1.", "7", "Novák Jan", "1:05.30"], )"
                      R"(["2.", "8", "Svoboda", "1:06.00"], ["&nbsp", "&nbsp", "&nbsp", "&nbsp"]]])"_ba;
    QTest::newRow("one row") << QByteArrayList{R"(["1"])"} << envelope + R"(, [["1"]]])"_ba;
    QTest::newRow("no rows: nothing to send") << QByteArrayList{} << "-"_ba;
}

void DocumentsTest::rowsDocument() {
    QFETCH(QByteArrayList, rows);
    QFETCH(QByteArray, wire);
    std::vector<std::string> list;
    for (const auto& row : rows) {
        list.push_back(Std(row));
    }
    QCOMPARE(WireOf(publish::RowsDocument("heslo", "123", list)), wire);
    const auto direct = publish::RowsWire("heslo", "123", list);
    QCOMPARE(direct ? Bytes(*direct) : "-"_ba, wire);
}

void DocumentsTest::rowsDocumentWithBrokenRow_data() {
    QTest::addColumn<QByteArrayList>("rows");
    QTest::newRow("trailing comma") << QByteArrayList{R"(["1"],)"};
    QTest::newRow("row not closed") << QByteArrayList{R"(["1")", R"(["2"])"};
    // Valid JSON syntax, but no number the parser can hold.
    QTest::newRow("number out of range") << QByteArrayList{R"(["1"])", R"(["2",1e400])"};
}

void DocumentsTest::rowsDocumentWithBrokenRow() {
    QFETCH(QByteArrayList, rows);
    std::vector<std::string> list;
    for (const auto& row : rows) {
        list.push_back(Std(row));
    }
    QVERIFY_THROWS_EXCEPTION(publish::DocumentError, publish::RowsDocument("heslo", "1", list));
    QVERIFY_THROWS_EXCEPTION(publish::DocumentError, publish::RowsWire("heslo", "1", list));
    const publish::StartListTables tables{{"1", list}};
    QVERIFY_THROWS_EXCEPTION(publish::DocumentError, publish::StartListDocument("heslo", "1", tables));
}

// The result list is written straight from its rows: byte for byte what the
// general way (assemble, parse, write) gives, for every form a row can take.
void DocumentsTest::rowsWireAsTheGeneralWay_data() {
    QTest::addColumn<QByteArrayList>("rows");
    QTest::newRow("escapes") << QByteArrayList{"[\"O\\\"Brien\",\"a\\\\b\",\"x\\/y\",\"\\b\\f\\n\\r\\t\"]"};
    QTest::newRow("unicode escapes") << QByteArrayList{
        "[\"\\u00e9\\u0001\\u0000\\u20AC\",\"\\ud83d\\ude00\"]"};
    QTest::newRow("accents and invalid bytes") << QByteArrayList{"[\"Dvořák\",\"\xff\xfe\"]", "[\"\xc3\"]"};
    QTest::newRow("empty rows and values") << QByteArrayList{"[]", "[\"\"]", "[\"\",\"\"]"};
    QTest::newRow("blanks inside") << QByteArrayList{"[ \"1\" , \"2\" ]", "[\"3\"]"};
    QTest::newRow("not only strings") << QByteArrayList{"[\"1\",2,null,[\"x\"]]", "[\"3\"]"};
    QTest::newRow("result page") << QByteArrayList{
        "[\"1\",\"7\",\"Novák Jan\",\"U12 M\",\"CZE/SK\",\"45.23\",\"&nbsp\","
        "\"45.23\",\"&nbsp\",\"CZE\",\"SK\"]",
        "[\"&nbsp\",\"&nbsp\",\"&nbsp\",\"&nbsp\",\"&nbsp\",\"&nbsp\","
        "\"&nbsp\",\"&nbsp\",\"&nbsp\",\"&nbsp\"]"};
}

void DocumentsTest::rowsWireAsTheGeneralWay() {
    QFETCH(QByteArrayList, rows);
    std::vector<std::string> list;
    for (const auto& row : rows) {
        list.push_back(Std(row));
    }
    const auto direct = publish::RowsWire("he\"slo", "C\\1", list);
    QVERIFY(direct.has_value());
    QCOMPARE(Bytes(*direct), WireOf(publish::RowsDocument("he\"slo", "C\\1", list)));
}

void DocumentsTest::onlineObject() {
    QCOMPARE(WireOf(publish::OnlineObject("12", "he\"slo", "2", "Zimní pohár<br>Špindlerův Mlýn", "123",
                                          "Zimní pohár", "Špindlerův Mlýn")),
             R"({ "id" : 12, "pass" : "he\"slo", "heat" : 2, "title" : "Zimní pohár<br>Špindlerův Mlýn", )"
             R"("Codex" : "123", "title1" : "Zimní pohár", "title2" : "Špindlerův Mlýn" })"_ba);
    QCOMPARE(WireOf(publish::OnlineObject("007", "p", "1", "&nbsp<br>&nbsp", "", "&nbsp", "&nbsp")),
             R"({ "id" : 7, "pass" : "p", "heat" : 1, "title" : "&nbsp<br>&nbsp", "Codex" : "", )"
             R"("title1" : "&nbsp", "title2" : "&nbsp" })"_ba);
}

void DocumentsTest::onlineObjectRejectsNonDecimal_data() {
    QTest::addColumn<QByteArray>("event");
    QTest::addColumn<QByteArray>("heat");

    QTest::newRow("event empty") << ""_ba
                                 << "1"_ba;
    QTest::newRow("event with blank") << " 7"_ba
                                      << "1"_ba;
    QTest::newRow("event path") << "..\\x"_ba
                                << "1"_ba;
    QTest::newRow("event hexadecimal") << "0x10"_ba
                                       << "1"_ba;
    QTest::newRow("heat fraction") << "7"_ba
                                   << "1.0"_ba;
    QTest::newRow("heat text") << "7"_ba
                               << "druhé"_ba;
}

void DocumentsTest::onlineObjectRejectsNonDecimal() {
    QFETCH(QByteArray, event);
    QFETCH(QByteArray, heat);
    QVERIFY(!publish::OnlineObject(Std(event), "p", Std(heat), "t", "c", "t1", "t2").has_value());
}

void DocumentsTest::cleanCodex_data() {
    QTest::addColumn<QByteArray>("raw");
    QTest::addColumn<QByteArray>("codex");
    QTest::addColumn<QByteArray>("label");

    QTest::newRow("CZE prefix") << "CZE123"_ba
                                << "123"_ba
                                << "CZE123"_ba;
    QTest::newRow("cut at the dot") << "123.5"_ba
                                    << "123"_ba
                                    << "123.5"_ba;
    QTest::newRow("empty") << ""_ba
                           << "0000"_ba
                           << "0"_ba;
    QTest::newRow("nothing left") << "CZE.1"_ba
                                  << ""_ba
                                  << "CZE.1"_ba;
    QTest::newRow("untouched") << "A5"_ba
                               << "A5"_ba
                               << "A5"_ba;
    QTest::newRow("every CZE") << "CZE1CZE2"_ba
                               << "12"_ba
                               << "CZE1CZE2"_ba;
    QTest::newRow("case-sensitive") << "cze1"_ba
                                    << "cze1"_ba
                                    << "cze1"_ba;
    QTest::newRow("one pass") << "CCZEZE"_ba
                              << "CZE"_ba
                              << "CCZEZE"_ba;
    QTest::newRow("first dot only") << "CZE1.2.3"_ba
                                    << "1"_ba
                                    << "CZE1.2.3"_ba;
}

void DocumentsTest::cleanCodex() {
    QFETCH(QByteArray, raw);
    QFETCH(QByteArray, codex);
    QFETCH(QByteArray, label);
    std::string labelText = "stale";
    QCOMPARE(Bytes(publish::CleanCodex(Std(raw), labelText)), codex);
    QCOMPARE(Bytes(labelText), label);
}

void DocumentsTest::messageDocument_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("message"); // as written on the wire

    QTest::newRow("empty") << ""_ba
                           << "&nbsp"_ba;
    QTest::newRow("blanks") << "   "_ba
                            << "&nbsp"_ba;
    QTest::newRow("blanks and controls") << " \t\r\n "_ba
                                         << "&nbsp"_ba;
    QTest::newRow("leading blanks kept") << "  Start v 10:00 "_ba
                                         << "  Start v 10:00 "_ba;
    QTest::newRow("quotes, backslash, accents") << R"(Pozor "Černá" \ sjezdovka)"_ba
                                                << R"(Pozor \"Černá\" \\ sjezdovka)"_ba;
    QTest::newRow("line break and control") << "a\nb\x02"_ba
                                            << R"(a\nb\u0002)"_ba;
    QTest::newRow("not UTF-8") << "Sn\xEDh"_ba
                               << "Sn?h"_ba;
}

void DocumentsTest::messageDocument() {
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, message);
    QCOMPARE(Bytes(publish::WriteWire(publish::MessageDocument("heslo", "123", Std(text)))),
             R"([{ "pass" : "heslo", "Codex" : "123" }, { "Message" : ")"_ba + message + "\" }]");
}

void DocumentsTest::deleteObject() {
    QCOMPARE(Bytes(publish::WriteWire(publish::DeleteObject("he\"slo"))),
             R"({ "pass" : "he\"slo", "status" : "on" })"_ba);
}

ORVANA_TEST_CLASS(DocumentsTest)

#include "tst_documents.moc"
