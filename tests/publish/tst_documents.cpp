// The wire form and every document, byte for byte.

#include "publish/course.h"
#include "publish/writer.h"
#include "testmain.h"
#include "testpaths.h"
#include "wire_form.h"

#include <QByteArray>
#include <QByteArrayList>
#include <QObject>
#include <QTest>
#include <map>

using namespace Qt::StringLiterals;
using testsupport::Bytes;
using testsupport::Std;
using Json = nlohmann::ordered_json;

// Pins the exact bytes the publishing writers produce, from the bare JSON spacing up to whole
// documents. Data rows hold UTF-8 byte arrays: Std turns them into the strings the writers take,
// and WireOf puts the password in and hands back bytes for QCOMPARE. Two marks run through the
// tables: "&nbsp" in an input means a NULL and in an output is the placeholder sent for it, while
// "-" as the expected wire means that the writer gave no document. The course tests replace the
// timing database with CourseFixture, whose lookup callback also counts its calls.
Q_DECLARE_METATYPE(race::ResultRow)

namespace {

// The wire form of an optional document; "-" when there is none.
QByteArray WireOf(const std::optional<Json>& document) {
    // "-" cannot be mistaken for a document, as no JSON text consists of a lone minus sign. A
    // table can therefore expect "nothing to send" in the same column as real bytes.
    return document ? Bytes(testsupport::WriteWire(*document)) : "-"_ba;
}

// The wire form of a written document with `password` put in; "-" when
// there is none.
QByteArray WireOf(const std::optional<publish::WireDocument>& document, std::string_view password = "heslo") {
    // With joins the two parts around the escaped password, so the comparison covers the document
    // as it is sent. The default "heslo" is what the expected texts of most tables contain; a test
    // about escaping passes its own.
    return document ? Bytes(document->With(password)) : "-"_ba;
}

// Only the exact text "&nbsp" becomes a NULL. An empty text stays an empty value, which is a
// different input for the writers.
race::Value Val(const QByteArray& text) {
    if (text == "&nbsp") {
        return std::nullopt;
    }
    return Std(text);
}

// The wire form of a row of thirteen placeholders.
QByteArray EmptyCourseRow() {
    // Built from kCourseColumns with the separators of the wire form, a comma and a blank between
    // cells and none inside the brackets, so it can be spliced straight into an expected document.
    QByteArrayList values;
    for (std::size_t i = 0; i < publish::kCourseColumns; ++i) {
        values << "\"&nbsp\""_ba;
    }
    return '[' + values.join(", ") + ']';
}

// The timing database as the course lookup sees it.
struct CourseFixture {
    // Keyed by start number. The fields are, in order: surname, first name, category, club, nation
    // and the time of the earlier run. A "&nbsp" as that last field means there is no earlier run,
    // so the time from the line is used as it stands.
    std::map<std::string, race::CourseCompetitor> competitors;
    // Lets a test tell how often the database was asked, for instance that a fifth pair on the
    // line causes no query at all.
    int lookups = 0;

    CourseFixture() {
        competitors["7"] = {"Novák", "Jan", "M21", "SK Praha", "CZE", "&nbsp"};
        // With an earlier run of 400, a time of 900 on the line becomes 900 - 400 = 500 in the
        // grid. The missing first name stays visible as a placeholder after the surname.
        competitors["8"] = {"Svobodová", "&nbsp", "Ž21", "&nbsp", "SVK", "400"};
        // The stored time "4:00" is no plain number, so nothing can be subtracted for this
        // competitor and filling the grid must fail.
        competitors["21"] = {"Dvořák", "Petr", "M35", "TJ Brno", "CZE", "4:00"};
        competitors["22"] = {"Černá", "Eva", "Ž35", "&nbsp", "CZE", "400"};
        competitors["23"] = {"Malý", "Ota", "M50", "&nbsp", "AUT", "1000"};
        // The smallest 64-bit integer parses well, but subtracting it from a time of 1 would give
        // 9223372036854775809, beyond the signed 64-bit range. This reaches the overflow of the
        // difference rather than a parsing error.
        competitors["24"] = {"Velký", "Ivo", "M50", "&nbsp", "AUT", "-9223372036854775808"};
    }

    // "13" stands for a database that cannot be queried; unknown numbers keep
    // the placeholders.
    publish::CourseLookup Lookup() {
        // The callback holds a pointer to this fixture, so the fixture has to outlive each use of
        // it. The tests keep it as a local variable next to the call of FillCourseGrid.
        return [this](const std::string& startNumber, race::CourseCompetitor& competitor) {
            // Counted before the outcome is known, so the failing query for "13" counts too.
            ++lookups;
            if (startNumber == "13") {
                return false;
            }
            // An unknown number leaves the competitor as the caller passed it and still reports
            // success: "not found" is no failure of the database.
            if (const auto found = competitors.find(startNumber); found != competitors.end()) {
                competitor = found->second;
            }
            return true;
        };
    }
};

} // namespace

