// The request layer against real servers on the loopback interface.

#include "http_server.h"
#include "publish/request.h"
#include "test_certs.h"
#include "testmain.h"
#include "testpaths.h"
#include "wire_form.h"

#ifdef Q_OS_WIN
#include <windows.h>
#endif

#include <QByteArray>
#include <QObject>
#include <QTest>
#include <atomic>
#include <future>
#include <memory>

using namespace Qt::StringLiterals;
using testsupport::Bytes;
using Json = nlohmann::ordered_json;
using namespace std::chrono_literals;

namespace {

// Built on the first call and kept for the whole run, so the tests that post it compare against
// one and the same document. The result of SyncDocument is dereferenced without a check, so the
// three arguments have to stay ones it can turn into a document.
const Json& SyncFiveDocument() {
    static const Json document = *testsupport::SyncDocument("heslo", "123", "SYNC;5");
    return document;
}

// Posts the shared document as user 123 below /live/, so with the default endpoint the server sees
// the target /live/123/sync. Tests that script an answer for that path depend on this composition.
publish::Outcome Post(const std::string& baseUrl, const publish::TransportOptions& options = {},
                      const std::string& endpoint = "sync") {
    return testsupport::PostDocument(baseUrl + "/live/", "123", "heslo", endpoint, SyncFiveDocument(),
                                     options);
}

// Short limits for the servers that misbehave; the exchange limit is far
// above them so that a test can tell which limit ended the exchange.
publish::TransportOptions Impatient(long answerMs) {
    // With answerMs at 300 the exchange limit is 400 times as long, so a quick failure can only
    // come from the answer limit. A test of the exchange limit itself has to lower
    // exchangeTimeoutMs afterwards.
    publish::TransportOptions options;
    options.answerTimeoutMs = answerMs;
    options.connectTimeoutMs = 5000;
    options.exchangeTimeoutMs = 120000;
    return options;
}

// Wine stands in for Windows here; its TLS layer leaves the check of the
// server's chain against the system's roots to the program.
bool UnderWine() {
#ifdef Q_OS_WIN
    // ntdll is loaded in every Windows process, so looking up its handle is enough and nothing has
    // to be freed. Wine's ntdll exports wine_get_version and the one in Windows does not, which
    // makes the export the sign to look for.
    const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
    return ntdll != nullptr && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
#else
    return false;
#endif
}

std::string HttpsUrl(const testsupport::RecordingServer& server) {
    return testsupport::TrustedUrl(server.BaseUrl());
}

} // namespace

// Qt Test runs the private slots in the order of their declaration, and a slot named like another
// plus _data supplies the rows for which that other one is run. A typical test starts its own
// server, makes a request, and then checks both ends: the outcome returned to the caller and the
// requests the server recorded. Servers are not shared between tests; the certificates are the
// only state that lasts from one test to the next.
class RequestsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void url_data();
    void url();
    void requestAsReceived();
    void blankPassword_data();
    void blankPassword();
    void answerStatus_data();
    void answerStatus();
    void rawStatusLine_data();
    void rawStatusLine();
    void connectionRefused();
    void serverNeverAnswers();
    void cancelEndsAnExchangeAtOnce();
    void slowAnswerWithinEachWait();
    void answerSlowerThanEachWait();
    void endlessTrickleEndsAtExchangeLimit();
    void certificates_data();
    void certificates();
    void httpsServerHoldsRequest();
    void hugeAnswerBodyNotRead();
    void getBounded();
    void getStreamed();
    void getFailures();
    void oneConnectionForGetsAndPosts();

private:
    // Filled in initTestCase and released in cleanupTestCase. The HTTPS tests dereference it
    // unchecked and hand its files to their servers, so it has to outlive each of them.
    std::unique_ptr<testsupport::TestCertificates> certificates_;
};

// Qt Test calls this once before the first test, so GlobalInit has run before any request is made.
void RequestsTest::initTestCase() {
    publish::GlobalInit();
    certificates_ = std::make_unique<testsupport::TestCertificates>();
}

