// The live-results receiver over real HTTP on the loopback interface: the
// station's own documents and requests, malformed documents, the update files,
// the summary, the state file and the program.

#include "publish/request.h"
#include "receiver/server.h"
#include "receiver_helpers.h"
#include "test_certs.h"
#include "testmain.h"
#include "testpaths.h"
#include "wire_form.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <filesystem>
#include <httplib.h>
#include <memory>

using namespace Qt::StringLiterals;
using namespace testsupport;
namespace fs = std::filesystem;

namespace {

// Runs the receiver inside the test process and checks it from two sides: the answer a client gets
// over HTTP, and what Summary() and State() then report. Documents go out either through the
// station's own posting code, for requests the station can make, or through a bare httplib client,
// for raw bodies and pages. Tests share no receiver, so counts and versions start from zero and
// can be compared with exact numbers. The `_data` slots supply the rows for the slot of the same
// name. Two tests start the live_receiver executable instead and judge its output and exit code.
std::unique_ptr<receiver::Receiver> StartReceiver(receiver::Options options = {}) {
    // Only a truly empty password is replaced, so a test that needs a particular one sets it in
    // the options. Tests that expect the constructor to throw build the Receiver themselves and do
    // not come through here.
    if (options.password.empty()) {
        options.password = kPassword;
    }
    // The options are moved into the receiver, and it is returned already started, so callers can
    // ask for Port() and BaseUrl() straight away.
    auto server = std::make_unique<receiver::Receiver>(std::move(options));
    server->Start();
    return server;
}

// A plain HTTP client for requests the station's code would not make. The server must already be
// started, since its port is read here. The ten-second read limit turns a receiver that never
// answers into a failed test instead of a hang.
httplib::Client ClientOf(const receiver::Receiver& server) {
    httplib::Client client("127.0.0.1", server.Port());
    client.set_read_timeout(10, 0);
    return client;
}

// The member of the page's state that holds a kind of document.
std::string StateKey(const std::string& endpoint) {
    // Two kinds are named differently in the state than in the URL: "startlist" is kept under
    // "startlists" and "Message" under "message". Others, such as "sync", keep their name.
    if (endpoint == "startlist") {
        return "startlists";
    }
    if (endpoint == "Message") {
        return "message";
    }
    return endpoint;
}

// What the page's state must show of a document: its payload, without the
// envelope and the password.
Json ExpectedView(const std::string& endpoint, const Json& document) {
    // The online document is a single object without an envelope, so its members are picked one by
    // one. "pass" is left out and "Codex" becomes "codex". The result is compared as dumped text,
    // so the order of members here counts.
    if (endpoint == "online") {
        return Json{{"id", document["id"]},         {"heat", document["heat"]},
                    {"title", document["title"]},   {"codex", document["Codex"]},
                    {"title1", document["title1"]}, {"title2", document["title2"]}};
    }
    // In the array documents element 0 is the envelope, so the payload begins at element 1.
    if (endpoint == "sync") {
        return Json{{"fields", document[1]}};
    }
    if (endpoint == "startlist") {
        Json heats = Json::array();
        // Each element after the envelope is an object with one member, whose key is the heat. For
        // example, [envelope, {"1": rowsA}, {"2": rowsB}] becomes heats [{"heat": "1", "rows":
        // rowsA}, {"heat": "2", "rows": rowsB}].
        for (std::size_t i = 1; i < document.size(); ++i) {
            heats.push_back(Json{{"heat", document[i].begin().key()}, {"rows", document[i].begin().value()}});
        }
        return Json{{"heats", heats}};
    }
    if (endpoint == "Message") {
        return Json{{"text", document[1]["Message"]}};
    }
    // What remains is course, finish and result, which share one shape. "delete" does not get this
    // far, because acceptsStationDocuments returns before it asks for a view.
    return Json{{"rows", document[1]}};
}

// Removes "at", which the posted document does not contain and so cannot be predicted from it. The
// view is taken by value, so the caller's copy keeps the member.
Json WithoutTime(Json view) {
    view.erase("at");
    return view;
}

// A row of `count` placeholder strings, as JSON text.
std::string Row(std::size_t count, std::string_view value = "&nbsp") {
    // Builds the text by hand: Row(2) gives ["&nbsp", "&nbsp"]. The value is inserted without
    // escaping, so it must not contain quotes or backslashes.
    std::string row = "[";
    for (std::size_t i = 0; i < count; ++i) {
        row += (i == 0 ? "\"" : ", \"") + std::string(value) + '"';
    }
    return row + ']';
}

// Joins equal rows into one array, so Rows(3, 13) is three rows of thirteen values. Malformed
// cases use it to get either the number or the width of rows wrong while the other stays right.
std::string Rows(std::size_t count, std::size_t width) {
    std::string rows = "[";
    for (std::size_t i = 0; i < count; ++i) {
        rows += (i == 0 ? "" : ", ") + Row(width);
    }
    return rows + ']';
}

// A well-formed envelope. The order of its two members matters, as the "envelope members swapped"
// row shows.
const std::string kEnvelope = R"({ "pass" : "heslo", "Codex" : "1207" })";

// Puts the envelope before the payload. An empty payload adds no comma, which leaves a valid array
// of one element, and a payload of two values joined by a comma gives three elements. Both are
// used to test the element count.
std::string ArrayDocument(const std::string& payload) {
    return '[' + kEnvelope + (payload.empty() ? "" : ", " + payload) + ']';
}

// The last four members of an online document in their required order, so that a row spells out
// only "id", "pass" and "heat". The caller adds the closing brace.
const std::string kOnlineTail = R"("title" : "A<br>B", "Codex" : "1207", "title1" : "A", "title2" : "B")";

} // namespace