// Qt Test pairs each slot with the slot of the same name ending in _data and runs it once per row
// of that table; a slot without such a partner runs once. Both must stay private slots under
// exactly matching names, or the test runs without its rows.
class DocumentsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void wireForm_data();
    void wireForm();
    void wireRepairsInvalidUtf8();
    void passwordPutInWhenSent();
    void jsonFormsAreTheWrittenDocuments();
    void syncDocument_data();
    void syncDocument();
    void startListDocument_data();
    void startListDocument();
    void natClubColumn_data();
    void natClubColumn();
    void heatKey();
    void courseGrid_data();
    void courseGrid();
    void courseTimeErrors_data();
    void courseTimeErrors();
    void courseDocument();
    void resultRows_data();
    void resultRows();
    void rowsWireWithBrokenRow_data();
    void rowsWireWithBrokenRow();
    void onlineObject();
    void onlineObjectRejectsNonDecimal_data();
    void onlineObjectRejectsNonDecimal();
    void cleanCodex_data();
    void cleanCodex();
    void messageDocument_data();
    void messageDocument();
    void deleteObject();
};

// The input column is JSON as the parser accepts it, the other the one spelling the writer may
// choose: blanks inside the braces of a filled object and around its colons, a blank after commas,
// and nothing inside empty objects or arrays.
void DocumentsTest::wireForm_data() {
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QByteArray>("wire");

    QTest::newRow("empty object") << "{}"_ba
                                  << "{}"_ba;
    QTest::newRow("empty array") << "[]"_ba
                                 << "[]"_ba;
    // "b" before "a" shows that members are not sorted. It depends on Json being the ordered
    // variant of the library's type, as the plain one sorts names.
    QTest::newRow("members keep their order") << R"({"b":1,"a":"x","c":null})"_ba
                                              << R"({ "b" : 1, "a" : "x", "c" : null })"_ba;
    QTest::newRow("sync document") << R"([{"pass":"p","Codex":"c"},["SYNC","5"]])"_ba
                                   << R"([{ "pass" : "p", "Codex" : "c" }, ["SYNC", "5"]])"_ba;
    QTest::newRow("nested empties") << R"([{},[],{"a":{"b":[]}}])"_ba
                                    << R"([{}, [], { "a" : { "b" : [] } }])"_ba;
    // The last number is the largest signed 64-bit integer; it has to come out digit for digit,
    // not rounded through a floating-point value.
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
    // Going through the parser means that the spacing and escapes of the input cannot leak into
    // the result; the expected bytes come from the writer alone.
    QCOMPARE(Bytes(testsupport::WriteWire(Json::parse(Std(json)))), wire);
}

