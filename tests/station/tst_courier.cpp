// The courier against real web services on loopback: the kept-alive
// connection, what it does when the service is away, refuses, answers badly
// or comes back, and the outbox file across a restart.

#include "filesize_limit.h"
#include "http_server.h"
#include "publish/writer.h"
#include "slow_link.h"
#include "station/courier.h"
#include "station/journal.h"
#include "testmain.h"
#include "testpaths.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <chrono>
#include <memory>
#include <nlohmann/json.hpp>
#include <numeric>
#include <set>
#include <string>

using namespace Qt::StringLiterals;
using station::Account;
using station::Courier;
using testsupport::RecordingServer;
using testsupport::ScriptedAnswer;
using testsupport::SlowLink;

namespace {

ScriptedAnswer Answer(int status) {
    ScriptedAnswer answer;
    answer.status = status;
    return answer;
}

// A message document for `endpoint` (its shape does not matter here) whose
// text tells the documents apart.
station::Letter Made(const std::string& endpoint, const std::string& text) {
    station::Letter letter;
    letter.endpoint = publish::EndpointNamed(endpoint).value();
    letter.document = publish::WriteMessage("1", text);
    letter.madeMs = station::SystemClock().WallMs();
    letter.madeAt = station::SystemClock().SteadyMs();
    return letter;
}

// The courier with short timers, its outbox file in a folder of its own.
struct Rig {
    QTemporaryDir dir;
    std::atomic<bool> cancel{false};
    station::EngineOptions options;
    std::unique_ptr<Courier> courier;
    std::unique_ptr<QSignalSpy> status, problems, waiting;

    Rig() {
        options.retryFirstMs = 100;
        options.retryMaxMs = 400;
        options.answerTimeoutMs = 1000;
        options.connectTimeoutMs = 1000;
        options.exchangeTimeoutMs = 3000;
        options.courseMaxAgeMs = 20000;
        options.outboxFile = File();
    }

    std::filesystem::path File() const { return testsupport::PathOf(dir) / "outbox.json"; }

    void Start(const std::string& baseUrl, const std::string& password = "heslo") {
        courier = std::make_unique<Courier>(options, &cancel);
        status = std::make_unique<QSignalSpy>(courier.get(), &Courier::published);
        problems = std::make_unique<QSignalSpy>(courier.get(), &Courier::problemReported);
        waiting = std::make_unique<QSignalSpy>(courier.get(), &Courier::waitingChanged);
        courier->Load();
        courier->SetAccount(Account{baseUrl + "/", "123", password});
    }

    void Take(const std::string& endpoint, const std::string& text, const std::string& baseUrl) {
        courier->Take(Made(endpoint, text), Account{baseUrl + "/", "123", "heslo"});
    }

    QString LastStatus() const { return status->isEmpty() ? QString() : status->back().at(1).toString(); }
    QStringList Problems() const {
        QStringList texts;
        for (const auto& args : *problems) {
            texts << args.at(0).toString();
        }
        return texts;
    }
};

// The message texts the server received for an endpoint, in order.
std::vector<std::string> Texts(const RecordingServer& web, const std::string& endpoint) {
    std::vector<std::string> texts;
    for (const auto& request : web.Requests()) {
        if (request.target == "/123/" + endpoint) {
            const auto at = request.body.find("\"Message\" : \"");
            texts.push_back(request.body.substr(at + 13, request.body.rfind('"') - at - 13));
        }
    }
    return texts;
}

// A journal for the test's lines, without files.
std::unique_ptr<station::Journal> Journal() {
    station::JournalOptions options;
    options.echo = false;
    auto journal = std::make_unique<station::Journal>(options);
    journal->Install();
    return journal;
}

int Count(const QList<station::JournalEntry>& lines, const QString& part) {
    return static_cast<int>(
        std::count_if(lines.begin(), lines.end(), [&part](const station::JournalEntry& e) {
            return e.text.contains(part) || e.shown.contains(part);
        }));
}

station::JournalEntry Find(const QList<station::JournalEntry>& lines, const QString& part) {
    for (const auto& e : lines) {
        if (e.text.contains(part)) {
            return e;
        }
    }
    return {};
}

// A wall clock that a test sets back or forward, as a PC's time sync does;
// the steady clock stays the system's.
class MovableWallClock : public station::Clock {
public:
    std::int64_t WallMs() const override { return station::SystemClock().WallMs() + offsetMs.load(); }
    std::atomic<std::int64_t> offsetMs{0};
};

// The files set aside beside the outbox, and what they hold.
QStringList SetAsideFiles(const Rig& rig) {
    return QDir(rig.dir.path()).entryList({u"outbox.json.unsent-*"_s}, QDir::Files);
}

std::vector<station::Letter> SetAsideLetters(const Rig& rig) {
    std::vector<station::Letter> letters;
    for (const QString& name : SetAsideFiles(rig)) {
        auto read =
            station::Outbox::Parse(testsupport::ReadBytes(testsupport::PathOf(rig.dir) / name.toStdString()));
        if (read) {
            letters.insert(letters.end(), read.value.Letters().begin(), read.value.Letters().end());
        }
    }
    return letters;
}

// An outbox file as a station writes it, with one letter of the given members.
std::string OutboxFileWith(const std::string& endpoint, std::int64_t made, const std::string& text,
                           int version = 2, const std::string& url = {}) {
    const publish::WireDocument document = publish::WriteMessage("1", text);
    nlohmann::json letter = {
        {"endpoint", endpoint}, {"made", made}, {"head", document.head}, {"tail", document.tail}};
    if (version == 2) {
        letter["url"] = url;
        letter["user"] = "123";
    }
    return nlohmann::json{{"format", "orvana-outbox"}, {"version", version}, {"letters", {letter}}}.dump();
}

} // namespace

class CourierTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The documents of a finish go over one connection; when the service has
    // closed it meanwhile, the next document opens another without a failure.
    void oneKeptAliveConnection() {
        RecordingServer web;
        SlowLink link(web.Port(), {});
        const std::string url = link.BaseUrl(false);
        Rig rig;
        rig.Start(url);
        for (const char* endpoint : {"online", "sync", "course", "finish", "result"}) {
            rig.Take(endpoint, "a", url);
            QTRY_COMPARE_WITH_TIMEOUT(rig.courier->Waiting(), 0, 5000);
        }
        QCOMPARE(web.RequestCount(), std::size_t{5});
        std::set<int> ports;
        for (const auto& request : web.Requests()) {
            ports.insert(request.clientPort);
            QVERIFY(!request.HasHeader("Expect"));
        }
        QCOMPARE(ports.size(), std::size_t{1});
        QCOMPARE(link.ConnectionCount(), std::size_t{1});

        // The connection is gone (as a server ends an idle one).
        link.SetDown(true);
        link.SetDown(false);
        rig.Take("finish", "b", url);
        QTRY_COMPARE_WITH_TIMEOUT(web.RequestCount(), std::size_t{6}, 5000);
        QTRY_COMPARE_WITH_TIMEOUT(rig.courier->Waiting(), 0, 5000);
        QCOMPARE(link.ConnectionCount(), std::size_t{2});
        for (const auto& args : *rig.status) {
            QCOMPARE(args.at(1).toString(), u"OK"_s);
        }
        QVERIFY(rig.Problems().isEmpty());
    }

    // The service is away: documents wait, the newer replaces the older, and
    // once it is back the latest arrives without a new document being made.
    void serviceAwayThenBack() {
        RecordingServer web;
        SlowLink link(web.Port(), {});
        const std::string url = link.BaseUrl(false);
        link.SetDown(true);
        Rig rig;
        rig.Start(url);
        rig.Take("result", "1", url);
        QTRY_VERIFY_WITH_TIMEOUT(rig.LastStatus().startsWith(u"500"_s), 5000);
        rig.Take("finish", "2", url);
        rig.Take("result", "3", url);
        QCOMPARE(rig.courier->Waiting(), 2);
        QCOMPARE(rig.problems->size(), 1); // said once, not at every retry
        QVERIFY2(rig.Problems().front().startsWith(u"Server Orvana, result: "_s),
                 qPrintable(rig.Problems().front()));

        link.SetDown(false);
        QTRY_COMPARE_WITH_TIMEOUT(rig.courier->Waiting(), 0, 5000);
        QCOMPARE(Texts(web, "finish"), std::vector<std::string>{"2"});
        QCOMPARE(Texts(web, "result"), std::vector<std::string>{"3"});
        QCOMPARE(rig.LastStatus(), u"OK"_s);
        QCOMPARE(rig.waiting->back().at(0).toInt(), 0);
    }

    // One document refused for now (503) does not hold up the others, and
    // goes again by itself; the first accepted post sends it at once.
    void refusedForNowIsRetried() {
        RecordingServer web;
        web.SetAnswer("/123/finish", Answer(503));
        const std::string url = web.BaseUrl();
        Rig rig;
        rig.options.retryFirstMs = 60000; // only an accepted post brings it back soon
        rig.Start(url);
        rig.Take("finish", "1", url);
        QTRY_COMPARE_WITH_TIMEOUT(rig.LastStatus(), u"503 Service Unavailable"_s, 5000);
        web.SetAnswer("/123/finish", Answer(200));
        rig.Take("result", "2", url);
        QTRY_COMPARE_WITH_TIMEOUT(rig.courier->Waiting(), 0, 5000);
        QCOMPARE(Texts(web, "finish"), (std::vector<std::string>{"1", "1"}));
        QCOMPARE(Texts(web, "result"), std::vector<std::string>{"2"});
    }

    void refusedForNowGoesAgainAfterItsPause() {
        RecordingServer web;
        web.SetAnswer("/123/finish", Answer(429));
        const std::string url = web.BaseUrl();
        Rig rig;
        rig.Start(url);
        rig.Take("finish", "1", url);
        QTRY_COMPARE_WITH_TIMEOUT(rig.LastStatus(), u"429 Too Many Requests"_s, 5000);
        web.SetAnswer("/123/finish", Answer(200));
        QTRY_COMPARE_WITH_TIMEOUT(rig.courier->Waiting(), 0, 5000);
        QCOMPARE(rig.LastStatus(), u"OK"_s);
    }

    // Refused for good (a wrong password): resending the same cannot help.
    // It waits, the operator is told, and new entries send it with them.
    void refusedForGoodWaitsForNewEntries() {
        RecordingServer web;
        web.SetDefaultAnswer(Answer(401));
        const std::string url = web.BaseUrl();
        Rig rig;
        rig.Start(url, "spatne");
        rig.courier->Take(Made("sync", "1"), Account{url + "/", "123", "spatne"});
        QTRY_COMPARE_WITH_TIMEOUT(rig.LastStatus(), u"401 Unauthorized"_s, 5000);
        QCOMPARE(rig.problems->size(), 1);
        QVERIFY2(rig.Problems().front().contains(u"počká na nové údaje"_s),
                 qPrintable(rig.Problems().front()));
        // Several retry pauses: nothing goes again by itself.
        QTest::qWait(5 * rig.options.retryFirstMs);
        QCOMPARE(web.RequestCount(), std::size_t{1});
        QCOMPARE(rig.courier->Waiting(), 1);

        web.SetDefaultAnswer(Answer(200));
        rig.courier->SetAccount(Account{url + "/", "123", "dobre"});
        QTRY_COMPARE_WITH_TIMEOUT(rig.courier->Waiting(), 0, 5000);
        QCOMPARE(web.RequestCount(), std::size_t{2});
        QVERIFY(web.Requests().back().body.find("\"pass\" : \"dobre\"") != std::string::npos);
    }

    // The journal gets one line when the service becomes unreachable, however
    // many documents and retries the outage lasts, and one when it ends, with
    // its length and how many documents waited.
    void outageIsOneLineAtEachEnd() {
        auto journal = Journal();
        RecordingServer web;
        SlowLink link(web.Port(), {});
        const std::string url = link.BaseUrl(false);
        link.SetDown(true);
        Rig rig;
        rig.Start(url);
        rig.Take("result", "1", url);
        rig.Take("finish", "2", url);
        // Several tries of the service while it is away.
        QTRY_VERIFY_WITH_TIMEOUT(rig.status->size() >= 4, 5000);
        link.SetDown(false);
        QTRY_COMPARE_WITH_TIMEOUT(rig.courier->Waiting(), 0, 5000);
        journal->Deliver();
        const auto lines = journal->Latest();
        QCOMPARE(Count(lines, u"cannot be reached"_s), 1);
        // The transfer library's reason is in that line, and in no other.
        QCOMPARE(Count(lines, u"failed"_s), 1);
        const auto began = Find(lines, u"cannot be reached"_s);
        QCOMPARE(began.level, station::LogLevel::Warning);
        QVERIFY2(began.shown.startsWith(u"Server Orvana nedostupný ("_s), qPrintable(began.shown));
        const auto ended = Find(lines, u"accepts documents again"_s);
        QVERIFY2(ended.text.contains(u"after an outage of "_s) &&
                     ended.text.endsWith(u" s; 2 document(s) waited"_s),
                 qPrintable(ended.text));
        QVERIFY2(ended.shown.startsWith(u"Server Orvana opět přijímá dokumenty po výpadku "_s) &&
                     ended.shown.endsWith(u"čekalo dokumentů: 2"_s),
                 qPrintable(ended.shown));
        // The retry pauses (0.1, 0.2, 0.4 s) passed before it ended.
        static const QRegularExpression seconds(u"after an outage of (\\d+\\.\\d) s"_s);
        QVERIFY(seconds.match(ended.text).captured(1).toDouble() >= 0.3);
    }

    // A refused ID or password is one line for every document it holds back,
    // until the operator saves other entries; refused again, it is a line again.
    void refusedPasswordIsOneLineUntilTheEntriesChange() {
        auto journal = Journal();
        RecordingServer web;
        web.SetDefaultAnswer(Answer(401));
        const std::string url = web.BaseUrl();
        Rig rig;
        rig.Start(url);
        for (const char* endpoint : {"online", "sync", "course", "result"}) {
            rig.Take(endpoint, "a", url);
        }
        QTRY_COMPARE_WITH_TIMEOUT(rig.status->size(), 4, 5000);
        journal->Deliver();
        QCOMPARE(Count(journal->Latest(), u"refused the user ID or password"_s), 1);
        QCOMPARE(Find(journal->Latest(), u"refused the user ID or password"_s).shown,
                 u"Server Orvana odmítl ID nebo heslo (401) – opravte je a stiskněte Uložit"_s);

        rig.courier->SetAccount(Account{url + "/", "123", "jine"});
        QTRY_COMPARE_WITH_TIMEOUT(rig.status->size(), 8, 5000);
        journal->Deliver();
        // Nothing came between: the journal shows it as the same line, twice.
        QCOMPARE(Count(journal->Latest(), u"refused the user ID or password"_s), 1);
        QTRY_COMPARE_WITH_TIMEOUT(Find(journal->Latest(), u"refused the user ID or password"_s).count, 2,
                                  5000);
        QCOMPARE(Count(journal->Latest(), u"jine"_s), 0);
        QCOMPARE(Count(journal->Latest(), u"heslo\""_s), 0);
    }

    // Competitors on the course shown late would be wrong: a course document
    // that waited too long is dropped, the finish still goes.
    void staleCourseIsNeverSent() {
        RecordingServer web;
        SlowLink link(web.Port(), {});
        const std::string url = link.BaseUrl(false);
        link.SetDown(true);
        Rig rig;
        rig.options.courseMaxAgeMs = 300;
        rig.Start(url);
        rig.Take("course", "1", url);
        rig.Take("finish", "2", url);
        QTRY_COMPARE_WITH_TIMEOUT(rig.courier->Waiting(), 1, 5000);
        link.SetDown(false);
        QTRY_COMPARE_WITH_TIMEOUT(rig.courier->Waiting(), 0, 5000);
        QVERIFY(Texts(web, "course").empty());
        QCOMPARE(Texts(web, "finish"), std::vector<std::string>{"2"});
    }

    // A station ended during an outage delivers what waited after its next
    // start; the file never holds the password.
    void restartDeliversWhatWaited() {
        RecordingServer web;
        SlowLink link(web.Port(), {});
        const std::string url = link.BaseUrl(false);
        link.SetDown(true);
        Rig rig;
        rig.Start(url);
        rig.Take("finish", "last finish", url);
        rig.Take("result", "final results", url);
        QTRY_VERIFY_WITH_TIMEOUT(rig.LastStatus().startsWith(u"500"_s), 5000);
        rig.cancel = true;
        rig.courier.reset();
        const std::string file = testsupport::ReadBytes(rig.File());
        QVERIFY(file.find("final results") != std::string::npos);
        QVERIFY(file.find("heslo") == std::string::npos);

        link.SetDown(false);
        rig.cancel = false;
        rig.Start(url);
        QTRY_COMPARE_WITH_TIMEOUT(rig.courier->Waiting(), 0, 5000);
        QCOMPARE(Texts(web, "finish"), std::vector<std::string>{"last finish"});
        QCOMPARE(Texts(web, "result"), std::vector<std::string>{"final results"});
        QVERIFY(web.Requests().back().body.find("\"pass\" : \"heslo\"") != std::string::npos);
        QVERIFY(testsupport::ReadBytes(rig.File()).find("final results") == std::string::npos);
    }

    void damagedFileIsSetAside_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<qint64>("size");
        QTest::newRow("empty") << QByteArray() << qint64{0};
        QTest::newRow("truncated") << QByteArray("{\"format\": \"orvana-outbox\", \"version\": 1, \"lett")
                                   << qint64{0};
        QTest::newRow("another program's file") << QByteArray("[Settings]\nNAT=1\n") << qint64{0};
        QTest::newRow("huge") << QByteArray() << qint64{100} * 1024 * 1024;
    }
    void damagedFileIsSetAside() {
        QFETCH(QByteArray, bytes);
        QFETCH(qint64, size);
        RecordingServer web;
        Rig rig;
        {
            QFile file(QString::fromStdString(rig.File().string()));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(bytes);
            if (size > 0) {
                QVERIFY(file.resize(size)); // sparse: no disk taken
            }
        }
        rig.Start(web.BaseUrl());
        QCOMPARE(rig.problems->size(), 1);
        QVERIFY(!std::filesystem::exists(rig.File()));
        const QStringList aside = QDir(rig.dir.path()).entryList({u"outbox.json.damaged-*"_s});
        QCOMPARE(aside.size(), 1);
        QCOMPARE(QFileInfo(rig.dir.filePath(aside.front())).size(), size > 0 ? size : bytes.size());
        // The station goes on with an empty outbox.
        rig.Take("sync", "1", web.BaseUrl());
        QTRY_COMPARE_WITH_TIMEOUT(web.RequestCount(), std::size_t{1}, 5000);
    }

    // The outbox cannot be written: the operator is told once, the documents
    // still go once the service takes them.
    void unwritableOutboxStillDelivers() {
        RecordingServer web;
        SlowLink link(web.Port(), {});
        const std::string url = link.BaseUrl(false);
        link.SetDown(true);
        Rig rig;
        testsupport::WriteBytes(testsupport::PathOf(rig.dir) / "not-a-folder", std::string_view("x"));
        rig.options.outboxFile = testsupport::PathOf(rig.dir) / "not-a-folder" / "outbox.json";
        rig.options.outboxSaveMs = 50;
        rig.Start(url);
        rig.Take("sync", "1", url);
        QTRY_VERIFY_WITH_TIMEOUT(!rig.Problems().filter(u"nelze uložit"_s).isEmpty(), 5000);
        rig.Take("finish", "2", url);
        QTest::qWait(3 * rig.options.outboxSaveMs); // written again, and failing again
        link.SetDown(false);
        QTRY_COMPARE_WITH_TIMEOUT(rig.courier->Waiting(), 0, 5000);
        QCOMPARE(Texts(web, "sync"), std::vector<std::string>{"1"});
        QCOMPARE(Texts(web, "finish"), std::vector<std::string>{"2"});
        QCOMPARE(rig.Problems().filter(u"nelze uložit"_s).size(), 1);
    }

    // A document the service takes at once never touches the disk: with no
    // room for a single byte, nothing fails and no file appears.
    void acceptedAtOnceNeverTouchesTheDisk() {
        RecordingServer web;
        Rig rig;
        rig.options.outboxSaveMs = 200;
        rig.Start(web.BaseUrl());
        const testsupport::FileSizeLimit full(0);
        if (!full.active()) {
            QSKIP("no file-size limit on this system");
        }
        for (const char* endpoint : {"online", "sync", "course", "finish", "result"}) {
            rig.Take(endpoint, std::string(4096, 'x'), web.BaseUrl());
        }
        QTRY_COMPARE_WITH_TIMEOUT(web.RequestCount(), std::size_t{5}, 5000);
        QTest::qWait(2 * rig.options.outboxSaveMs); // past the time a waiting one is written
        QCOMPARE(rig.courier->Waiting(), 0);
        QVERIFY2(rig.Problems().isEmpty(), qPrintable(rig.Problems().join(u'\n')));
        QCOMPARE(QDir(rig.dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList());
    }

    // A document that is not accepted within outboxSaveMs (the service takes
    // its time) is in the file while it is in flight, and the file goes once
    // it is accepted.
    void documentInFlightIsInTheFile() {
        RecordingServer web;
        ScriptedAnswer slow;
        slow.delay = std::chrono::milliseconds(2000);
        web.SetDefaultAnswer(slow);
        Rig rig;
        rig.options.outboxSaveMs = 100;
        rig.options.answerTimeoutMs = 5000;
        rig.options.exchangeTimeoutMs = 10000;
        rig.Start(web.BaseUrl());
        QElapsedTimer clock;
        clock.start();
        rig.Take("result", "final results", web.BaseUrl());
        rig.Take("Message", "while the result is in flight", web.BaseUrl());
        QTRY_VERIFY_WITH_TIMEOUT(testsupport::ReadBytes(rig.File()).find("while the result is in flight") !=
                                     std::string::npos,
                                 1500);
        QVERIFY(testsupport::ReadBytes(rig.File()).find("final results") != std::string::npos);
        QVERIFY2(clock.elapsed() < 1500, qPrintable(QString::number(clock.elapsed())));
        QVERIFY(rig.status->isEmpty()); // no answer has come yet

        web.SetDefaultAnswer(Answer(200));
        QTRY_COMPARE_WITH_TIMEOUT(rig.courier->Waiting(), 0, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(!std::filesystem::exists(rig.File()), 5000);
        QCOMPARE(Texts(web, "result"), std::vector<std::string>{"final results"});
    }

    // Across an online fence (a new heat, a new connection) an older document
    // of an endpoint that the service refused for now is not overtaken by a
    // newer one: the web never ends with the older.
    void olderDocumentIsNeverDeliveredAfterANewerOne() {
        RecordingServer web;
        web.SetAnswer("/123/sync", Answer(503));
        const std::string url = web.BaseUrl();
        Rig rig;
        rig.Start(url);
        rig.Take("sync", "1", url);
        QTRY_COMPARE_WITH_TIMEOUT(rig.LastStatus(), u"503 Service Unavailable"_s, 5000);
        rig.Take("online", "heat 2", url);
        rig.Take("sync", "2", url);
        QTRY_VERIFY_WITH_TIMEOUT(Texts(web, "online").size() == 1, 5000);
        web.SetAnswer("/123/sync", Answer(200));
        QTRY_COMPARE_WITH_TIMEOUT(rig.courier->Waiting(), 0, 5000);
        // "1" is tried again until the service takes it, and only then "2".
        const auto sync = Texts(web, "sync");
        QVERIFY2(
            sync.size() >= 3 && std::is_sorted(sync.begin(), sync.end()) && sync.back() == "2" &&
                sync[sync.size() - 2] == "1",
            qPrintable(QString::fromStdString(std::accumulate(sync.begin(), sync.end(), std::string()))));
    }

    // The disk fills while documents wait; the newer ones are delivered from
    // memory. The file that still holds the older ones must not send them
    // after the next start: it is removed (which works on a full disk).
    void fullDiskNeverResendsOlderDocumentsAfterARestart_data() {
        QTest::addColumn<bool>("somethingStillWaits");
        QTest::newRow("nothing else waits") << false;
        QTest::newRow("another document still waits") << true;
    }
    void fullDiskNeverResendsOlderDocumentsAfterARestart() {
        QFETCH(bool, somethingStillWaits);
        RecordingServer web;
        web.SetAnswer("/123/Message", Answer(503));
        SlowLink link(web.Port(), {});
        const std::string url = link.BaseUrl(false);
        link.SetDown(true);
        Rig rig;
        rig.options.outboxSaveMs = 50;
        rig.Start(url);
        rig.Take("sync", "old", url);
        QTRY_VERIFY_WITH_TIMEOUT(testsupport::ReadBytes(rig.File()).find("old") != std::string::npos, 5000);
        {
            const testsupport::FileSizeLimit full(std::filesystem::file_size(rig.File()) + 16);
            if (!full.active()) {
                QSKIP("no file-size limit on this system");
            }
            rig.Take("sync", std::string(512, 'n'), url);
            if (somethingStillWaits) {
                rig.Take("Message", std::string(512, 'm'), url); // refused for now, and too large to write
            }
            QTRY_VERIFY_WITH_TIMEOUT(!rig.Problems().filter(u"nelze uložit"_s).isEmpty(), 5000);
            QVERIFY(testsupport::ReadBytes(rig.File()).find("old") != std::string::npos);
            link.SetDown(false);
            QTRY_COMPARE_WITH_TIMEOUT(Texts(web, "sync").size(), std::size_t{1}, 10000);
            QTRY_VERIFY_WITH_TIMEOUT(!std::filesystem::exists(rig.File()), 5000);
            // Ended while the disk is still full.
            rig.cancel = true;
            rig.courier.reset();
        }
        web.SetAnswer("/123/Message", Answer(200));
        rig.cancel = false;
        rig.Start(url);
        QTest::qWait(3 * rig.options.outboxSaveMs);
        QTRY_COMPARE_WITH_TIMEOUT(rig.courier->Waiting(), 0, 5000);
        QCOMPARE(Texts(web, "sync"), std::vector<std::string>{std::string(512, 'n')});
    }

    // The temporary files of writes that a killed station did not finish are
    // removed at the next start; a file set aside for a person to look at stays.
    void unfinishedWritesAreRemovedAtStart() {
        RecordingServer web;
        Rig rig;
        const auto folder = testsupport::PathOf(rig.dir);
        for (const char* name : {"outbox.json.a1B2c3", "outbox.json.XyZ789"}) {
            testsupport::WriteBytes(folder / name, std::string_view("{\"format\": \"orvana-o"));
        }
        testsupport::WriteBytes(folder / "outbox.json.damaged-20261216-101010", std::string_view("x"));
        testsupport::WriteBytes(folder / "settings.ini.a1B2c3", std::string_view("x"));
        rig.Start(web.BaseUrl());
        QCOMPARE(QDir(rig.dir.path()).entryList(QDir::Files, QDir::Name),
                 (QStringList{u"outbox.json.damaged-20261216-101010"_s, u"settings.ini.a1B2c3"_s}));
        QVERIFY(rig.Problems().isEmpty());
    }

    // A full disk: the write fails, the older file stays whole, the operator
    // is told, and the documents still go once the service is back.
    void fullDiskKeepsTheOlderFile() {
        RecordingServer web;
        SlowLink link(web.Port(), {});
        const std::string url = link.BaseUrl(false);
        link.SetDown(true);
        Rig rig;
        rig.Start(url);
        rig.Take("sync", "1", url);
        QTRY_VERIFY_WITH_TIMEOUT(testsupport::ReadBytes(rig.File()).find("\"sync\"") != std::string::npos,
                                 5000);
        const std::string before = testsupport::ReadBytes(rig.File());
        {
            const testsupport::FileSizeLimit full(before.size() + 100);
            if (!full.active()) {
                QSKIP("no file-size limit on this system");
            }
            rig.Take("result", std::string(64 * 1024, 'x'), url);
            QTRY_VERIFY_WITH_TIMEOUT(!rig.Problems().filter(u"nelze uložit"_s).isEmpty(), 5000);
        }
        QCOMPARE(testsupport::ReadBytes(rig.File()), before);
        QCOMPARE(rig.courier->Waiting(), 2);
        link.SetDown(false);
        QTRY_COMPARE_WITH_TIMEOUT(rig.courier->Waiting(), 0, 10000);
        QCOMPARE(Texts(web, "sync"), std::vector<std::string>{"1"});
        QCOMPARE(Texts(web, "result").size(), std::size_t{1});
    }

    // Documents wait for a service that is away (a rehearsal's); then the
    // entries name another service, another user ID, or both: the documents
    // are never sent there. They are set aside beside the outbox, and the
    // operator is told once how many and for which.
    void documentsGoOnlyWhereTheyWereMadeFor_data() {
        QTest::addColumn<bool>("otherService");
        QTest::addColumn<bool>("otherUser");
        QTest::addColumn<QString>("told");
        QTest::newRow("another service") << true << false << u"3 dokumenty pro zkouška %1 nebyly odeslány"_s;
        QTest::newRow("another user ID") << false << true << u"3 dokumenty pro ID 123 nebyly odeslány"_s;
        QTest::newRow("both") << true << true << u"3 dokumenty pro zkouška %1, ID 123 nebyly odeslány"_s;
    }
    void documentsGoOnlyWhereTheyWereMadeFor() {
        QFETCH(bool, otherService);
        QFETCH(bool, otherUser);
        QFETCH(QString, told);
        RecordingServer rehearsal;
        SlowLink away(rehearsal.Port(), {});
        away.SetDown(true);
        RecordingServer race;
        const std::string rehearsalUrl = away.BaseUrl(false) + "/";
        Rig rig;
        rig.Start(away.BaseUrl(false));
        QSignalSpy setAside(rig.courier.get(), &Courier::documentsSetAside);
        for (const char* endpoint : {"sync", "finish", "result"}) {
            rig.Take(endpoint, "rehearsal", away.BaseUrl(false));
        }
        QTRY_VERIFY_WITH_TIMEOUT(rig.LastStatus().startsWith(u"500"_s), 5000);

        const Account account{otherService ? race.BaseUrl() + "/" : rehearsalUrl, otherUser ? "456" : "123",
                              "heslo"};
        rig.courier->SetAccount(account);
        QCOMPARE(rig.courier->Waiting(), 0);
        QCOMPARE(setAside.size(), 1);
        QCOMPARE(setAside.front().at(0).toString(), told.arg(u"127.0.0.1:%1"_s.arg(away.Port())));
        const auto aside = SetAsideLetters(rig);
        QCOMPARE(aside.size(), std::size_t{3});
        for (const auto& letter : aside) {
            QCOMPARE(letter.target.url, rehearsalUrl);
            QCOMPARE(letter.target.user, std::string("123"));
            QVERIFY(letter.document.With("heslo").find("rehearsal") != std::string::npos);
        }

        // The new entries' own documents go; the rehearsal's never, even once its service is back.
        away.SetDown(false);
        rig.courier->Take(Made("sync", "race"), account);
        RecordingServer& target = otherService ? race : rehearsal;
        QTRY_COMPARE_WITH_TIMEOUT(rig.courier->Waiting(), 0, 5000);
        QTest::qWait(5 * rig.options.retryMaxMs);
        QCOMPARE(target.RequestCount(), std::size_t{1});
        QVERIFY(target.Requests().front().body.find("race") != std::string::npos);
        QCOMPARE(target.Requests().front().target, "/" + account.user + "/sync");
        if (otherService) {
            QCOMPARE(rehearsal.RequestCount(), std::size_t{0});
        }
    }

    // The outbox file keeps each document's service and user ID: a station
    // started with other entries sets aside what the former run left for
    // another service; with the same entries it delivers it. A file of the
    // former version (without targets) is taken as made for the entries of
    // the first start, so that an upgrade loses nothing.
    void outboxFileKeepsWhereEachDocumentGoes_data() {
        QTest::addColumn<int>("version");
        QTest::addColumn<bool>("madeForThisService");
        QTest::addColumn<bool>("delivered");
        QTest::newRow("made for this service") << 2 << true << true;
        QTest::newRow("made for another service") << 2 << false << false;
        QTest::newRow("a file of the former version") << 1 << false << true;
    }
    void outboxFileKeepsWhereEachDocumentGoes() {
        QFETCH(int, version);
        QFETCH(bool, madeForThisService);
        QFETCH(bool, delivered);
        RecordingServer web;
        Rig rig;
        const std::string url = madeForThisService ? web.BaseUrl() + "/" : "http://127.0.0.1:8080/";
        testsupport::WriteBytes(
            rig.File(), OutboxFileWith("sync", station::SystemClock().WallMs(), "left", version, url));
        rig.Start(web.BaseUrl());
        if (delivered) {
            QTRY_COMPARE_WITH_TIMEOUT(Texts(web, "sync"), std::vector<std::string>{"left"}, 5000);
            QVERIFY(SetAsideFiles(rig).isEmpty());
        } else {
            QCOMPARE(rig.courier->Waiting(), 0);
            QCOMPARE(SetAsideLetters(rig).size(), std::size_t{1});
            QVERIFY(rig.Problems().contains(u"1 dokument pro zkouška 127.0.0.1:8080 nebyl odeslán"_s));
            QTest::qWait(3 * rig.options.retryMaxMs);
            QCOMPARE(web.RequestCount(), std::size_t{0});
        }
        QTRY_VERIFY_WITH_TIMEOUT(!std::filesystem::exists(rig.File()), 5000);
    }

    // What was set aside is kept a week for support, then removed at a start.
    void setAsideFilesGoAfterAWeek() {
        RecordingServer web;
        Rig rig;
        const auto folder = testsupport::PathOf(rig.dir);
        for (const char* name :
             {"outbox.json.unsent-20261201-101010-000", "outbox.json.damaged-20261201-101010",
              "outbox.json.unsent-20261230-101010-000"}) {
            testsupport::WriteBytes(folder / name, std::string_view("{}"));
        }
        const QDateTime eightDaysAgo = QDateTime::currentDateTime().addDays(-8);
        for (const char* name :
             {"outbox.json.unsent-20261201-101010-000", "outbox.json.damaged-20261201-101010"}) {
            QFile file(rig.dir.filePath(QString::fromLatin1(name)));
            QVERIFY(file.open(QIODevice::ReadWrite));
            QVERIFY(file.setFileTime(eightDaysAgo, QFileDevice::FileModificationTime));
        }
        rig.Start(web.BaseUrl());
        QCOMPARE(QDir(rig.dir.path()).entryList(QDir::Files),
                 QStringList{u"outbox.json.unsent-20261230-101010-000"_s});
    }

    // Every wait runs on the steady clock: the PC's clock set back or
    // forward an hour during an outage (as a time sync does when the uplink
    // returns) changes nothing; the service's return is noticed within the
    // retry pause, and new documents go at once.
    void retriesIgnoreTheWallClock_data() {
        QTest::addColumn<qint64>("stepMs");
        QTest::newRow("an hour back") << qint64{-3600000};
        QTest::newRow("an hour forward") << qint64{3600000};
    }
    void retriesIgnoreTheWallClock() {
        QFETCH(qint64, stepMs);
        RecordingServer web;
        SlowLink link(web.Port(), {});
        const std::string url = link.BaseUrl(false);
        link.SetDown(true);
        MovableWallClock clock;
        Rig rig;
        rig.options.clock = &clock;
        rig.Start(url);
        rig.Take("result", "1", url);
        QTRY_VERIFY_WITH_TIMEOUT(rig.status->size() >= 3, 5000); // the pause has grown to its bound
        clock.offsetMs = stepMs;
        link.SetDown(false);
        QElapsedTimer back;
        back.start();
        QTRY_COMPARE_WITH_TIMEOUT(rig.courier->Waiting(), 0, 5000);
        QVERIFY2(back.elapsed() <= rig.options.retryMaxMs + 1000,
                 qPrintable(QString::number(back.elapsed())));
        back.restart();
        rig.Take("sync", "2", url);
        QTRY_COMPARE_WITH_TIMEOUT(Texts(web, "sync"), std::vector<std::string>{"2"}, 5000);
        QVERIFY2(back.elapsed() < 1000, qPrintable(QString::number(back.elapsed())));
    }

    // A document's age survives a restart through the wall-clock time in the
    // file: a course document that waited longer than its bound is dropped.
    // A stored time in the future, or absurdly far back, is no age: such a
    // document counts as just made.
    void storedTimesGiveAgesOnlyWhenTheyCan_data() {
        QTest::addColumn<qint64>("madeAgoMs");
        QTest::addColumn<bool>("sent");
        QTest::newRow("made a minute ago") << qint64{60000} << false;
        QTest::newRow("made a second ago") << qint64{1000} << true;
        QTest::newRow("made an hour in the future") << qint64{-3600000} << true;
        QTest::newRow("made in 1970") << qint64{station::SystemClock().WallMs() - 1} << true;
    }
    void storedTimesGiveAgesOnlyWhenTheyCan() {
        QFETCH(qint64, madeAgoMs);
        QFETCH(bool, sent);
        RecordingServer web;
        Rig rig;
        testsupport::WriteBytes(rig.File(),
                                OutboxFileWith("course", station::SystemClock().WallMs() - madeAgoMs,
                                               "on course", 2, web.BaseUrl() + "/"));
        rig.Start(web.BaseUrl());
        rig.Take("sync", "after", web.BaseUrl());
        QTRY_COMPARE_WITH_TIMEOUT(Texts(web, "sync").size(), std::size_t{1}, 5000);
        QTRY_COMPARE_WITH_TIMEOUT(rig.courier->Waiting(), 0, 5000);
        QCOMPARE(Texts(web, "course").size(), std::size_t{sent ? 1U : 0U});
    }

    // A service that answers with a redirect (an http:// address in front of
    // an HTTPS service) never gets the document that way: it is held, the
    // redirect is not followed, and the operator is told where it points.
    void redirectIsHeldAndToldWithItsAddress() {
        auto journal = Journal();
        RecordingServer web;
        ScriptedAnswer redirect;
        redirect.status = 301;
        redirect.headers = {{"Location", "https://live.example.cz/123/sync"}};
        web.SetDefaultAnswer(redirect);
        Rig rig;
        rig.Start(web.BaseUrl());
        QSignalSpy trouble(rig.courier.get(), &Courier::webTrouble);
        rig.Take("sync", "1", web.BaseUrl());
        QTRY_VERIFY_WITH_TIMEOUT(!trouble.isEmpty(), 5000);
        QCOMPARE(trouble.back().at(0).value<WebTrouble>(), WebTrouble::Redirect);
        QCOMPARE(trouble.back().at(1).toString(), u"https://live.example.cz/123/sync"_s);
        QCOMPARE(rig.LastStatus(), u"OK"_s); // the caption of a 3xx, as always
        QTest::qWait(5 * rig.options.retryFirstMs);
        QCOMPARE(rig.courier->Waiting(), 1);
        QCOMPARE(web.RequestCount(), std::size_t{1});
        journal->Deliver();
        const auto line = Find(journal->Latest(), u"redirects to https://live.example.cz/123/sync"_s);
        QCOMPARE(line.level, station::LogLevel::Warning);
        QVERIFY2(line.shown.startsWith(u"Server Orvana přesměrovává na https://live.example.cz/123/sync"_s),
                 qPrintable(line.shown));

        web.SetDefaultAnswer(Answer(200));
        rig.courier->SetAccount(Account{web.BaseUrl() + "/", "123", "jine"});
        QTRY_COMPARE_WITH_TIMEOUT(rig.courier->Waiting(), 0, 5000);
        QCOMPARE(trouble.back().at(0).value<WebTrouble>(), WebTrouble::None);
    }

    // A service under load that says when to come back (Retry-After on 429
    // or 503) gets nothing before then, and everything after.
    void retryAfterHoldsEveryDocumentForItsTime() {
        RecordingServer web;
        ScriptedAnswer busy = Answer(503);
        busy.headers = {{"Retry-After", "1"}};
        web.SetAnswer("/123/finish", busy);
        Rig rig;
        rig.options.retryMaxMs = 5000;
        rig.Start(web.BaseUrl());
        rig.Take("finish", "1", web.BaseUrl());
        QTRY_COMPARE_WITH_TIMEOUT(rig.LastStatus(), u"503 Service Unavailable"_s, 5000);
        QElapsedTimer since;
        since.start();
        web.SetAnswer("/123/finish", Answer(200));
        rig.Take("sync", "2", web.BaseUrl());
        QTRY_COMPARE_WITH_TIMEOUT(rig.courier->Waiting(), 0, 5000);
        QVERIFY2(since.elapsed() >= 900, qPrintable(QString::number(since.elapsed())));
        QCOMPARE(Texts(web, "finish"), (std::vector<std::string>{"1", "1"}));
        QCOMPARE(Texts(web, "sync"), std::vector<std::string>{"2"});
    }

    // One kind of document refused for now while the others go is one
    // journal line when it begins and one when it ends, however many retries
    // and accepted documents come between; single exchanges are detail.
    void refusalForNowIsOneLineAtEachEnd() {
        auto journal = Journal();
        RecordingServer web;
        web.SetAnswer("/123/finish", Answer(503));
        Rig rig;
        rig.options.retryFirstMs = 20;
        rig.options.retryMaxMs = 40;
        rig.Start(web.BaseUrl());
        rig.Take("finish", "1", web.BaseUrl());
        for (int i = 0; i < 10; ++i) {
            rig.Take("result", std::to_string(i), web.BaseUrl());
            QTest::qWait(30);
        }
        QTRY_VERIFY_WITH_TIMEOUT(Texts(web, "finish").size() >= 5, 5000);
        web.SetAnswer("/123/finish", Answer(200));
        QTRY_COMPARE_WITH_TIMEOUT(rig.courier->Waiting(), 0, 5000);
        journal->Deliver();
        const auto lines = journal->Latest();
        QCOMPARE(Count(lines, u"refuses \"finish\" for now"_s), 1);
        QCOMPARE(Count(lines, u"accepts \"finish\" again"_s), 1);
        QCOMPARE(Count(lines, u" bytes: "_s), 0);
        const auto began = Find(lines, u"refuses \"finish\" for now"_s);
        QVERIFY2(began.shown.startsWith(
                     u"Server Orvana dokumenty „finish“ nyní nepřijímá (server dokument nepřijal (503"_s),
                 qPrintable(began.shown));
    }

    // A refusal of the ID or password that answers a post made with entries
    // the operator has changed since says nothing of the new ones: it is not
    // told again, and the document goes with the new entries.
    void refusalOfFormerEntriesIsNotToldAgain() {
        auto journal = Journal();
        RecordingServer web;
        ScriptedAnswer refused = Answer(401);
        refused.delay = std::chrono::milliseconds(600);
        web.SetDefaultAnswer(refused);
        Rig rig;
        rig.Start(web.BaseUrl(), "spatne");
        rig.courier->Take(Made("sync", "1"), Account{web.BaseUrl() + "/", "123", "spatne"});
        QVERIFY(web.WaitForRequests(1, std::chrono::seconds(5)));
        web.SetDefaultAnswer(Answer(200));
        rig.courier->SetAccount(Account{web.BaseUrl() + "/", "123", "dobre"});
        QTRY_COMPARE_WITH_TIMEOUT(rig.courier->Waiting(), 0, 5000);
        QVERIFY(web.Requests().back().body.find("\"pass\" : \"dobre\"") != std::string::npos);
        journal->Deliver();
        QCOMPARE(Count(journal->Latest(), u"refused the user ID or password"_s), 0);
        QVERIFY(rig.Problems().isEmpty());
    }

    // Two stations of one Windows user meet one outbox file: the one that
    // holds it writes it; the other says so and keeps its documents in
    // memory, delivers them all the same, and takes the file over (with what
    // it holds) once the first lets go of it.
    void oneWriterPerOutboxFile() {
        RecordingServer web;
        SlowLink link(web.Port(), {});
        const std::string url = link.BaseUrl(false);
        link.SetDown(true);
        Rig first;
        first.options.outboxSaveMs = 50;
        first.Start(url);
        first.Take("result", "first", url);
        QTRY_VERIFY_WITH_TIMEOUT(testsupport::ReadBytes(first.File()).find("first") != std::string::npos,
                                 5000);

        Rig second;
        second.options.outboxFile = first.File();
        second.options.outboxSaveMs = 50;
        second.options.outboxLockRetryMs = 100;
        second.Start(url);
        second.Take("sync", "second", url);
        QTRY_VERIFY_WITH_TIMEOUT(!second.Problems().filter(u"jiná spuštěná stanice"_s).isEmpty(), 5000);
        QTest::qWait(300);
        QVERIFY(testsupport::ReadBytes(first.File()).find("second") == std::string::npos);

        // The first ends with its document waiting: the file keeps it, and
        // the second takes the file over with it.
        first.cancel = true;
        first.courier.reset();
        QTRY_VERIFY_WITH_TIMEOUT(testsupport::ReadBytes(first.File()).find("second") != std::string::npos,
                                 5000);
        QVERIFY(testsupport::ReadBytes(first.File()).find("first") != std::string::npos);
        link.SetDown(false);
        QTRY_COMPARE_WITH_TIMEOUT(second.courier->Waiting(), 0, 5000);
        QCOMPARE(Texts(web, "result"), std::vector<std::string>{"first"});
        QCOMPARE(Texts(web, "sync"), std::vector<std::string>{"second"});
        QTRY_VERIFY_WITH_TIMEOUT(!std::filesystem::exists(first.File()), 5000);
        QVERIFY(!QFile::exists(QString::fromStdString(first.File().string()) + u".lock"_s));
    }

    // A kind of document the service keeps refusing while it takes the
    // others is told once it has lasted stuckKindMs, and no longer once the
    // service takes it again.
    void kindRefusedWhileOthersGoIsTold() {
        RecordingServer web;
        web.SetAnswer("/123/result", Answer(503));
        Rig rig;
        rig.options.retryFirstMs = 50;
        rig.options.retryMaxMs = 100;
        rig.options.stuckKindMs = 600;
        rig.Start(web.BaseUrl());
        QSignalSpy refused(rig.courier.get(), &Courier::kindsRefused);
        QElapsedTimer since;
        since.start();
        rig.Take("result", "1", web.BaseUrl());
        while (since.elapsed() < 300) {
            rig.Take("finish", "f", web.BaseUrl());
            QTest::qWait(50);
        }
        QVERIFY(refused.isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(!refused.isEmpty(), 5000);
        QVERIFY2(since.elapsed() >= 600, qPrintable(QString::number(since.elapsed())));
        QCOMPARE(
            refused.back().at(0).toString(),
            u"Server Orvana nepřijímá dokumenty „result“ déle než 0 s (server dokument nepřijal (503 Service "
            u"Unavailable))"_s);
        web.SetAnswer("/123/result", Answer(200));
        QTRY_COMPARE_WITH_TIMEOUT(rig.courier->Waiting(), 0, 5000);
        QTRY_VERIFY_WITH_TIMEOUT(refused.back().at(0).toString().isEmpty(), 5000);
    }

    // "Send now" is offered only while a wait can be cut short, and says what it did.
    void sendNowCutsOnlyAWait() {
        RecordingServer web;
        SlowLink link(web.Port(), {});
        const std::string url = link.BaseUrl(false);
        link.SetDown(true);
        Rig rig;
        rig.options.retryFirstMs = 60000;
        rig.options.retryMaxMs = 60000;
        rig.Start(url);
        QSignalSpy canCut(rig.courier.get(), &Courier::waitCanBeCut);
        QSignalSpy told(rig.courier.get(), &Courier::sentNow);
        rig.Take("sync", "1", url);
        QTRY_VERIFY_WITH_TIMEOUT(!canCut.isEmpty() && canCut.back().at(0).toBool(), 5000);
        link.SetDown(false);
        rig.courier->SendNow();
        QCOMPARE(told.back().at(0).toString(), u"Čekání ukončeno: čekající dokumenty (1) jdou hned"_s);
        QTRY_COMPARE_WITH_TIMEOUT(rig.courier->Waiting(), 0, 5000);
        QTRY_VERIFY_WITH_TIMEOUT(!canCut.back().at(0).toBool(), 5000);
        rig.courier->SendNow();
        QCOMPARE(told.back().at(0).toString(), u"Nic nečeká na odeslání"_s);
    }

    // Services that misbehave: each exchange ends within its bound, the
    // courier goes on, and the document still waits to be delivered.
    void misbehavingServicesLoseNothing_data() {
        QTest::addColumn<QByteArray>("response");
        QTest::addColumn<int>("byteIntervalMs");
        QTest::addColumn<QString>("status");
        QTest::newRow("accepts and never answers") << QByteArray() << 0 << u"500 "_s;
        QTest::newRow("answers a byte a second")
            << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n") << 1000 << u"500 "_s;
        QTest::newRow("cut in the middle of the answer")
            << QByteArray("HTTP/1.1 200 OK\r\nContent-Le") << 0 << u"200 OK"_s;
        QTest::newRow("503 for ever")
            << QByteArray("HTTP/1.1 503 Service Unavailable\r\nContent-Length: 0\r\n\r\n") << 0
            << u"503 Service Unavailable"_s;
    }
    void misbehavingServicesLoseNothing() {
        QFETCH(QByteArray, response);
        QFETCH(int, byteIntervalMs);
        QFETCH(QString, status);
        testsupport::RawHttpServer web(response.toStdString(), std::chrono::milliseconds(byteIntervalMs));
        Rig rig;
        rig.options.answerTimeoutMs = 500;
        rig.options.exchangeTimeoutMs = 1500;
        rig.Start(web.BaseUrl());
        QElapsedTimer clock;
        clock.start();
        rig.Take("result", "1", web.BaseUrl());
        QTRY_VERIFY_WITH_TIMEOUT(!rig.status->isEmpty(), 5000);
        QVERIFY2(clock.elapsed() < 3000, qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(rig.LastStatus(), status);
        QCOMPARE(rig.courier->Waiting(), 1);
        // It goes again by itself.
        QTRY_VERIFY_WITH_TIMEOUT(web.Requests().size() >= 2, 5000);
        QCOMPARE(rig.courier->Waiting(), 1);
    }
};

ORVANA_TEST_CLASS(CourierTest)
#include "tst_courier.moc"