// Qt Test calls the private slots as tests. A slot ending in `_data` is not a test itself: it
// fills a table, and the slot without the suffix runs once for each row, reading its values with
// QFETCH. Column names and types must therefore match on both sides.
class ReceiverTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void acceptsStationDocuments_data();
    void acceptsStationDocuments();
    void wrongPassword_data();
    void wrongPassword();
    void malformedDocuments_data();
    void malformedDocuments();
    void oversizedBody();
    void deleteClearsOnlyThatUser();
    void updateFiles();
    void summaryCounts();
    void stateFileKeepsPublication();
    void rehearsedFaultsAndArrivals();
    void unusableStateFile_data();
    void unusableStateFile();
    void blankPasswordRefused();
    void https_data();
    void https();
    void pageAndAssets();
    void program();
    void programCommandLine_data();
    void programCommandLine();
};

void ReceiverTest::acceptsStationDocuments_data() {
    QTest::addColumn<QByteArray>("user");
    QTest::addColumn<int>("index"); // into WholeRace()
    const auto race = WholeRace();
    // Every document is tried for a numbered user and for the empty user ID, which stands for a
    // path without a user part. The two loops give two rows per document.
    for (const QByteArray& user : {"123"_ba, ""_ba}) {
        for (std::size_t i = 0; i < race.size(); ++i) {
            const QByteArray name =
                (user.isEmpty() ? "no user ID, "_ba : "user 123, "_ba) + Bytes(race[i].endpoint);
            QTest::newRow(name.constData()) << user << static_cast<int>(i);
        }
    }
}

// Each document exactly as the station writes and posts it is taken, counted
// and kept without its password, with or without a user ID in the path.
void ReceiverTest::acceptsStationDocuments() {
    QFETCH(QByteArray, user);
    QFETCH(int, index);
    const Publication publication = WholeRace().at(static_cast<std::size_t>(index));
    // A fresh receiver for each row is what allows the exact counts below: one accepted, none
    // rejected.
    auto server = StartReceiver();

    const publish::Outcome outcome = Post(*server, Std(user), publication.endpoint, publication.document);
    QVERIFY2(outcome.success, outcome.caption.c_str());
    QCOMPARE(outcome.code, 200L);
    QCOMPARE(Bytes(outcome.caption), "OK"_ba);

    const Json summary = server->Summary();
    QCOMPARE(summary["documents"][publication.endpoint].get<int>(), 1);
    QCOMPARE(summary["accepted"].get<int>(), 1);
    QCOMPARE(summary["rejected"].get<int>(), 0);

    const Json state = server->State(Std(user));
    QCOMPARE(Bytes(state["user"].get<std::string>()), user);
    // This holds for "delete" too: accepting it raises the version even though this user had
    // published nothing before.
    QVERIFY(state["version"].get<int>() > 0);
    // An accepted delete leaves no document to compare, so the remaining checks apply to the other
    // kinds only.
    if (publication.endpoint == "delete") {
        QVERIFY(state["online"].is_null());
        return;
    }
    const Json kept = state[StateKey(publication.endpoint)];
    QVERIFY2(!kept.is_null(), state.dump().c_str());
    // Comparing dumps instead of Json values also checks the order of members, and a failure
    // prints both texts.
    QCOMPARE(Bytes(WithoutTime(kept).dump()),
             Bytes(ExpectedView(publication.endpoint, publication.document).dump()));
    QCOMPARE(Bytes(state["codex"].get<std::string>()), QByteArray(kCodex));
    // Searches the whole dumped state, not just the kept document, so the password may not turn up
    // under any other member either.
    QVERIFY(state.dump().find(kPassword) == std::string::npos);
    // The page of "/" shows the user who published last.
    QVERIFY(server->State(std::nullopt)["user"] == state["user"]);
}

void ReceiverTest::wrongPassword_data() {
    QTest::addColumn<int>("index");
    const auto race = WholeRace();
    for (std::size_t i = 0; i < race.size(); ++i) {
        QTest::newRow(race[i].endpoint.c_str()) << static_cast<int>(i);
    }
}

// A document with another password is refused with 401, as the station shows
// it ("401 Unauthorized"), and changes nothing.
void ReceiverTest::wrongPassword() {
    // The documents are the station's correct ones and the receiver is the side with a different
    // password, so the password is the only possible ground for refusal.
    QFETCH(int, index);
    const std::string endpoint = WholeRace().at(static_cast<std::size_t>(index)).endpoint;
    receiver::Options options;
    options.password = "jine heslo";
    auto server = StartReceiver(options);

    const Publication publication = WholeRace().at(static_cast<std::size_t>(index));
    const publish::Outcome outcome = Post(*server, "123", endpoint, publication.document);
    QCOMPARE(outcome.code, 401L);
    QCOMPARE(Bytes(outcome.caption), "401 Unauthorized"_ba);

    const Json summary = server->Summary();
    QCOMPARE(summary["documents"][endpoint].get<int>(), 0);
    QCOMPARE(summary["rejected"].get<int>(), 1);
    QCOMPARE(summary["rejectedByEndpoint"][endpoint].get<int>(), 1);
    // Rejections are listed in the order they happened, so the last entry belongs to the request
    // just made.
    const Json rejection = summary["rejections"].back();
    QCOMPARE(rejection["status"].get<int>(), 401);
    QCOMPARE(Bytes(rejection["reason"].get<std::string>()), "wrong password"_ba);
    QCOMPARE(Bytes(rejection["user"].get<std::string>()), "123"_ba);
    // Asking for a user with nothing accepted still gives a state: it carries the requested ID and
    // version 0. The refused document has not raised the version.
    QVERIFY(server->State("123")["user"] == "123");
    QCOMPARE(server->State("123")["version"].get<int>(), 0);
}