// The value is built in code because the parser refuses text that is not UTF-8, so the table of
// wireForm cannot hold this case.
void DocumentsTest::wireRepairsInvalidUtf8() {
    Json object = Json::object();
    // 0xC3 opens a two-byte character, but "(" cannot continue it. Just the broken byte becomes
    // "?" and the "(" after it survives: "x\xC3(y" gives "x?(y". The member name is repaired in
    // the same way.
    object["a\xff"] = "x\xc3(y";
    QCOMPARE(Bytes(testsupport::WriteWire(object)), R"({ "a?" : "x?(y" })"_ba);
}

// Every document is written without the password: its escaped text goes
// between the two parts only when the document is sent.
void DocumentsTest::passwordPutInWhenSent() {
    race::ResultRow row;
    // A blank row is enough to get a document; with no rows at all WriteResultRows gives none, and
    // the dereference below would have nothing to read.
    row.blank = true;
    // One document from each writer. Those dereferenced here return an optional, so their inputs
    // must be ones that lead to a document, such as a sync line with two fields and a decimal
    // event and heat.
    const std::vector<publish::WireDocument> documents{
        *publish::WriteSync("1", "SYNC;5"),
        publish::WriteStartLists("1", {}, {}),
        publish::WriteCourse("1", publish::EmptyCourseGrid()),
        *publish::WriteResultRows("1", {row}, {}),
        publish::WriteMessage("1", "zpráva"),
        *publish::WriteOnline({"1", "1", "t", "t1", "t2", {}}, "1"),
        publish::WriteDelete()};
    for (const publish::WireDocument& document : documents) {
        // The cut lies between the quotes of the password's value: the head ends with the opening
        // quote, the tail begins with the closing one. The password inserted must therefore bring
        // its own escapes but no quotes.
        QVERIFY(document.head.ends_with(R"("pass" : ")"));
        QVERIFY(document.tail.starts_with('"'));
        // The password holds a quote, a backslash, a line break and a byte that is not UTF-8.
        // Unescaped, it would end the string early or break the JSON; parsed back, it must be the
        // same text with "?" for the bad byte.
        const Json parsed = Json::parse(document.With("a\"b\\c\n\xFF"));
        // Most documents are arrays whose first element carries the password; the online and
        // delete documents are plain objects that carry it themselves.
        const Json& holder = parsed.is_array() ? parsed.at(0) : parsed;
        QCOMPARE(holder.at("pass").get<std::string>(), "a\"b\\c\n?");
    }
}

// The documents as JSON values are the written documents, parsed.
void DocumentsTest::jsonFormsAreTheWrittenDocuments() {
    QCOMPARE(WireOf(testsupport::SyncDocument("p\"w", "1", "SYNC;5")),
             WireOf(publish::WriteSync("1", "SYNC;5"), "p\"w"));
    QCOMPARE(Bytes(testsupport::WriteWire(testsupport::MessageDocument("p\"w", "1", "a\tb"))),
             WireOf(publish::WriteMessage("1", "a\tb"), "p\"w"));
    // The two take their arguments in a different order: the helper has the codex "1" between the
    // title and its two halves, the writer takes it last, outside the braces.
    QCOMPARE(WireOf(testsupport::OnlineObject("7", "p\"w", "2", "t", "1", "t1", "t2")),
             WireOf(publish::WriteOnline({"7", "2", "t", "t1", "t2", {}}, "1"), "p\"w"));
    QCOMPARE(Bytes(testsupport::WriteWire(testsupport::DeleteObject("p\"w"))),
             WireOf(publish::WriteDelete(), "p\"w"));
    // The rows go in as finished JSON texts but come out in the wire spacing, ["1","7"] as ["1",
    // "7"], and an empty row is kept.
    QCOMPARE(Bytes(*testsupport::RowsWire("p\"w", "1", {R"(["1","7"])", R"([])"})),
             R"([{ "pass" : "p\"w", "Codex" : "1" }, [["1", "7"], []]])"_ba);
}

// The line is cut at semicolons and its empty fields are dropped. The first two fields left make
// the document; with fewer than two there is none.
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
    // If the line ending were not removed, the second field would arrive as "5\r\n" and be sent
    // with two escapes in it.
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
    // A semicolon inside quotes does not separate fields. The quotes themselves are kept as part
    // of the field and escaped on the wire, so the receiver gets "5;6" with its quotes.
    QTest::newRow("quoted field stays quoted")
        << "heslo"_ba
        << "1"_ba
        << R"(SYNC;"5;6")"_ba
        << R"([{ "pass" : "heslo", "Codex" : "1" }, ["SYNC", "\"5;6\""]])"_ba;
    QTest::newRow("field not UTF-8") << "heslo"_ba
                                     << "1"_ba
                                     << "SYNC;5\xE9"_ba
                                     << R"([{ "pass" : "heslo", "Codex" : "1" }, ["SYNC", "5?"]])"_ba;
    // After the semicolon there is just an empty field, which does not count, so a single field
    // remains.
    QTest::newRow("one field: nothing to send") << "heslo"_ba
                                                << "1"_ba
                                                << "SYNC;"_ba
                                                << "-"_ba;
    // Without the line ending this line has no fields; were the ending to count as a field, the
    // row would still yield no document.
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
    // The password is no argument of WriteSync; it joins the text in WireOf, which is where the
    // row with quotes and controls in the password is put to use.
    QCOMPARE(WireOf(publish::WriteSync(Std(codex), Std(line)), Std(password)), wire);
}

namespace {

// A row of a start list from its values: line, start number, name,
// category, nation, club; "&nbsp" stands for a NULL.
race::StartListRow StartListRowOf(const QByteArrayList& values) {
    race::StartListRow row;
    row.line = Val(values.value(0, "&nbsp"));
    row.startNumber = Val(values.value(1, "&nbsp"));
    row.name = Val(values.value(2, "&nbsp"));
    row.category = Val(values.value(3, "&nbsp"));
    row.nation = Val(values.value(4, "&nbsp"));
    row.club = Val(values.value(5, "&nbsp"));
    return row;
}

} // namespace