// Runs after the last test, when the servers local to the tests are gone and nothing uses the
// certificate files any more.
void RequestsTest::cleanupTestCase() {
    certificates_.reset();
}

// An empty user ID drops its slash along with it: /live/ and sync give /live/sync, not
// /live//sync. The endpoint keeps its case, as the Message row shows.
void RequestsTest::url_data() {
    QTest::addColumn<QByteArray>("user");
    QTest::addColumn<QByteArray>("endpoint");
    QTest::addColumn<QByteArray>("target");

    QTest::newRow("user ID") << "123"_ba
                             << "sync"_ba
                             << "/live/123/sync"_ba;
    QTest::newRow("no user ID") << ""_ba
                                << "sync"_ba
                                << "/live/sync"_ba;
    QTest::newRow("Message with capital M") << "123"_ba
                                            << "Message"_ba
                                            << "/live/123/Message"_ba;
    QTest::newRow("delete without user ID") << ""_ba
                                            << "delete"_ba
                                            << "/live/delete"_ba;
}

void RequestsTest::url() {
    QFETCH(QByteArray, user);
    QFETCH(QByteArray, endpoint);
    QFETCH(QByteArray, target);
    testsupport::RecordingServer server;
    const publish::Outcome outcome =
        testsupport::PostDocument(server.BaseUrl() + "/live/", user.toStdString(), "heslo",
                                  endpoint.toStdString(), SyncFiveDocument(), {});
    QVERIFY(outcome.success);
    const auto requests = server.Requests();
    // A failing QCOMPARE returns from the test, so the count also guards the index below against
    // an empty list.
    QCOMPARE(requests.size(), std::size_t{1});
    QCOMPARE(Bytes(requests[0].target), target);
}

void RequestsTest::requestAsReceived() {
    testsupport::RecordingServer server;
    // The password holds a quote, a backslash, a blank and a letter outside ASCII, which tests
    // both JSON escaping and UTF-8. The second argument ends up as Codex in the body; it is empty
    // here although the URL carries user 123, so the two are independent.
    const Json document = *testsupport::SyncDocument("p\"a\\ss ž", "", "SYNC;5");
    const publish::Outcome outcome =
        testsupport::PostDocument(server.BaseUrl() + "/", "123", "p\"a\\ss ž", "sync", document, {});
    QVERIFY(outcome.sent);
    QVERIFY(outcome.success);
    QCOMPARE(Bytes(outcome.caption), "OK"_ba);
    QCOMPARE(outcome.code, 200L);
    QCOMPARE(outcome.failure, publish::Failure::None);

    const auto requests = server.Requests();
    QCOMPARE(requests.size(), std::size_t{1});
    const testsupport::RecordedRequest& request = requests[0];
    const QByteArray body = R"([{ "pass" : "p\"a\\ss ž", "Codex" : "" }, ["SYNC", "5"]])"_ba;
    QCOMPARE(Bytes(request.method), "POST"_ba);
    QCOMPARE(Bytes(request.target), "/123/sync"_ba);
    QCOMPARE(Bytes(request.body), body);
    QCOMPARE(Bytes(request.Header("Content-Type")), "application/json"_ba);
    // QByteArray::size counts bytes, as Content-Length must: ž adds two, so a length counted in
    // characters would be one short.
    QCOMPARE(Bytes(request.Header("Content-Length")), QByteArray::number(body.size()));
    QCOMPARE(Bytes(request.Header("Host")), QByteArray("127.0.0.1:" + QByteArray::number(server.Port())));
    // With an Expect header a client may hold its body back until an interim answer comes. The
    // password travels in the body alone, so there is no Authorization header either.
    QVERIFY(!request.HasHeader("Expect"));
    QVERIFY(!request.HasHeader("Authorization"));
    QVERIFY(!request.HasHeader("Cookie"));
}

void RequestsTest::blankPassword_data() {
    QTest::addColumn<QByteArray>("password");

    QTest::newRow("empty") << ""_ba;
    QTest::newRow("three blanks") << "   "_ba;
    // The hex escape ends at the blank after it; a hex digit placed directly behind \x01 would
    // become part of the escape.
    QTest::newRow("blanks and controls") << " \t\r\n\x01 "_ba;
}