void ReceiverTest::malformedDocuments_data() {
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<QByteArray>("contentType");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("reason"); // a part of the reason

    const QByteArray json = "application/json"_ba;
    // Fixes the content type to JSON, which all but one of the rows use. That one row is added by
    // hand below.
    const auto row = [&](const char* name, const char* path, const std::string& body, int status,
                         const char* reason) {
        QTest::newRow(name) << QByteArray(path) << json << Bytes(body) << status << QByteArray(reason);
    };
    // A valid sync payload, so that in the rows using it the fault lies in what surrounds it.
    const std::string sync = R"(["SYNC", "5"])";

    // The body and the envelope.
    row("not JSON", "/123/sync", "[" + kEnvelope + ", " + sync, 400, "the body is not JSON");
    // No bytes at all count as a body that does not parse, with the same reason as broken JSON.
    row("empty body", "/123/sync", "", 400, "the body is not JSON");
    // The byte 0xFF cannot occur in UTF-8. An ordinary literal is needed here, because a raw
    // string would keep \xff as four characters.
    row("not UTF-8", "/123/Message", ArrayDocument("{ \"Message\" : \"\xff\" }"), 400,
        "the body is not JSON");
    // 1e400 is correct JSON grammar but beyond the range of a double, which ends near 1.8e308. The
    // reason therefore carries a detail after the general text.
    row("number out of range", "/123/online",
        R"({ "id" : 1e400, "pass" : "heslo", "heat" : 2, "title" : "", "Codex" : "", "title1" : "", )"
        R"("title2" : "" })",
        400, "the body is not JSON: number overflow");
    row("object for an array document", "/123/sync", R"({ "pass" : "heslo" })", 400,
        "the document must be a JSON array, not an object");
    row("empty array", "/123/sync", "[]", 400, "empty array");
    row("envelope not an object", "/123/sync", R"(["heslo", ["SYNC", "5"]])", 400,
        "element 0 must be the envelope object");
    // JSON itself gives the order of members no meaning, but this format does. The reason lists
    // the expected names and then the names found, in the order they came.
    row("envelope members swapped", "/123/sync", R"([{ "Codex" : "1207", "pass" : "heslo" }, ["SYNC", "5"]])",
        400,
        "the envelope must have exactly the members \"pass\", \"Codex\" in this order, not \"Codex\", "
        "\"pass\"");
    row("envelope with a third member", "/123/sync",
        R"([{ "pass" : "heslo", "Codex" : "1207", "user" : "123" }, ["SYNC", "5"]])", 400,
        "the envelope must have exactly the members");
    // Only the end of the reason is given, the part that lists the members actually found. The
    // test looks for a substring, so any telling piece will do.
    row("envelope without codex", "/123/sync", R"([{ "pass" : "heslo" }, ["SYNC", "5"]])", 400,
        "not \"pass\"");
    row("codex a number", "/123/sync", R"([{ "pass" : "heslo", "Codex" : 1207 }, ["SYNC", "5"]])", 400,
        "\"Codex\" must be a string, not a number");
    // A parsed JSON object normally holds one value per name, so a repeated member would vanish
    // unnoticed. The receiver has to report it as an error of its own.
    row("member named twice", "/123/sync",
        R"([{ "pass" : "heslo", "Codex" : "1", "Codex" : "2" }, ["SYNC", "5"]])", 400,
        "the member \"Codex\" appears twice");

    // sync
    row("sync with three fields", "/123/sync", ArrayDocument(R"(["SYNC", "1", "2"])"), 400,
        "element 1 has 3 values, expected 2");
    // Values are numbered from 0: "SYNC" is value 0, so the number 5 is value 1. The count of two
    // is right, which leaves the type as the fault.
    row("sync with a number", "/123/sync", ArrayDocument(R"(["SYNC", 5])"), 400,
        "value 1 is a number, expected a string");
    // The envelope and two payloads make three elements, though each payload alone would be valid.
    row("sync twice", "/123/sync", ArrayDocument(sync + ", " + sync), 400, "not 3 elements");
    row("sync without payload", "/123/sync", ArrayDocument(""), 400, "not 1 element");

    // startlist
    row("heat key not a number", "/123/startlist", ArrayDocument("{ \"H1\" : [" + Row(7) + "] }"), 400,
        "the heat \"H1\" of element 1 is not a heat number");
    // Several heats are sent as several elements, each with one member. Two heats in the same
    // object are refused even though both lists are well formed.
    row("two heats in one object", "/123/startlist",
        ArrayDocument("{ \"1\" : [" + Row(7) + "], \"2\" : [" + Row(7) + "] }"), 400,
        "element 1 has 2 members");
    // Rows are numbered from 0, so "row 1" is the second one. The first row has the right seven
    // values, which shows that checking goes on past the first row.
    row("start-list row of six", "/123/startlist",
        ArrayDocument("{ \"1\" : [" + Row(7) + ", " + Row(6) + "] }"), 400,
        "start list \"1\", row 1 has 6 values, expected 7");
    row("start list not an array", "/123/startlist", ArrayDocument(R"({ "1" : "rows" })"), 400,
        "start list \"1\" must be an array of rows");
    row("start list as an array", "/123/startlist", ArrayDocument("[" + Row(7) + "]"), 400,
        "element 1 must be an object");

    // course
    row("course of three rows", "/123/course", ArrayDocument(Rows(3, 13)), 400,
        "the course has 3 rows, expected 4");
    // Four rows, as required, with the third one short by a value; it is reported as row 2.
    row("course row of twelve", "/123/course",
        ArrayDocument("[" + Row(13) + ", " + Row(13) + ", " + Row(12) + ", " + Row(13) + "]"), 400,
        "course row 2 has 12 values, expected 13");
    // Row(4) is an array of four strings, so the number of rows passes and the check fails only
    // when it finds that row 0 is not an array.
    row("course rows not nested", "/123/course", ArrayDocument(Row(4)), 400,
        "course row 0 must be an array of strings, not a string");

    // finish and result
    row("finish row of nine", "/123/finish", ArrayDocument("[" + Row(10) + ", " + Row(9) + "]"), 400,
        "row 1 has 9 values, expected 10 or 11");
    row("finish row of twelve", "/123/finish", ArrayDocument("[" + Row(12) + "]"), 400,
        "row 0 has 12 values, expected 10 or 11");
    row("finish without rows", "/123/finish", ArrayDocument("[]"), 400, "the list of rows is empty");
    // Each row has a valid width of ten, so only the total is wrong: 15 is not a multiple of 10.
    row("result of fifteen rows", "/123/result", ArrayDocument(Rows(15, 10)), 400,
        "the result list has 15 rows, expected a multiple of 10");
    // The handwritten row has eleven values with null at position 3. substr(1) drops the opening
    // bracket of Rows(9, 10), so its nine rows follow in the same array. That makes ten rows, the
    // total is valid, and the null is the only fault.
    row("result value null", "/123/result",
        ArrayDocument("[[\"1\", \"2\", \"3\", null, \"5\", \"6\", \"7\", \"8\", \"9\", \"10\", \"11\"], " +
                      Rows(9, 10).substr(1)),
        400, "row 0, value 3 is null, expected a string");
    row("result rows as an object", "/123/result", ArrayDocument(R"({ "rows" : [] })"), 400,
        "element 1 must be the array of rows, not an object");

    // Message
    row("message with another member", "/123/Message",
        ArrayDocument(R"({ "Message" : "x", "Color" : "red" })"), 400,
        "the message object must have exactly the members \"Message\"");
    row("message a number", "/123/Message", ArrayDocument(R"({ "Message" : 5 })"), 400,
        "\"Message\" must be a string, not a number");
    // Member names are matched with their case, so "message" is a different member from "Message".
    row("message lower case", "/123/Message", ArrayDocument(R"({ "message" : "x" })"), 400,
        "not \"message\"");

    // online
    row("online members out of order", "/123/online",
        R"({ "id" : 12, "heat" : 1, "pass" : "heslo", )" + kOnlineTail + " }", 400,
        "the online object must have exactly the members \"id\", \"pass\", \"heat\", \"title\", \"Codex\", "
        "\"title1\", \"title2\" in this order");
    row("online id as text", "/123/online",
        R"({ "id" : "12", "pass" : "heslo", "heat" : 1, )" + kOnlineTail + " }", 400,
        "\"id\" must be an integer, not a string");
    // A fraction is a JSON number but not an integer, so the reason calls it "a number", while the
    // text "12" in the row above is called "a string".
    row("online heat a fraction", "/123/online",
        R"({ "id" : 12, "pass" : "heslo", "heat" : 1.5, )" + kOnlineTail + " }", 400,
        "\"heat\" must be an integer, not a number");
    row("online without title2", "/123/online",
        R"({ "id" : 12, "pass" : "heslo", "heat" : 1, "title" : "A", "Codex" : "1", "title1" : "A" })", 400,
        "the online object must have exactly the members");
    row("online as an array", "/123/online", R"([{ "id" : 12, "pass" : "heslo" }])", 400,
        "the document must be a JSON object, not an array");
    // This object also lacks the titles and the codex, yet the reason names "pass": the password
    // member is looked for before the full list of members is checked.
    row("online without pass", "/123/online", R"({ "id" : 12, "heat" : 1 })", 400,
        "the document has no string member \"pass\"");

    // delete
    row("delete status off", "/123/delete", R"({ "pass" : "heslo", "status" : "off" })", 400,
        "\"status\" must be \"on\"");
    row("delete with another member", "/123/delete", R"({ "pass" : "heslo", "status" : "on", "all" : "1" })",
        400, "the delete object must have exactly the members \"pass\", \"status\"");
    // The path has no user ID, so this row also shows that the short form of the path goes through
    // the same checks.
    row("delete members swapped", "/delete", R"({ "status" : "on", "pass" : "heslo" })", 400,
        "in this order, not \"status\", \"pass\"");

    // The request around the document.
    QTest::newRow("not JSON content") << "/123/sync"_ba
                                      << "text/plain"_ba << Bytes(ArrayDocument(sync)) << 415
                                      << "the Content-Type must be application/json"_ba;
    // The document is valid in this and the next two rows; only the path is wrong. Such a request
    // still counts as rejected, since the shared test expects one rejection for every row.
    row("unknown endpoint", "/123/results", ArrayDocument(sync), 404, "no such endpoint: POST /123/results");
    row("user ID not digits", "/abc/sync", ArrayDocument(sync), 404, "no such endpoint");
    // Paths are matched with their case too: the endpoint is "Message", not "message".
    row("endpoint in lower case", "/123/message", ArrayDocument(R"({ "Message" : "x" })"), 404,
        "no such endpoint");
}