// Each table that has rows becomes an object of its own with the heat key as its single member. A
// row of six values turns into seven cells: the joined nation and club column is put in after the
// category, before nation and club themselves.
void DocumentsTest::startListDocument_data() {
    QTest::addColumn<QByteArrayList>("keys");
    QTest::addColumn<QList<QList<QByteArrayList>>>("rows");
    QTest::addColumn<bool>("nation");
    QTest::addColumn<bool>("club");
    QTest::addColumn<QByteArray>("wire");

    const QByteArray envelope = R"([{ "pass" : "heslo", "Codex" : "77" })"_ba;
    // The empty table "2" leaves no trace, not even an empty object. In the rows, nation without
    // club gives "SVK/&nbsp", while club without nation gives just "TJ".
    QTest::newRow("three tables, one empty")
        << QByteArrayList{"1", "2", "3"}
        << QList<QList<QByteArrayList>>{{{"1", "7", "Novák Jan", "U12", "CZE", "SK"},
                                         {"2", "8", "Svoboda Petr", "&nbsp", "SVK", "&nbsp"}},
                                        {},
                                        {{"1", "9", "Černá Eva", "Ž", "&nbsp", "TJ"}}}
        << true << true
        << envelope + R"(, { "1" : [["1", "7", "Novák Jan", "U12", "CZE/SK", "CZE", "SK"], )"
                      R"(["2", "8", "Svoboda Petr", "&nbsp", "SVK/&nbsp", "SVK", "&nbsp"]] }, )"
                      R"({ "3" : [["1", "9", "Černá Eva", "Ž", "TJ", "&nbsp", "TJ"]] }])"_ba;
    // Key "2" stays before "1", so tables are not sorted. Switching both columns off blanks the
    // joined cell alone; the separate nation and club cells keep their values.
    QTest::newRow("order as given, columns off")
        << QByteArrayList{"2", "1"}
        << QList<QList<QByteArrayList>>{{{"1", "5", "A", "B", "CZE", "SK"}}, {{"1", "6"}}} << false << false
        << envelope + R"(, { "2" : [["1", "5", "A", "B", "&nbsp", "CZE", "SK"]] }, )"
                      R"({ "1" : [["1", "6", "&nbsp", "&nbsp", "&nbsp", "&nbsp", "&nbsp"]] }])"_ba;
    // Without any rows the document is still written, holding just the envelope. This differs from
    // result rows, where an empty list gives no document.
    QTest::newRow("every table empty")
        << QByteArrayList{"1", "2", "3"} << QList<QList<QByteArrayList>>{{}, {}, {}} << true << true
        << envelope + "]"_ba;
    QTest::newRow("no tables") << QByteArrayList{} << QList<QList<QByteArrayList>>{} << true << true
                               << envelope + "]"_ba;
    // The key is the member's name and needs the same escapes as a value: a quote and a backslash
    // in it would otherwise break the object.
    QTest::newRow("heat key escaped")
        << QByteArrayList{"1\"\\"} << QList<QList<QByteArrayList>>{{{"1"}}} << false << false
        << envelope + R"(, { "1\"\\" : [["1", "&nbsp", "&nbsp", "&nbsp", )"
                      R"("&nbsp", "&nbsp", "&nbsp"]] }])"_ba;
    // The byte 0xE9 is repaired in both places where the club is written, the joined cell and the
    // club cell. With nation off and club on, the joined cell is the club alone.
    QTest::newRow("values escaped, bytes not UTF-8 repaired")
        << QByteArrayList{"1"}
        << QList<QList<QByteArrayList>>{{{"1", "5", "O\"Neil\\ A\tB\x01\n", "U\x1F", "CZ\r", "Klub \xE9"}}}
        << false << true
        << envelope + R"(, { "1" : [["1", "5", "O\"Neil\\ A\tB\u0001\n", "U\u001F", "Klub ?", "CZ\r", )"
                      R"("Klub ?"]] }])"_ba;
}

void DocumentsTest::startListDocument() {
    QFETCH(QByteArrayList, keys);
    QFETCH(QList<QList<QByteArrayList>>, rows);
    QFETCH(bool, nation);
    QFETCH(bool, club);
    QFETCH(QByteArray, wire);
    std::vector<race::StartList> tables;
    // keys and rows run in parallel, so a data row needs one list of rows, perhaps empty, for each
    // key.
    for (qsizetype i = 0; i < keys.size(); ++i) {
        race::StartList& table = tables.emplace_back();
        table.heatKey = Std(keys[i]);
        for (const auto& row : rows[i]) {
            table.rows.push_back(StartListRowOf(row));
        }
    }
    race::ListColumns columns;
    columns.nation = nation;
    columns.club = club;
    QCOMPARE(WireOf(publish::WriteStartLists("77", tables, columns)), wire);
}