void RequestsTest::blankPassword() {
    QFETCH(QByteArray, password);
    testsupport::RecordingServer server;
    for (const char* endpoint :
         {"sync", "startlist", "course", "finish", "result", "Message", "online", "delete"}) {
        // The document itself still holds the password heslo, so it is the separate password
        // argument that stops the request.
        const publish::Outcome outcome = testsupport::PostDocument(
            server.BaseUrl() + "/", "123", password.toStdString(), endpoint, SyncFiveDocument(), {});
        // Not sent is a result of its own: the caption stays empty, whereas a request that was
        // tried and failed has a caption beginning with a code.
        QVERIFY(!outcome.sent);
        QVERIFY(outcome.caption.empty());
    }
    // A request with a password after them is the only one the server sees.
    QVERIFY(Post(server.BaseUrl(), {}, "control").success);
    const auto requests = server.Requests();
    QCOMPARE(requests.size(), std::size_t{1});
    QCOMPARE(Bytes(requests[0].target), "/live/123/control"_ba);
}

// Codes below 400 count as success and have the plain caption OK, whatever their reason phrase.
// From 400 on the caption is the code, a blank and the reason, as in 404 Not Found.
void RequestsTest::answerStatus_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("success");
    QTest::addColumn<QByteArray>("caption");

    QTest::newRow("200") << 200 << true << "OK"_ba;
    QTest::newRow("204") << 204 << true << "OK"_ba;
    QTest::newRow("302 not followed") << 302 << true << "OK"_ba;
    QTest::newRow("400") << 400 << false << "400 Bad Request"_ba;
    QTest::newRow("404") << 404 << false << "404 Not Found"_ba;
    QTest::newRow("500") << 500 << false << "500 Internal Server Error"_ba;
    QTest::newRow("503") << 503 << false << "503 Service Unavailable"_ba;
}

void RequestsTest::answerStatus() {
    QFETCH(int, status);
    QFETCH(bool, success);
    QFETCH(QByteArray, caption);
    testsupport::RecordingServer server;
    testsupport::ScriptedAnswer answer;
    answer.status = status;
    answer.body = "answer body";
    // Location goes out with every status, so the 302 row has a target it could follow and the
    // other rows show that the header alone changes nothing.
    answer.headers = {{"Location", server.BaseUrl() + "/elsewhere"}};
    // Only the sync path is scripted. The control request further down gets the server's default
    // answer, which has to be a success.
    server.SetAnswer("/live/123/sync", answer);

    const publish::Outcome outcome = Post(server.BaseUrl());
    QVERIFY(outcome.sent);
    QCOMPARE(outcome.success, success);
    QCOMPARE(Bytes(outcome.caption), caption);
    QCOMPARE(outcome.code, static_cast<long>(status));
    QCOMPARE(outcome.failure, publish::Failure::None);
    // One request, no redirect followed: a later request is the next one seen.
    QVERIFY(Post(server.BaseUrl(), {}, "control").success);
    const auto requests = server.Requests();
    // A followed redirect would make it three: sync, /elsewhere and control.
    QCOMPARE(requests.size(), std::size_t{2});
    QCOMPARE(Bytes(requests[1].target), "/live/123/control"_ba);
}