// A malformed document is refused with the reason in the body, counted as
// rejected and not kept; every check names what is wrong.
void ReceiverTest::malformedDocuments() {
    QFETCH(QByteArray, path);
    QFETCH(QByteArray, contentType);
    QFETCH(QByteArray, body);
    QFETCH(int, status);
    QFETCH(QByteArray, reason);
    auto server = StartReceiver();
    // A bare client sends the bytes exactly as given. Broken JSON, bad UTF-8 or a repeated member
    // could not be carried by a parsed document.
    auto client = ClientOf(*server);

    const auto answer = client.Post(Std(path), Std(body), Std(contentType));
    QVERIFY(answer);
    QCOMPARE(answer->status, status);
    // The row gives only a part of the reason, so this is a search. The full text is compared
    // further down, between the answer and the recorded rejection.
    QVERIFY2(answer->body.find(Std(reason)) != std::string::npos, answer->body.c_str());

    const Json summary = server->Summary();
    QCOMPARE(summary["accepted"].get<int>(), 0);
    QCOMPARE(summary["rejected"].get<int>(), 1);
    QCOMPARE(summary["rejections"].back()["status"].get<int>(), status);
    QCOMPARE(Bytes(summary["rejections"].back()["reason"].get<std::string>()), Bytes(answer->body));
    QCOMPARE(server->State("123")["version"].get<int>(), 0);
    // With nothing accepted there is no last publisher, so the state asked for without a user
    // names none.
    QVERIFY(server->State(std::nullopt)["user"].is_null());
}

// A body over the limit is refused before it is read, and counted like any
// other refused document.
void ReceiverTest::oversizedBody() {
    receiver::Options options;
    // Low enough for the result list to exceed it and for the sync document at the end to fit.
    options.maxBodyBytes = 1000;
    auto server = StartReceiver(options);
    const publish::Outcome outcome = Post(*server, "123", "result", ResultDocument());
    QCOMPARE(Bytes(outcome.caption), "413 Payload Too Large"_ba);
    const Json summary = server->Summary();
    QCOMPARE(summary["rejectedByEndpoint"]["result"].get<int>(), 1);
    QCOMPARE(Bytes(summary["rejections"].back()["reason"].get<std::string>()),
             "the body is larger than 1000 bytes"_ba);
    // The refusal concerns that one request: the receiver goes on serving, and a small document
    // from the same user is accepted.
    QVERIFY(Post(*server, "123", "sync", SyncDocument()).success);
}