// Covers how nation and club share one cell. With both switched on, the nation decides: if it is
// there, the two are joined by a slash even when the club is missing; if it is not, the club's
// text stands alone.
void DocumentsTest::natClubColumn_data() {
    QTest::addColumn<bool>("nation");
    QTest::addColumn<bool>("club");
    QTest::addColumn<QByteArray>("nationValue"); // "&nbsp": NULL
    QTest::addColumn<QByteArray>("clubValue");
    QTest::addColumn<QByteArray>("column");
    QTest::newRow("both off") << false << false << "CZE"_ba
                              << "SK"_ba
                              << "&nbsp"_ba;
    QTest::newRow("nation") << true << false << "CZE"_ba
                            << "SK"_ba
                            << "CZE"_ba;
    QTest::newRow("club") << false << true << "CZE"_ba
                          << "SK"_ba
                          << "SK"_ba;
    QTest::newRow("both") << true << true << "CZE"_ba
                          << "SK"_ba
                          << "CZE/SK"_ba;
    QTest::newRow("both, no nation") << true << true << "&nbsp"_ba
                                     << "SK"_ba
                                     << "SK"_ba;
    // The missing club still leaves its placeholder behind the slash. The reverse case above has
    // no slash at all, so the two are not symmetrical.
    QTest::newRow("both, no club") << true << true << "CZE"_ba
                                   << "&nbsp"_ba
                                   << "CZE/&nbsp"_ba;
    // No nation leaves the club alone, and that is NULL as well, so a single placeholder results
    // and not "&nbsp/&nbsp".
    QTest::newRow("both, neither") << true << true << "&nbsp"_ba
                                   << "&nbsp"_ba
                                   << "&nbsp"_ba;
    QTest::newRow("club, none stored") << false << true << "CZE"_ba
                                       << "&nbsp"_ba
                                       << "&nbsp"_ba;
}

void DocumentsTest::natClubColumn() {
    QFETCH(bool, nation);
    QFETCH(bool, club);
    QFETCH(QByteArray, nationValue);
    QFETCH(QByteArray, clubValue);
    QFETCH(QByteArray, column);
    race::ListColumns columns;
    columns.nation = nation;
    columns.club = club;
    QCOMPARE(Bytes(publish::NatClubColumn(columns, Val(nationValue), Val(clubValue))), column);
}

void DocumentsTest::heatKey() {
    QCOMPARE(Bytes(publish::HeatKeyOf("TSTARTLIST_HEAT2")), "2"_ba);
    // A heat of two digits shows that the key is more than the last character of the table's name.
    QCOMPARE(Bytes(publish::HeatKeyOf("TSTARTLIST_HEAT12")), "12"_ba);
}

// The line is a kind followed by pairs of start number and time; each pair fills one row of the
// grid. Column 1 takes the number, 2 the name, 3 the category, 6 the time, 10 the club and 12 the
// nation.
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
    // The earlier run of 1000 is longer than the 900 on the line; 900 - 1000 = -100 is sent as it
    // is, not held at zero.
    QTest::newRow("negative difference")
        << "R;23;900"_ba << QByteArrayList{"0:1=23", "0:2=Malý Ota", "0:3=M50", "0:6=-100", "0:12=AUT"} << 1;
    QTest::newRow("unknown competitor") << "R;99;1234"_ba << QByteArrayList{"0:1=99", "0:6=1234"} << 1;
    // A failed query does not stop the line: the first row keeps its number and time without a
    // name, and the next pair is looked up as usual, which makes two lookups.
    QTest::newRow("database not open")
        << "R;13;555;7;600"_ba << QByteArrayList{"0:1=13",  "0:6=555", "1:1=7",         "1:2=Novák Jan",
                                                 "1:3=M21", "1:6=600", "1:10=SK Praha", "1:12=CZE"}
        << 2;
    // The grid has four rows. The fifth pair must be dropped before it is looked up, hence four
    // lookups and not five.
    QTest::newRow("five pairs, the fifth dropped")
        << "R;99;1;99;2;99;3;99;4;99;5"_ba
        << QByteArrayList{"0:1=99", "0:6=1", "1:1=99", "1:6=2", "2:1=99", "2:6=3", "3:1=99", "3:6=4"} << 4;
    // The 7 has no time after it, so it makes no pair: it fills no row and is not looked up,
    // though the fixture knows that number.
    QTest::newRow("lone start number ignored") << "R;99;100;7"_ba << QByteArrayList{"0:1=99", "0:6=100"} << 1;
    QTest::newRow("fewer than three fields") << "R;7"_ba << QByteArrayList{} << 0;
    QTest::newRow("kind only") << "R;"_ba << QByteArrayList{} << 0;
    // Dropping the empty fields leaves R, 99 and 900. Counting them would shift the pairs and take
    // an empty text for the start number.
    QTest::newRow("empty fields dropped") << ";R;;99;;900;"_ba << QByteArrayList{"0:1=99", "0:6=900"} << 1;
    // Competitor 7 has no earlier run, so nothing is calculated and "9:00" passes through
    // unchanged. For one with an earlier run the same text is an error, as courseTimeErrors shows.
    QTest::newRow("time not a number, first heat")
        << "R;7;9:00"_ba
        << QByteArrayList{"0:1=7", "0:2=Novák Jan", "0:3=M21", "0:6=9:00", "0:10=SK Praha", "0:12=CZE"} << 1;
}