void RequestsTest::rawStatusLine_data() {
    QTest::addColumn<QByteArray>("response");
    QTest::addColumn<bool>("success");
    // Qt Test compares the type of each value with its column when a row is added, hence the L
    // suffix on the codes below; a plain int would not match.
    QTest::addColumn<long>("code");
    QTest::addColumn<QByteArray>("caption");

    QTest::newRow("HTTP/1.0 answer") << "HTTP/1.0 404 Not Found\r\n\r\n"_ba << false << 404L
                                     << "404 Not Found"_ba;
    // The blank after the code stays when there is no reason, so the caption is the code and a
    // trailing blank. The next row expects the same when even the blank is missing from the status
    // line.
    QTest::newRow("empty reason") << "HTTP/1.1 400 \r\nContent-Length: 0\r\n\r\n"_ba << false << 400L
                                  << "400 "_ba;
    QTest::newRow("no reason") << "HTTP/1.1 404\r\nContent-Length: 0\r\n\r\n"_ba << false << 404L
                               << "404 "_ba;
    QTest::newRow("own reason") << "HTTP/1.1 418 Jsem konvice\r\n\r\n"_ba << false << 418L
                                << "418 Jsem konvice"_ba;
    QTest::newRow("reason in UTF-8") << "HTTP/1.1 503 Služba nedostupná\r\n\r\n"_ba << false << 503L
                                     << "503 Služba nedostupná"_ba;
    // The byte E8 followed by a carriage return is not valid UTF-8, and the caption shows a
    // question mark in its place. The valid UTF-8 of the row above passes through unchanged.
    QTest::newRow("reason not UTF-8")
        << "HTTP/1.1 500 Chyba \xE8\r\n\r\n"_ba << false << 500L << "500 Chyba ?"_ba;
    // The upper edge of success: 399 still gives OK, and the 400 rows above already fail.
    QTest::newRow("399 is success") << "HTTP/1.1 399 Odd\r\n\r\n"_ba << true << 399L << "OK"_ba;
    // The 100 answer is passed over, and code and caption come from the final status line after
    // it.
    QTest::newRow("interim answer first") << "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 404 Not Found\r\n\r\n"_ba
                                          << false << 404L << "404 Not Found"_ba;
    // Only 3 of the 100000 announced bytes arrive, yet the post succeeds, because its result is
    // settled once the headers are complete.
    QTest::newRow("body left unread")
        << "HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\nabc"_ba << true << 200L << "OK"_ba;
    // Without a usable status line the code is 500 with an empty reason. The next row shows that a
    // code cut off after two digits is not taken as 20 either.
    QTest::newRow("no status line") << "hello\r\n\r\n"_ba << false << 500L << "500 "_ba;
    QTest::newRow("cut in the status line") << "HTTP/1.1 20"_ba << false << 500L << "500 "_ba;
    // The status line arrived, the headers did not end: the exchange failed
    // with the code of that status line.
    QTest::newRow("cut in the headers") << "HTTP/1.1 200 OK\r\nContent-Le"_ba << false << 200L << "200 OK"_ba;
}

void RequestsTest::rawStatusLine() {
    QFETCH(QByteArray, response);
    QFETCH(bool, success);
    QFETCH(long, code);
    QFETCH(QByteArray, caption);
    // toStdString copies the bytes without conversion, so the invalid UTF-8 of one row reaches the
    // wire as written.
    testsupport::RawHttpServer server(response.toStdString());
    const publish::Outcome outcome = Post(server.BaseUrl());
    QVERIFY(outcome.sent);
    QCOMPARE(outcome.success, success);
    QCOMPARE(outcome.code, code);
    QCOMPARE(Bytes(outcome.caption), caption);
    // Even a broken answer leads to one request only; the post is not repeated.
    QCOMPARE(server.Requests().size(), std::size_t{1});
}

void RequestsTest::connectionRefused() {
    const publish::Outcome outcome =
        Post("http://127.0.0.1:" + std::to_string(testsupport::RefusingLoopbackPort()));
    // Sent means that the request was attempted, not that a server received it. Only a request
    // held back beforehand, as with a blank password, reports false.
    QVERIFY(outcome.sent);
    QVERIFY(!outcome.success);
    // This 500 stands for a missing answer. A server's own 500 has the same code, but there
    // failure is None, as answerStatus expects, so callers have to look at failure to tell the two
    // apart.
    QCOMPARE(outcome.code, 500L);
    QCOMPARE(Bytes(outcome.caption), "500 "_ba);
    QCOMPARE(outcome.failure, publish::Failure::Connect);
    QVERIFY(!outcome.detail.empty());
}