// "delete" clears what its user published and nothing of another user; a
// delete with a wrong password clears nothing.
void ReceiverTest::deleteClearsOnlyThatUser() {
    auto server = StartReceiver();
    // Publishes one document of every kind except the delete, so that each member checked below
    // was filled before the clearing.
    for (const Publication& publication : WholeRace()) {
        if (publication.endpoint != "delete") {
            QVERIFY(Post(*server, "123", publication.endpoint, publication.document).success);
        }
    }
    QVERIFY(Post(*server, "456", "online", OnlineDocument("Jiný závod", "Slalom", 1)).success);

    // The refused delete comes first, while there is still something to lose; the result list must
    // survive it.
    QCOMPARE(Post(*server, "123", "delete", DeleteDocument("spatne")).code, 401L);
    QVERIFY(!server->State("123")["result"].is_null());

    // Taken just before the accepted delete. The version has to change with the clearing as well,
    // because it is what tells an open page that there is something new.
    const int before = server->State("123")["version"].get<int>();
    QVERIFY(Post(*server, "123", "delete", DeleteDocument()).success);
    const Json cleared = server->State("123");
    // These are the names used in the state, so "startlists" and "message" appear instead of the
    // endpoint names.
    for (const char* kind : {"online", "sync", "startlists", "course", "finish", "result", "message"}) {
        QVERIFY2(cleared[kind].is_null(), kind);
    }
    QVERIFY(cleared["version"].get<int>() != before);

    const Json other = server->State("456");
    QCOMPARE(Bytes(other["online"]["title1"].get<std::string>()), "Jiný závod"_ba);

    // The race can be published again after the clearing.
    QVERIFY(Post(*server, "123", "Message", MessageDocument("Znovu")).success);
    QCOMPARE(Bytes(server->State("123")["message"]["text"].get<std::string>()), "Znovu"_ba);
    // Two deletes were sent, but the one with the wrong password is not counted under "documents".
    QCOMPARE(server->Summary()["documents"]["delete"].get<int>(), 1);
}

// The version line, the archive and its signature come from the update folder
// byte for byte, through the station's own GET; a missing file is 404.
void ReceiverTest::updateFiles() {
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const fs::path dir(folder.path().toStdString());
    // Ends in CR LF, so any conversion of line ends on the way would show in the comparison.
    const std::string version = "1.4.0.0;2500000;on\r\n";
    std::string archive("PK\x03\x04", 4);
    // Since 7 and 256 have no common factor, the bytes run through all 256 values, zero included,
    // before repeating. With i = 37, for example, 259 % 256 gives 3. A transfer that stopped at a
    // zero byte or treated the data as text would be noticed.
    for (int i = 0; i < 70000; ++i) {
        archive.push_back(static_cast<char>(i * 7 % 256));
    }
    const std::string signature = "untrusted comment: signature\nRWQ...\n";
    WriteBytes(dir / "version.txt", version);
    WriteBytes(dir / "Update.zip", archive);
    WriteBytes(dir / "Update.zip.minisig", signature);

    receiver::Options options;
    options.updateDir = dir;
    auto server = StartReceiver(options);
    // The last argument limits the size of the answer: 1 << 20 is 1,048,576 bytes, well above the
    // archive's 70,004.
    const auto get = [&](const std::string& query) {
        return publish::GetRequest(server->BaseUrl() + "file.php?" + query, publish::TransportOptions{},
                                   1u << 20);
    };

    const publish::GetAnswer versionAnswer = get("get_version");
    QVERIFY(versionAnswer.complete);
    QCOMPARE(versionAnswer.code, 200L);
    QCOMPARE(Bytes(versionAnswer.body), Bytes(version));
    const publish::GetAnswer archiveAnswer = get("get_file");
    QCOMPARE(archiveAnswer.code, 200L);
    // A plain equality check, so that a failure does not print the binary archive.
    QVERIFY(archiveAnswer.body == archive);
    const publish::GetAnswer signatureAnswer = get("get_signature");
    QCOMPARE(signatureAnswer.code, 200L);
    QCOMPARE(Bytes(signatureAnswer.body), Bytes(signature));

    // A file taken away while the receiver runs is missing at once.
    fs::remove(dir / "Update.zip.minisig");
    QCOMPARE(get("get_signature").code, 404L);
    QCOMPARE(get("get_other").code, 404L);
    // Two names in one query are refused as a whole; the receiver does not pick one of them.
    QCOMPARE(get("get_version&get_file").code, 404L);

    const Json requests = server->Summary()["updateRequests"];
    QCOMPARE(requests["get_version"].get<int>(), 1);
    QCOMPARE(requests["get_file"].get<int>(), 1);
    // Two, because the request made after the file was removed counts as well. The combined query
    // above adds to neither get_version nor get_file, which stay at 1.
    QCOMPARE(requests["get_signature"].get<int>(), 2);

    // Without an update folder there is nothing to download.
    auto bare = StartReceiver();
    QCOMPARE(
        publish::GetRequest(bare->BaseUrl() + "file.php?get_version", publish::TransportOptions{}, 1024).code,
        404L);
}