void DocumentsTest::courseGrid() {
    QFETCH(QByteArray, line);
    QFETCH(QByteArrayList, cells);
    QFETCH(int, lookups);

    // The expected grid starts out full of placeholders, so a data row names just the cells that
    // differ, and a value written to a wrong cell fails the comparison too.
    publish::CourseGrid expected = publish::EmptyCourseGrid();
    for (const QByteArray& cell : cells) {
        // The first colon and the first equals sign are the separators, so the value may contain a
        // colon itself: "0:6=9:00" gives row 0, column 6 and the value "9:00".
        const qsizetype colon = cell.indexOf(':');
        const qsizetype equals = cell.indexOf('=');
        const auto row = static_cast<std::size_t>(cell.left(colon).toInt());
        const auto column = static_cast<std::size_t>(cell.mid(colon + 1, equals - colon - 1).toInt());
        // at() throws if a data row names a cell outside the grid, where plain indexing would
        // write past it.
        expected.at(row).at(column) = Std(cell.mid(equals + 1));
    }
    CourseFixture fixture;
    const auto filled = publish::FillCourseGrid(Std(line), fixture.Lookup());
    // Checked before the value is used, with the reason as the message, so a failed fill is
    // reported as such and not as a list of wrong cells.
    QVERIFY2(filled.ok, filled.reason.c_str());
    const publish::CourseGrid& grid = filled.value;
    for (std::size_t r = 0; r < publish::kCourseRows; ++r) {
        for (std::size_t c = 0; c < publish::kCourseColumns; ++c) {
            // Compared cell by cell so that a failure names the row, the column and both texts.
            QVERIFY2(grid[r][c] == expected[r][c],
                     qPrintable(u"row %1 column %2: \"%3\" instead of \"%4\""_s.arg(r).arg(c).arg(
                         QString::fromStdString(grid[r][c]), QString::fromStdString(expected[r][c]))));
        }
    }
    QCOMPARE(fixture.lookups, lookups);
}

// Lines for which no time can be calculated. All of them use a competitor with an earlier run,
// since a subtraction is what forces the time to be a number.
void DocumentsTest::courseTimeErrors_data() {
    QTest::addColumn<QByteArray>("line");

    QTest::newRow("run time not a number") << "R;21;900"_ba;
    QTest::newRow("time not a number, second heat") << "R;22;9:00"_ba;
    // Twenty digits are more than a signed 64-bit integer can hold, so this fails when the text is
    // read, before any subtraction.
    QTest::newRow("time out of range") << "R;22;99999999999999999999"_ba;
    // Both numbers can be read here; it is 1 minus the smallest 64-bit integer that does not fit.
    QTest::newRow("difference out of range") << "R;24;1"_ba;
    // The pair of competitor 7 is fine, but one bad pair makes the whole fill fail; no partly
    // filled grid counts as a success.
    QTest::newRow("after a good pair") << "R;7;900;22;x"_ba;
}

void DocumentsTest::courseTimeErrors() {
    QFETCH(QByteArray, line);
    CourseFixture fixture;
    const auto grid = publish::FillCourseGrid(Std(line), fixture.Lookup());
    QVERIFY(!grid.ok);
    // The reason names the start number whose time could not be made.
    QVERIFY2(grid.reason.find("start number ") == 0, grid.reason.c_str());
}

// The grid is written whole: the three untouched rows go out as rows of placeholders, so the
// receiver gets four rows of equal length whatever was filled.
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
        WireOf(publish::WriteCourse("123", grid)),
        R"([{ "pass" : "heslo", "Codex" : "123" }, [["&nbsp", "7", "O\"Brien Seán", "M21", "&nbsp", "&nbsp", )"
        R"("500", "&nbsp", "&nbsp", "&nbsp", "SK \\ Praha", "&nbsp", "IRL"], )"_ba +
            empty + ", " + empty + ", " + empty + "]]");
}

namespace {

// A result row from its values: rank, start number, name, category, first
// heat, second heat, time, diff, nation, club; "&nbsp" stands for a NULL.
race::ResultRow ResultRowOf(const QByteArrayList& values) {
    race::ResultRow row;
    row.rank = Val(values.value(0, "&nbsp"));
    row.startNumber = Val(values.value(1, "&nbsp"));
    row.name = Val(values.value(2, "&nbsp"));
    row.category = Val(values.value(3, "&nbsp"));
    row.firstHeat = Val(values.value(4, "&nbsp"));
    row.secondHeat = Val(values.value(5, "&nbsp"));
    row.time = Val(values.value(6, "&nbsp"));
    row.diff = Val(values.value(7, "&nbsp"));
    row.nation = Val(values.value(8, "&nbsp"));
    row.club = Val(values.value(9, "&nbsp"));
    return row;
}

} // namespace