void RequestsTest::serverNeverAnswers() {
    // With an empty response the server takes the request and then stays silent with the
    // connection open, which leaves ending the exchange to the client.
    testsupport::RawHttpServer server("");
    const publish::Outcome outcome = Post(server.BaseUrl(), Impatient(300));
    QCOMPARE(Bytes(outcome.caption), "500 "_ba);
    QVERIFY(!outcome.success);
    QCOMPARE(outcome.failure, publish::Failure::AnswerTimeout);
    QCOMPARE(server.Requests().size(), std::size_t{1});
    QVERIFY(server.WaitForAllClosed(10s)); // the client hung up
}

// The station closes while a server holds its post: the cancel flag, set
// from another thread, ends the exchange long before any of its time limits.
void RequestsTest::cancelEndsAnExchangeAtOnce() {
    testsupport::RawHttpServer server("");
    // Written by this thread while the posting thread reads it, so it has to be atomic. The
    // options hold only its address, so it must outlive both posts.
    std::atomic<bool> cancel{false};
    publish::TransportOptions options;
    options.answerTimeoutMs = 600000;
    options.exchangeTimeoutMs = 600000;
    options.cancel = &cancel;
    // Declared after the server, the flag and the options on purpose: the future's destructor
    // waits for the thread, so what the lambda captured by reference is still alive even if a
    // check returns early.
    auto posting = std::async(std::launch::async, [&] { return Post(server.BaseUrl(), options); });
    // Cancelling only after the request has arrived makes the flag act on an exchange that is
    // waiting for its answer, not on one still connecting.
    QVERIFY(server.WaitForRequests(1, 10s));
    // Still running after 200 ms shows that the exchange does not end by itself, so the end seen
    // below is due to the flag.
    QVERIFY(posting.wait_for(200ms) == std::future_status::timeout);
    cancel = true;
    QVERIFY(posting.wait_for(10s) == std::future_status::ready);
    const publish::Outcome outcome = posting.get();
    QVERIFY(!outcome.success);
    QCOMPARE(outcome.failure, publish::Failure::Cancelled);
    QVERIFY(server.WaitForAllClosed(10s));
    // A set flag ends the next exchange before it starts.
    QCOMPARE(Post(server.BaseUrl(), options).failure, publish::Failure::Cancelled);
    // Still the request from the first post; the second one never reached the server.
    QCOMPARE(server.Requests().size(), std::size_t{1});
}

void RequestsTest::slowAnswerWithinEachWait() {
    // 80 bytes, one every 25 ms: two seconds in all, but no wait for the next
    // header line is longer than half a second.
    const std::string response = "HTTP/1.1 200 OK\r\nServer: raw\r\nX-Slow: yes\r\nX-Pad: 0123456\r\n"
                                 "Content-Length: 0\r\n\r\n";
    testsupport::RawHttpServer server(response, 25ms);
    // The limit of 1500 ms is shorter than the two seconds of the whole answer, so success shows
    // that the wait starts afresh as lines come in. The longest line, Content-Length with its line
    // end, has 19 bytes and takes 475 ms.
    const publish::Outcome outcome = Post(server.BaseUrl(), Impatient(1500));
    QCOMPARE(Bytes(outcome.caption), "OK"_ba);
    QVERIFY(outcome.success);
}

void RequestsTest::answerSlowerThanEachWait() {
    // One byte every two seconds: the 17 bytes of the status line would need over half a minute,
    // so the 300 ms limit ends the exchange with no status known and the caption is the bare 500.
    testsupport::RawHttpServer server("HTTP/1.1 200 OK\r\n\r\n", 2000ms);
    const publish::Outcome outcome = Post(server.BaseUrl(), Impatient(300));
    QCOMPARE(Bytes(outcome.caption), "500 "_ba);
    QCOMPARE(outcome.failure, publish::Failure::AnswerTimeout);
}