// The summary the demo prints: documents per endpoint, the rejections with
// their reasons in order, the size of the last result list.
void ReceiverTest::summaryCounts() {
    auto server = StartReceiver();
    auto client = ClientOf(*server);
    QVERIFY(Post(*server, "123", "sync", SyncDocument()).success);
    QVERIFY(Post(*server, "123", "sync", SyncDocument()).success);
    // Published under the empty user ID, which then appears as a user of its own in the list
    // below.
    QVERIFY(Post(*server, "", "result", ResultDocument()).success);
    QCOMPARE(Post(*server, "123", "course", CourseDocument("spatne")).code, 401L);
    QCOMPARE(client.Post("/123/finish", ArrayDocument("[]"), "application/json")->status, 400);

    const auto answer = client.Get("/api/summary");
    QVERIFY(answer);
    QCOMPARE(answer->status, 200);
    QCOMPARE(Bytes(answer->get_header_value("Content-Type")), "application/json; charset=utf-8"_ba);
    const Json summary = Json::parse(answer->body);
    // Endpoints without a document are listed with 0, and the comparison as text fixes their order
    // too.
    QCOMPARE(
        Bytes(summary["documents"].dump()),
        R"({"sync":2,"startlist":0,"course":0,"finish":0,"result":1,"Message":0,"online":0,"delete":0})"_ba);
    QCOMPARE(summary["accepted"].get<int>(), 3);
    QCOMPARE(summary["rejected"].get<int>(), 2);
    QCOMPARE(summary["rejectedByEndpoint"]["course"].get<int>(), 1);
    QCOMPARE(summary["rejectedByEndpoint"]["finish"].get<int>(), 1);
    QCOMPARE(summary["rejections"].size(), std::size_t{2});
    QCOMPARE(Bytes(summary["rejections"][0]["reason"].get<std::string>()), "wrong password"_ba);
    QCOMPARE(summary["rejections"][1]["status"].get<int>(), 400);
    QCOMPARE(Bytes(summary["rejections"][1]["reason"].get<std::string>()), "the list of rows is empty"_ba);
    // Two separate counts: the 20 rows of the list as sent, and the competitors among them, which
    // must equal the helper's number of data rows.
    QCOMPARE(summary["lastResultRows"].get<int>(), 20);
    QCOMPARE(summary["lastResultCompetitors"].get<std::size_t>(), kResultDataRows);
    // The empty ID comes first although it published after 123, so the list does not follow the
    // order of arrival.
    QCOMPARE(Bytes(summary["users"].dump()), R"(["","123"])"_ba);
    QVERIFY(answer->body.find(kPassword) == std::string::npos);
}

// With a state file the receiver shows the same race after a restart; the file
// never holds the password.
// For rehearsing outages: the receiver answers like a poor service on
// request, and writes every accepted document, in order, to its arrivals file.
void ReceiverTest::rehearsedFaultsAndArrivals() {
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    receiver::Options options;
    // Enables POST /api/fault, which takes the mode as plain text. The end of the test shows that
    // the path does not exist without this option.
    options.faultControl = true;
    options.arrivalsFile = fs::path(folder.path().toStdString()) / "arrivals.jsonl";
    auto server = StartReceiver(options);
    auto client = ClientOf(*server);
    // Returns 0 when no answer arrives, so the comparison with an expected status fails cleanly
    // instead of reading an empty result.
    const auto fault = [&client](const std::string& mode) {
        const auto answer = client.Post("/api/fault", mode, "text/plain");
        return answer ? answer->status : 0;
    };
    QVERIFY(Post(*server, "123", "sync", SyncDocument()).success);
    // The mode stays set for the documents that follow until another one replaces it.
    QCOMPARE(fault("503"), 200);
    QCOMPARE(Post(*server, "123", "finish", FinishDocument()).code, 503L);
    // Replaces the 503 mode: documents are accepted again, only late. The number is in
    // milliseconds, as is the elapsed time it is compared with.
    QCOMPARE(fault("slow 300"), 200);
    QElapsedTimer clock;
    clock.start();
    QVERIFY(Post(*server, "123", "result", ResultDocument()).success);
    QVERIFY(clock.elapsed() >= 300);
    QCOMPARE(fault("up"), 200);
    // An unknown mode and a delay that is not a number are both answered with 400, and neither
    // stops the service: the next sync is accepted.
    QCOMPARE(fault("sideways"), 400);
    QCOMPARE(fault("slow x"), 400);
    QVERIFY(Post(*server, "123", "sync", SyncDocument()).success);
    // The refused document was neither kept nor counted as the station's fault.
    QCOMPARE(server->Summary()["rejected"].get<int>(), 0);
    QVERIFY(!server->State("123").contains("finish") || server->State("123")["finish"].is_null());

    // Read while the receiver is still running, so each arrival must be in the file by the time
    // its request has been answered.
    const std::string arrivals = ReadBytes(options.arrivalsFile);
    QVERIFY(arrivals.find(kPassword) == std::string::npos);
    QStringList endpoints;
    // One JSON object per line. Skipping empty parts drops the piece after the final line end,
    // which would not parse.
    for (const QString& line : QString::fromStdString(arrivals).split(u'\n', Qt::SkipEmptyParts)) {
        const Json arrival = Json::parse(line.toStdString());
        QVERIFY(arrival["user"] == "123");
        QVERIFY(arrival["document"].is_array());
        endpoints << QString::fromStdString(arrival["endpoint"].get<std::string>());
    }
    // The finish list refused with 503 is missing, and the slow result stands between the two
    // syncs, in the order of acceptance.
    QCOMPARE(endpoints, (QStringList{u"sync"_s, u"result"_s, u"sync"_s}));

    // Without the option there is no such control.
    auto plain = StartReceiver();
    auto plainClient = ClientOf(*plain);
    const auto refused = plainClient.Post("/api/fault", "503", "text/plain");
    QVERIFY(refused && refused->status == 404);
}