// An ordinary row has eleven cells, with the joined nation and club after the category; a blank
// row has ten. Both forms stand side by side in the first table.
void DocumentsTest::resultRows_data() {
    // A list of result rows travels through the test table as a QVariant, which is why the row
    // type is declared to Qt's type system at the top.
    QTest::addColumn<QList<race::ResultRow>>("rows");
    QTest::addColumn<QByteArray>("wire");

    const QByteArray envelope = R"([{ "pass" : "heslo", "Codex" : "123" })"_ba;
    const QByteArray blank = R"(["&nbsp", "&nbsp", "&nbsp", "&nbsp", "&nbsp", "&nbsp", "&nbsp", "&nbsp", )"
                             R"("&nbsp", "&nbsp"])"_ba;
    race::ResultRow filler;
    filler.blank = true;
    // Copied from the filler, so it is still blank; its start number is the one value such a row
    // passes on.
    race::ResultRow pair = filler;
    pair.startNumber = "42";
    race::ResultRow leader =
        ResultRowOf({"1", "7", "Novák Jan", "U12", "45.23", "&nbsp", "45.23", "&nbsp", "CZE"});
    // The leader has no club, so the margin takes the last cell. The joined column does not use it
    // and still reads "CZE/&nbsp".
    leader.leaderMargin = "-1.50";
    // Copied after the margin was set, so the row has both a club and a margin; the club must win
    // and the margin is not sent.
    race::ResultRow leaderWithClub = leader;
    leaderWithClub.club = "SK";
    QTest::newRow("rows in order, a page filler")
        << QList<race::ResultRow>{ResultRowOf({"1", "7", "Novák Jan", "U12 M", "45.23", "&nbsp", "45.23",
                                               "&nbsp", "CZE", "SK"}),
                                  ResultRowOf({"2", "8", "Svoboda", "U12 M", "46.00", "&nbsp", "46.00",
                                               "+0.77", "&nbsp", "&nbsp"}),
                                  filler}
        << envelope +
               R"(, [["1", "7", "Novák Jan", "U12 M", "CZE/SK", "45.23", "&nbsp", "45.23", "&nbsp", )"
               R"("CZE", "SK"], ["2", "8", "Svoboda", "U12 M", "&nbsp", "46.00", "&nbsp", "46.00", )"
               R"("+0.77", "&nbsp", "&nbsp"], )" +
               blank + "]]";
    QTest::newRow("finish pair without a row keeps its number")
        << QList<race::ResultRow>{pair}
        << envelope + R"(, [["&nbsp", "42", "&nbsp", "&nbsp", "&nbsp", "&nbsp", "&nbsp", "&nbsp", "&nbsp", )"
                      R"("&nbsp"]]])";
    QTest::newRow("leader's margin in place of an unknown club")
        << QList<race::ResultRow>{leader}
        << envelope + R"(, [["1", "7", "Novák Jan", "U12", "CZE/&nbsp", "45.23", "&nbsp", "45.23", "&nbsp", )"
                      R"("CZE", "-1.50"]]])";
    QTest::newRow("a known club stays")
        << QList<race::ResultRow>{leaderWithClub}
        << envelope + R"(, [["1", "7", "Novák Jan", "U12", "CZE/SK", "45.23", "&nbsp", "45.23", "&nbsp", )"
                      R"("CZE", "SK"]]])";
    // The row ends after the first heat, so the remaining cells are placeholders. A heat may hold
    // text instead of a time; its slash passes unescaped and the byte 0xE1 becomes "?".
    QTest::newRow("values escaped, bytes not UTF-8 repaired")
        << QList<race::ResultRow>{ResultRowOf({"1", "5", "O\"Brien\\\t", "U\x1F", "DSQ/br\xE1na"})}
        << envelope + R"(, [["1", "5", "O\"Brien\\\t", "U\u001F", "&nbsp", "DSQ/br?na", "&nbsp", "&nbsp", )"
                      R"("&nbsp", "&nbsp", "&nbsp"]]])";
    QTest::newRow("no rows: nothing to send") << QList<race::ResultRow>{} << "-"_ba;
}

void DocumentsTest::resultRows() {
    QFETCH(QList<race::ResultRow>, rows);
    QFETCH(QByteArray, wire);
    race::ListColumns columns;
    columns.nation = true;
    columns.club = true;
    // Nation and club are both on for all the rows, so the joined column appears in its full form
    // wherever a nation is known.
    QCOMPARE(WireOf(publish::WriteResultRows("123", std::vector<race::ResultRow>(rows.begin(), rows.end()),
                                             columns)),
             wire);
}