void RequestsTest::endlessTrickleEndsAtExchangeLimit() {
    // Header lines keep coming fast enough for every single wait, for minutes.
    std::string response = "HTTP/1.1 200 OK\r\n";
    for (int i = 0; i < 2000; ++i) {
        // Each line has 8 bytes and takes 80 ms at 10 ms a byte, well within the answer limit of
        // 1000 ms. All 2000 lines together would last about 160 seconds.
        response += "X-A: b\r\n";
    }
    testsupport::RawHttpServer server(response + "\r\n", 10ms);
    publish::TransportOptions options = Impatient(1000);
    // Lowered from the 120 seconds Impatient sets, so that the overall limit is the one that ends
    // this exchange, and soon.
    options.exchangeTimeoutMs = 1500;
    const publish::Outcome outcome = Post(server.BaseUrl(), options);
    QVERIFY(!outcome.success);
    QCOMPARE(outcome.failure, publish::Failure::ExchangeTimeout);
    // The status line takes about 170 ms and is in long before the limit, so the caption carries
    // its code and reason although the exchange failed.
    QCOMPARE(Bytes(outcome.caption), "200 OK"_ba);
}

void RequestsTest::certificates_data() {
    QTest::addColumn<int>("kind"); // 0 trusted, 1 wrong host, 2 self-signed
    QTest::addColumn<bool>("useTestCa");
    QTest::addColumn<bool>("success");

    QTest::newRow("trusted by the given CA") << 0 << true << true;
    QTest::newRow("wrong host") << 1 << true << false;
    QTest::newRow("self-signed") << 2 << true << false;
    // Uses the same server certificate as the first row and leaves out only the CA file, so the
    // refusal is due to the unknown issuer and not to the host name.
    QTest::newRow("test CA unknown to the system") << 0 << false << false;
}

void RequestsTest::certificates() {
    QFETCH(int, kind);
    QFETCH(bool, useTestCa);
    QFETCH(bool, success);
    // QSKIP leaves only the current row; the rows that name the test CA still run under Wine.
    if (!useTestCa && UnderWine()) {
        QSKIP("Wine's TLS layer does not check a chain against the system's roots");
    }
    const testsupport::CertificateFiles& files = kind == 0   ? certificates_->Server()
                                                 : kind == 1 ? certificates_->WrongHost()
                                                             : certificates_->SelfSigned();
    testsupport::RecordingServer server(files.certificate, files.privateKey);
    publish::TransportOptions options;
    if (useTestCa) {
        options.caBundle = certificates_->CaBundle().string();
    }
    const publish::Outcome outcome = Post(HttpsUrl(server), options);
    // The detail text becomes the failure message, so a wrong result shows what the transport
    // reported.
    QVERIFY2(outcome.success == success, outcome.detail.c_str());
    if (success) {
        QCOMPARE(Bytes(outcome.caption), "OK"_ba);
        const auto requests = server.Requests();
        QCOMPARE(requests.size(), std::size_t{1});
        // The body must be the same bytes as the written document, so TLS changes nothing about
        // what is posted.
        QCOMPARE(Bytes(requests[0].body), Bytes(testsupport::WriteWire(SyncFiveDocument())));
    } else {
        QCOMPARE(Bytes(outcome.caption), "500 "_ba);
        QCOMPARE(outcome.failure, publish::Failure::Certificate);
        // The check of the certificate comes before the request, so a server that fails it never
        // sees the body with the password.
        QCOMPARE(server.RequestCount(), std::size_t{0});
    }
}

void RequestsTest::httpsServerHoldsRequest() {
    testsupport::RecordingServer server(certificates_->Server().certificate,
                                        certificates_->Server().privateKey);
    testsupport::ScriptedAnswer answer;
    answer.neverAnswer = true;
    server.SetDefaultAnswer(answer);
    publish::TransportOptions options = Impatient(300);
    options.caBundle = certificates_->CaBundle().string();
    const publish::Outcome outcome = Post(HttpsUrl(server), options);
    QCOMPARE(Bytes(outcome.caption), "500 "_ba);
    QCOMPARE(outcome.failure, publish::Failure::AnswerTimeout);
    // The one recorded request shows that the handshake was done and the post delivered, so the
    // timeout fell in the wait for the answer.
    QCOMPARE(server.RequestCount(), std::size_t{1});
}