void ReceiverTest::stateFileKeepsPublication() {
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    receiver::Options options;
    options.stateFile = fs::path(folder.path().toStdString()) / "state.json";

    Json summary;
    Json state;
    {
        // Lives only in this block. The first receiver is destroyed before the file is read and
        // before a second one opens it.
        auto server = StartReceiver(options);
        for (const Publication& publication : WholeRace()) {
            if (publication.endpoint != "delete") {
                QVERIFY(Post(*server, "123", publication.endpoint, publication.document).success);
            }
        }
        // Adds a rejection, so that the comparison of summaries also covers refused documents and
        // not just accepted ones.
        QCOMPARE(Post(*server, "123", "sync", SyncDocument("spatne")).code, 401L);
        summary = server->Summary();
        state = server->State("123");
    }
    const std::string saved = ReadBytes(options.stateFile);
    QVERIFY(!saved.empty());
    QVERIFY(saved.find(kPassword) == std::string::npos);

    auto restarted = StartReceiver(options);
    // Whole dumps are compared, so every count, reason and time in them must come back from the
    // file unchanged.
    QCOMPARE(Bytes(restarted->Summary().dump()), Bytes(summary.dump()));
    QCOMPARE(Bytes(restarted->State("123").dump()), Bytes(state.dump()));
    // The user who published last is restored too; otherwise the state asked for without a user
    // would be empty after the restart.
    QCOMPARE(Bytes(restarted->State(std::nullopt).dump()), Bytes(state.dump()));

    // Versions go on growing, so that an open page sees the next document.
    QVERIFY(Post(*restarted, "123", "sync", SyncDocument()).success);
    QVERIFY(restarted->State("123")["version"].get<int>() > state["version"].get<int>());
}

void ReceiverTest::unusableStateFile_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::newRow("not JSON") << "{ broken"_ba;
    QTest::newRow("another JSON file") << R"({"documents": {}})"_ba;
    // Starts from a file the store itself would write, holding one accepted sync document. Each
    // variant below copies it and spoils one place, so the refusal can be traced to that place.
    const Json good = [] {
        receiver::LiveStore store;
        store.Accept("123", receiver::Endpoint::Sync, SyncDocument(), 1);
        return store.Save().second;
    }();
    Json badDocument = good;
    // Cuts the kept sync payload from two values to one. The rest of the file is intact, so it is
    // refused only if kept documents are checked again on loading.
    badDocument["users"]["123"]["latest"]["sync"]["document"][1] = Json::array({"SYNC"});
    QTest::newRow("a kept document malformed") << Bytes(badDocument.dump());
    Json badCount = good;
    badCount["rejected"] = -1;
    QTest::newRow("a negative count") << Bytes(badCount.dump());
    Json badUser = good;
    // Copies a valid user's record under a name that is not made of digits, so the key is wrong
    // and its content is not.
    badUser["users"]["../x"] = badUser["users"]["123"];
    QTest::newRow("a user ID that is not one") << Bytes(badUser.dump());
}

// A state file the receiver cannot use stops it before it serves, and the file
// stays as it was.
void ReceiverTest::unusableStateFile() {
    QFETCH(QByteArray, content);
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    receiver::Options options;
    // Set here because StartReceiver is not used. With an empty password the constructor could
    // throw for that reason, and the test would pass without the state file being looked at.
    options.password = kPassword;
    options.stateFile = fs::path(folder.path().toStdString()) / "state.json";
    WriteBytes(options.stateFile, Std(content));
    // The exception comes from the constructor, so no port has been opened and Start() is never
    // reached.
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, receiver::Receiver{options});
    QCOMPARE(Bytes(ReadBytes(options.stateFile)), content);
}

void ReceiverTest::blankPasswordRefused() {
    receiver::Options options;
    // Spaces and a tab only. The string is not empty, so the receiver has to look at its content
    // to see that it amounts to no password.
    options.password = " \t ";
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, receiver::Receiver{options});
}

// The live page and its files are served from the program itself, with a
// policy that lets the page run only its own script.
void ReceiverTest::pageAndAssets() {
    auto server = StartReceiver();
    auto client = ClientOf(*server);
    // The start page, the page of one user and the page of the empty user ID are all the same
    // document as far as these checks go.
    for (const char* path : {"/", "/live/123", "/live/"}) {
        const auto page = client.Get(path);
        QVERIFY(page);
        QCOMPARE(page->status, 200);
        QCOMPARE(Bytes(page->get_header_value("Content-Type")), "text/html; charset=utf-8"_ba);
        // The positions of the result row's columns come first, then the page's script.
        const std::size_t columns = page->body.find(R"(<script src="/static/columns.js")");
        QVERIFY(columns != std::string::npos);
        QVERIFY(page->body.find(R"(<script src="/static/live.js")") > columns);
        QVERIFY(page->get_header_value("Content-Security-Policy").find("script-src 'self'") !=
                std::string::npos);
    }
    const auto script = client.Get("/static/live.js");
    QCOMPARE(script->status, 200);
    QCOMPARE(Bytes(script->get_header_value("Content-Type")), "text/javascript; charset=utf-8"_ba);
    QVERIFY(script->body.find("textContent") != std::string::npos);
    const auto columns = client.Get("/static/columns.js");
    QCOMPARE(columns->status, 200);
    QCOMPARE(Bytes(columns->get_header_value("Content-Type")), "text/javascript; charset=utf-8"_ba);
    QVERIFY(columns->body.find("window.orvanaColumns") != std::string::npos);
    QCOMPARE(client.Get("/static/live.css")->status, 200);
    QCOMPARE(client.Get("/static/other.js")->status, 404);
    // An ID that is not made of digits gives 404 as part of a page's path, but 400 as a parameter
    // of the state request, whose path does exist.
    QCOMPARE(client.Get("/live/abc")->status, 404);
    QCOMPARE(client.Get("/api/state?user=abc")->status, 400);

    QVERIFY(Post(*server, "123", "sync", SyncDocument()).success);
    const auto state = client.Get("/api/state?user=123");
    QCOMPARE(state->status, 200);
    // The state changes with each document, so a browser must not answer a repeated request from
    // its cache.
    QCOMPARE(Bytes(state->get_header_value("Cache-Control")), "no-store"_ba);
    QCOMPARE(Bytes(Json::parse(state->body)["sync"]["fields"].dump()), R"(["SYNC","5"])"_ba);
}