void DocumentsTest::rowsWireWithBrokenRow_data() {
    QTest::addColumn<QByteArrayList>("rows");
    QTest::newRow("trailing comma") << QByteArrayList{R"(["1"],)"};
    QTest::newRow("row not closed") << QByteArrayList{R"(["1")", R"(["2"])"};
    // Valid JSON syntax, but no number the parser can hold.
    QTest::newRow("number out of range") << QByteArrayList{R"(["1"])", R"(["2",1e400])"};
}

void DocumentsTest::rowsWireWithBrokenRow() {
    QFETCH(QByteArrayList, rows);
    std::vector<std::string> list;
    for (const auto& row : rows) {
        list.push_back(Std(row));
    }
    // The exception type is part of the check: an exception of the JSON library that got through
    // would fail the test.
    QVERIFY_THROWS_EXCEPTION(testsupport::DocumentError, testsupport::RowsWire("heslo", "1", list));
}

// Event and heat come in as text and go out as JSON numbers without quotes. Unlike the array
// documents, this object holds the codex after the title.
void DocumentsTest::onlineObject() {
    QCOMPARE(WireOf(publish::WriteOnline(
                        {"12", "2", "Zimní pohár<br>Špindlerův Mlýn", "Zimní pohár", "Špindlerův Mlýn", {}},
                        "123"),
                    "he\"slo"),
             R"({ "id" : 12, "pass" : "he\"slo", "heat" : 2, "title" : "Zimní pohár<br>Špindlerův Mlýn", )"
             R"("Codex" : "123", "title1" : "Zimní pohár", "title2" : "Špindlerův Mlýn" })"_ba);
    // "007" goes out as 7, as JSON allows no leading zeros in a number. An empty codex does not
    // stop the document; it is sent as an empty string.
    QCOMPARE(WireOf(publish::WriteOnline({"007", "1", "&nbsp<br>&nbsp", "&nbsp", "&nbsp", {}}, ""), "p"),
             R"({ "id" : 7, "pass" : "p", "heat" : 1, "title" : "&nbsp<br>&nbsp", "Codex" : "", )"
             R"("title1" : "&nbsp", "title2" : "&nbsp" })"_ba);
}

// Event and heat are written as bare numbers, so text that is not plain decimal digits must give
// no document at all. The rows spoil one of the two at a time, the other being a good value.
void DocumentsTest::onlineObjectRejectsNonDecimal_data() {
    QTest::addColumn<QByteArray>("event");
    QTest::addColumn<QByteArray>("heat");

    QTest::newRow("event empty") << ""_ba
                                 << "1"_ba;
    // A lenient conversion would skip the leading blank and accept the 7; here the text has to be
    // digits from its first character.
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
    QVERIFY(!publish::WriteOnline({Std(event), Std(heat), "t", "t1", "t2", {}}, "c").has_value());
}

// Two results come from one raw text: the codex, with "CZE" taken out and cut at the first dot,
// and the label, which keeps the raw text.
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
    // An empty raw text is the one case with substitutes, "0000" as the codex and "0" as the
    // label.
    QTest::newRow("empty") << ""_ba
                           << "0000"_ba
                           << "0"_ba;
    // Taking out "CZE" and cutting at the dot leaves nothing, and the codex stays empty: "0000"
    // stands in for an empty input, not for an empty result.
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
    // Taking "CZE" out of the middle of "CCZEZE" joins the rest into a new "CZE", which stays.
    // Removing until none is left would give an empty codex.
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
    // Starts with a wrong text so that a label left unwritten shows up, above all for the empty
    // input.
    std::string labelText = "stale";
    // This call also fills labelText, so it has to come before the comparison of the label.
    QCOMPARE(Bytes(publish::CleanCodex(Std(raw), labelText)), codex);
    QCOMPARE(Bytes(labelText), label);
}

// A text of nothing but blanks and control characters is sent as the placeholder; once there is
// anything else in it, the text goes out whole, with its outer blanks.
void DocumentsTest::messageDocument_data() {
    QTest::addColumn<QByteArray>("text");
    // Holds the text already escaped, because it is pasted between the quotes of the expected
    // document as it is.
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
    QCOMPARE(WireOf(publish::WriteMessage("123", Std(text))),
             R"([{ "pass" : "heslo", "Codex" : "123" }, { "Message" : ")"_ba + message + "\" }]");
}

// The smallest document: a plain object with the password and a fixed status, and no codex, so
// nothing but the password can vary.
void DocumentsTest::deleteObject() {
    QCOMPARE(WireOf(publish::WriteDelete(), "he\"slo"), R"({ "pass" : "he\"slo", "status" : "on" })"_ba);
}

ORVANA_TEST_CLASS(DocumentsTest)

#include "tst_documents.moc"