void RequestsTest::hugeAnswerBodyNotRead() {
    // 200 MiB, or 209715200 bytes. The check below allows a quarter, 50 MiB, which leaves ample
    // room for socket buffers while still being far from a full transfer.
    constexpr std::uint64_t kBody = std::uint64_t{200} << 20;
    testsupport::RecordingServer server;
    testsupport::ScriptedAnswer answer;
    answer.generatedBodyBytes = kBody;
    server.SetDefaultAnswer(answer);
    const publish::Outcome outcome = Post(server.BaseUrl());
    QCOMPARE(Bytes(outcome.caption), "OK"_ba);
    // The connection was dropped after the headers: only what fitted into the
    // socket buffers ever left the server.
    QVERIFY2(server.GeneratedBytesSent() < kBody / 4,
             qPrintable(u"%1 bytes of the body were sent"_s.arg(server.GeneratedBytesSent())));
}

void RequestsTest::getBounded() {
    testsupport::RecordingServer server;
    testsupport::ScriptedAnswer version;
    version.body = "1.4.0.0;2500000;on\r\n";
    // The answer is registered for the path without a query and serves requests with one; the
    // recorded target keeps the query.
    server.SetAnswer("/file.php", version);

    const publish::GetAnswer answer =
        publish::GetRequest(server.BaseUrl() + "/file.php?get_version", {}, 1024);
    QVERIFY(answer.complete);
    QCOMPARE(answer.code, 200L);
    QCOMPARE(Bytes(answer.body), "1.4.0.0;2500000;on\r\n"_ba);
    const auto requests = server.Requests();
    QCOMPARE(requests.size(), std::size_t{1});
    QCOMPARE(Bytes(requests[0].method), "GET"_ba);
    QCOMPARE(Bytes(requests[0].target), "/file.php?get_version"_ba);
    QVERIFY(requests[0].body.empty());

    const publish::GetAnswer tooLong =
        publish::GetRequest(server.BaseUrl() + "/file.php?get_version", {}, 10);
    // The body has 20 bytes with its line end, so it fits the limit of 1024 and exceeds the limit
    // of 10. Too long a body is reported as a failure and not passed off as a complete, shortened
    // one.
    QVERIFY(!tooLong.complete);
    QCOMPARE(tooLong.failure, publish::Failure::BodyTooLarge);

    testsupport::ScriptedAnswer missing;
    missing.status = 404;
    missing.body = "nic";
    server.SetAnswer("/gone", missing);
    const publish::GetAnswer notFound = publish::GetRequest(server.BaseUrl() + "/gone", {}, 1024);
    // Complete means that the whole answer was read, not that the status was good. Unlike a post,
    // a GET hands code, reason and body to the caller, who has to check the code.
    QVERIFY(notFound.complete);
    QCOMPARE(notFound.code, 404L);
    QCOMPARE(Bytes(notFound.reason), "Not Found"_ba);
    QCOMPARE(Bytes(notFound.body), "nic"_ba);
}

void RequestsTest::getStreamed() {
    constexpr std::uint64_t kBody = std::uint64_t{3} << 20;
    testsupport::RecordingServer server;
    testsupport::ScriptedAnswer archive;
    archive.generatedBodyBytes = kBody;
    server.SetAnswer("/file.php", archive);

    std::uint64_t received = 0;
    bool onlyOk = true;
    // Passing a function in place of a size limit streams the body in pieces. Each piece comes
    // with the status code, so a receiver can tell the wanted file from an error page before
    // storing anything.
    const publish::GetAnswer answer = publish::GetRequest(server.BaseUrl() + "/file.php?get_file", {},
                                                          [&](long code, std::string_view chunk) {
                                                              // Once false it stays false, so a single piece with
                                                              // another code is noticed at the end.
                                                              onlyOk = onlyOk && code == 200;
                                                              received += chunk.size();
                                                              return true;
                                                          });
    QVERIFY(answer.complete);
    QVERIFY(onlyOk);
    QCOMPARE(received, kBody);

    // Returning false on the first piece ends the transfer. The code is 200 all the same, because
    // the headers had arrived before the body began.
    const publish::GetAnswer stopped = publish::GetRequest(server.BaseUrl() + "/file.php?get_file", {},
                                                           [](long, std::string_view) { return false; });
    QVERIFY(!stopped.complete);
    QCOMPARE(stopped.code, 200L);
    QCOMPARE(stopped.failure, publish::Failure::Stopped);
}