// The program: prints its port first, serves until SIGTERM, then ends with 0.
void ReceiverTest::program() {
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const fs::path dir(folder.path().toStdString());
    // The file ends with a line end, while the post below uses the password without one. The
    // program therefore has to strip it when reading.
    WriteBytes(dir / "password.txt", "tajne heslo\n");
    WriteBytes(dir / "version.txt", "1.4.0.0;10;on\n");

    QProcess process;
    // Port 0 lets the system choose a free port, so the test does not collide with other programs.
    // The real number is known only from the first line the program prints.
    process.start(QString::fromStdString((testsupport::BinaryDir() / "bin" / "live_receiver").string()),
                  {u"--password-file"_s, QString::fromStdString((dir / "password.txt").string()), u"--port"_s,
                   u"0"_s, u"--update-dir"_s, folder.path(), u"--state-file"_s,
                   QString::fromStdString((dir / "state.json").string())});
    QVERIFY2(process.waitForStarted(10000), qPrintable(process.errorString()));
    // Waits for a whole line, so the port number cannot be read half written.
    QTRY_VERIFY_WITH_TIMEOUT(process.canReadLine(), 20000);
    const QByteArray first = process.readLine().trimmed();
    QVERIFY2(first.startsWith("port "), first.constData());
    bool ok = false;
    // Skips the five characters of "port ", so "port 41234" gives 41234. toInt() returns 0 for
    // text that is not a number, and both the flag and the value are checked.
    const int port = first.mid(5).toInt(&ok);
    QVERIFY(ok && port > 0);

    const std::string base = "http://127.0.0.1:" + std::to_string(port) + "/";
    const publish::Outcome good = testsupport::PostDocument(
        base, "7", "tajne heslo", "sync", *testsupport::SyncDocument("tajne heslo", "1", "SYNC;1"), {});
    QVERIFY2(good.success, good.caption.c_str());
    // Right for the receivers started by StartReceiver but wrong for this program, so it produces
    // the refusal looked for in the error output below.
    QCOMPARE(testsupport::PostDocument(base, "7", kPassword, "sync", SyncDocument(), {}).code, 401L);
    const auto version = publish::GetRequest(base + "file.php?get_version", {}, 1024);
    QCOMPARE(Bytes(version.body), "1.4.0.0;10;on\n"_ba);
    const auto summary = publish::GetRequest(base + "api/summary", {}, 1u << 20);
    QCOMPARE(Json::parse(summary.body)["documents"]["sync"].get<int>(), 1);

    // On Unix this sends SIGTERM, which the program has to handle: without a handler the process
    // would die from the signal and the exit status would not be NormalExit.
    process.terminate();
    QVERIFY(process.waitForFinished(20000));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 0);
    const QByteArray errors = process.readAllStandardError();
    // Each refusal is logged with its status, user, endpoint and reason. The error output and the
    // state file are read only after the program has ended, so both are complete.
    QVERIFY2(errors.contains("rejected 401 7/sync: wrong password"), errors.constData());
    QVERIFY(!errors.contains("tajne"));
    QVERIFY(ReadBytes(dir / "state.json").find("tajne") == std::string::npos);
}

void ReceiverTest::https_data() {
    QTest::addColumn<bool>("trusted");
    QTest::newRow("the test CA trusted") << true;
    QTest::newRow("not trusted") << false;
}

// With a certificate and its key the receiver serves HTTPS: the station's own
// post is accepted when it trusts the certificate's CA and refused, with
// nothing received, when it does not.
void ReceiverTest::https() {
    QFETCH(bool, trusted);
    // Kept for the whole test, because the receiver and the client are given paths to the files it
    // provides.
    const TestCertificates certificates;
    receiver::Options options;
    options.tlsCertificate = certificates.Server().certificate;
    options.tlsKey = certificates.Server().privateKey;
    auto server = StartReceiver(options);
    QVERIFY(server->BaseUrl().starts_with("https://127.0.0.1:"));

    publish::TransportOptions transport;
    // The untrusted case still names a real certificate, just not the CA that signed the server's.
    // The connection then fails because of the missing trust and not because a bundle is absent.
    transport.caBundle =
        trusted ? certificates.CaBundle().string() : certificates.SelfSigned().certificate.string();
    const Publication publication = WholeRace().front();
    const publish::Outcome outcome = testsupport::PostDocument(
        server->BaseUrl(), "123", kPassword, publication.endpoint, publication.document, transport);
    QCOMPARE(outcome.success, trusted);
    // Without trust the TLS handshake fails before any document is sent, so the receiver has
    // nothing to count.
    QCOMPARE(server->Summary()["accepted"].get<int>(), trusted ? 1 : 0);
}

void ReceiverTest::programCommandLine_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("message");
    QTest::newRow("no password") << QStringList{u"--port"_s, u"0"_s} << "a password is required"_ba;
    QTest::newRow("blank password") << QStringList{u"--password"_s, u"  "_s} << "a password is required"_ba;
    // 70000 is above 65535, the highest TCP port.
    QTest::newRow("port out of range")
        << QStringList{u"--password"_s, u"x"_s, u"--port"_s, u"70000"_s} << "not a port: 70000"_ba;
    QTest::newRow("unknown option") << QStringList{u"--password"_s, u"x"_s, u"--colour"_s, u"red"_s}
                                    << "unknown option: --colour"_ba;
    QTest::newRow("option without value") << QStringList{u"--password"_s} << "missing value: --password"_ba;
    // The message concerns the missing partner option and not the file, so "c.pem" need not exist.
    QTest::newRow("certificate without key")
        << QStringList{u"--password"_s, u"x"_s, u"--tls-cert"_s, u"c.pem"_s}
        << "HTTPS needs both --tls-cert and --tls-key"_ba;
}

// A command line that cannot work ends the program at once with a message.
void ReceiverTest::programCommandLine() {
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, message);
    QProcess process;
    process.start(QString::fromStdString((testsupport::BinaryDir() / "bin" / "live_receiver").string()),
                  arguments);
    // If the program accepted the arguments and began to serve, it would not end by itself, and
    // this wait would fail after 20 seconds.
    QVERIFY(process.waitForFinished(20000));
    QVERIFY(process.exitCode() != 0);
    // The message is expected on standard error, and searching for a part of it leaves room for
    // other text around it.
    const QByteArray errors = process.readAllStandardError();
    QVERIFY2(errors.contains(message), errors.constData());
}

ORVANA_TEST_CLASS(ReceiverTest)

#include "tst_receiver.moc"