void RequestsTest::getFailures() {
    const publish::GetAnswer refused = publish::GetRequest(
        "http://127.0.0.1:" + std::to_string(testsupport::RefusingLoopbackPort()) + "/file.php?get_version",
        {}, 1024);
    QVERIFY(!refused.complete);
    // Without an answer a GET reports code 0, where a post reports 500.
    QCOMPARE(refused.code, 0L);
    QCOMPARE(refused.failure, publish::Failure::Connect);

    const publish::GetAnswer notHttp = publish::GetRequest("file:///etc/hostname", {}, 1024);
    QVERIFY(!notHttp.complete);
    // The path names a file that Linux systems commonly have; the empty body shows that none of it
    // was handed over.
    QVERIFY(notHttp.body.empty());
}

// The check before the race: two GETs and a POST of a body that is no
// document, over one kept-alive HTTPS connection, each with its times.
void RequestsTest::oneConnectionForGetsAndPosts() {
    testsupport::RecordingServer server(certificates_->Server().certificate,
                                        certificates_->Server().privateKey);
    testsupport::ScriptedAnswer version;
    version.body = "1.4.0.0;2500000;on\r\n";
    server.SetAnswer("/file.php", version);
    publish::TransportOptions options;
    options.caBundle = certificates_->CaBundle().string();
    const std::string url = HttpsUrl(server) + "/file.php?get_version";

    // One object makes all three requests, one after the other, which is what lets the later ones
    // reuse the connection and its TLS session.
    publish::Connection connection;
    const publish::GetAnswer first = connection.Get(url, options, 1024);
    const publish::GetAnswer second = connection.Get(url, options, 1024);
    const publish::Outcome posted =
        connection.Post(url, std::string(5000, 'x'), options, "application/octet-stream");
    QVERIFY(first.complete && second.complete && posted.success);
    QCOMPARE(Bytes(second.body), "1.4.0.0;2500000;on\r\n"_ba);

    const auto requests = server.Requests();
    QCOMPARE(requests.size(), std::size_t{3});
    // A new TCP connection would normally come from another client port, so equal ports show that
    // the GETs and the post shared one.
    QCOMPARE(requests[1].clientPort, requests[0].clientPort);
    QCOMPARE(requests[2].clientPort, requests[0].clientPort);
    QCOMPARE(Bytes(requests[1].method), "GET"_ba);
    QCOMPARE(Bytes(requests[2].method), "POST"_ba);
    QCOMPARE(Bytes(requests[2].Header("Content-Type")), "application/octet-stream"_ba);
    QCOMPARE(requests[2].body.size(), std::size_t{5000});

    // Each stage ends after the one before it; only the first exchange made
    // a connection and its handshake.
    const publish::Timings& made = first.timings;
    // The first bound is strict to show that a resolve time was recorded at all. Connecting over
    // loopback may end within the same clock step as resolving, hence the looser comparison there,
    // but the handshake has to take measurable time.
    QVERIFY(0 < made.resolvedUs && made.resolvedUs <= made.connectedUs &&
            made.connectedUs < made.handshakeUs);
    for (const publish::Timings& t : {first.timings, second.timings, posted.timings}) {
        QVERIFY(t.requestUs <= t.firstByteUs && t.firstByteUs <= t.totalUs && t.firstByteUs > 0);
        // The address is reported for reused connections too, although they made no connection of
        // their own.
        QCOMPARE(Bytes(t.address), "127.0.0.1"_ba);
    }
    for (const publish::Timings& t : {second.timings, posted.timings}) {
        // Zero marks a stage that did not take place, so a reader of the timings must not take it
        // for a very fast connect or handshake.
        QCOMPARE(t.connectedUs, std::int64_t{0});
        QCOMPARE(t.handshakeUs, std::int64_t{0});
    }
}

ORVANA_TEST_CLASS(RequestsTest)

#include "tst_requests.moc"
