// The engine with real parts: a TCP server as the timing PC, fixture timing
// databases, and a recording HTTP server as the web service. The timers are
// shortened through the engine options; every wait is bounded.
#include "http_server.h"
#include "station/courier.h"
#include "station/engine.h"
#include "station/link.h"
#include "station/settingseditor.h"
#include "station/startup.h"
#include "station/updateoffer.h"
#include "station/updater.h"
#include "station_settings.h"
#include "testmain.h"
#include "testpaths.h"
#include "timing_fixture.h"
#include "timing_pc.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <fstream>
#include <functional>
#include <memory>

using namespace Qt::StringLiterals;
using testsupport::RecordingServer;
using testsupport::ScriptedAnswer;
using testsupport::SmallRace;
using testsupport::TimingFiles;
using testsupport::TimingPc;

namespace {

std::string Body(const testsupport::RecordedRequest& r) {
    return r.body;
}

ScriptedAnswer Status(int status) {
    ScriptedAnswer answer;
    answer.status = status;
    return answer;
}

} // namespace

class EngineTest : public QObject {
    Q_OBJECT

    struct Station {
        QTemporaryDir dir;
        std::filesystem::path timingDir;
        std::unique_ptr<TimingFiles> files;
        TimingPc pc;
        RecordingServer web;
        std::unique_ptr<station::Engine> engine;
        std::unique_ptr<QSignalSpy> problems;
        std::unique_ptr<QSignalSpy> closes;

        // Paths of the requests so far, without the user prefix.
        QStringList Paths() const {
            QStringList paths;
            for (const auto& r : web.Requests()) {
                if (r.method == "POST") {
                    paths << QString::fromStdString(r.target).section(u'/', 2);
                }
            }
            return paths;
        }
        // The publications so far (the version checks are GET requests).
        std::vector<testsupport::RecordedRequest> Posts() const {
            std::vector<testsupport::RecordedRequest> posts;
            for (const auto& r : web.Requests()) {
                if (r.method == "POST") {
                    posts.push_back(r);
                }
            }
            return posts;
        }
        std::vector<testsupport::RecordedRequest> Of(const std::string& endpoint) const {
            std::vector<testsupport::RecordedRequest> found;
            for (const auto& r : web.Requests()) {
                if (r.method == "POST" && r.target == "/123/" + endpoint) {
                    found.push_back(r);
                }
            }
            return found;
        }
    };

    static station::EngineOptions FastOptions(quint16 port) {
        station::EngineOptions o;
        o.reconnectIntervalMs = 50;
        o.watchdogIntervalMs = 400;
        o.lineRestMs = 250; // a cut line's rest is waited for within the watchdog's time
        o.onlineRetryMs = 50;
        o.reconnectPauseMs = 100;
        o.closeTickMs = 20;
        o.closeWaitMs = 500;
        o.feedPort = port;
        o.answerTimeoutMs = 2000;
        o.connectTimeoutMs = 2000;
        return o;
    }

    // A station with a race in its timing folder, connected to the timing PC.
    static std::unique_ptr<Station> Connected(const testsupport::TimingRace& race, bool connect = true,
                                              const std::string& extraIni = {},
                                              const std::function<void(station::EngineOptions&)>& tune = {}) {
        auto s = std::make_unique<Station>();
        [&] { QVERIFY(s->pc.Listen()); }();
        s->timingDir = testsupport::PathOf(s->dir) / "chronyx";
        s->files = std::make_unique<TimingFiles>(TimingFiles::Write(s->timingDir, race));
        const auto ini = testsupport::PathOf(s->dir) / "orvana_ruru.ini";
        testsupport::StationSettings settingsFile;
        settingsFile.timingDir = connect ? s->timingDir : std::filesystem::path();
        settingsFile.webBaseUrl = s->web.BaseUrl();
        settingsFile.extraLines = extraIni;
        [&] { QVERIFY(testsupport::WriteStationSettings(ini, settingsFile)); }();
        auto options = FastOptions(s->pc.Port());
        options.outboxFile = testsupport::PathOf(s->dir) / "outbox.json";
        options.settingsFile = ini;
        if (tune) {
            tune(options);
        }
        s->engine = std::make_unique<station::Engine>(options);
        s->problems = std::make_unique<QSignalSpy>(s->engine.get(), &station::Engine::problemReported);
        s->closes = std::make_unique<QSignalSpy>(&s->engine->Link(), &station::TimingLink::closeAllowed);
        s->engine->StartUpSequence().Begin();
        if (connect) {
            [&] {
                QTRY_VERIFY_WITH_TIMEOUT(s->engine->TimingConnected() && s->pc.Last() != nullptr, 5000);
            }();
        }
        return s;
    }

private Q_SLOTS:
    // Rehearsal options: a file that cannot be used gives the reason, never an exception.
    void engineOptionsFromAFile_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("reason");
        QTest::newRow("read") << QByteArray(R"({"feedPort": 6000, "outboxFile": "ob.json"})") << QString();
        QTest::newRow("not an object") << QByteArray("[1, 2]") << u"not a JSON object"_s;
        QTest::newRow("not JSON") << QByteArray("{feedPort") << u"not a JSON object"_s;
        QTest::newRow("wrong type") << QByteArray(R"({"feedPort": "x"})") << u"type must be number"_s;
        QTest::newRow("missing") << QByteArray() << u"cannot read"_s;
    }

    void engineOptionsFromAFile() {
        QFETCH(QByteArray, content);
        QFETCH(QString, reason);
        QTemporaryDir dir;
        const auto file = testsupport::PathOf(dir) / "options.json";
        if (!content.isEmpty()) {
            std::ofstream(file) << content.toStdString();
        }
        const auto read = station::ReadEngineOptions(file);
        QCOMPARE(read.ok, reason.isEmpty());
        if (read.ok) {
            QCOMPARE(read.value.feedPort, 6000);
            QCOMPARE(read.value.outboxFile, std::filesystem::path("ob.json"));
            QCOMPARE(read.value.reconnectIntervalMs, station::EngineOptions().reconnectIntervalMs);
        } else {
            QVERIFY2(QString::fromStdString(read.reason).contains(reason), read.reason.c_str());
        }
    }

    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    void firstChunkPublishesOnlineThenSyncAndStartLists() {
        auto s = Connected(SmallRace());
        s->pc.Send("SYNC;5\n");
        QTRY_VERIFY_WITH_TIMEOUT(s->Posts().size() >= 3, 5000);
        QCOMPARE(s->Paths(), (QStringList{u"online"_s, u"sync"_s, u"startlist"_s}));
        const auto online = s->Of("online").front();
        QCOMPARE(online.Header("Content-Type"), std::string("application/json"));
        const std::string onlineWire =
            "{ \"id\" : 7, \"pass\" : \"heslo\", \"heat\" : 1, \"title\" : \"Pohár<br>Slalom\", "
            "\"Codex\" : \"123\", \"title1\" : \"Pohár\", \"title2\" : \"Slalom\" }";
        QCOMPARE(Body(online), onlineWire);
        const std::string syncWire = "[{ \"pass\" : \"heslo\", \"Codex\" : \"123\" }, [\"SYNC\", \"5\"]]";
        QCOMPARE(Body(s->Of("sync").front()), syncWire);
        const std::string startListWire =
            "[{ \"pass\" : \"heslo\", \"Codex\" : \"123\" }, { \"1\" : ["
            "[\"1\", \"7\", \"Novák Jan\", \"U12 M\", \"&nbsp\", \"CZE\", \"SK Jičín\"], "
            "[\"2\", \"8\", \"Dvořák Petr\", \"U12 M\", \"&nbsp\", \"SVK\", \"&nbsp\"], "
            "[\"3\", \"9\", \"Malá Eva\", \"U12 Ž\", \"&nbsp\", \"CZE\", \"TJ Trutnov\"]] }]";
        QCOMPARE(Body(s->Of("startlist").front()), startListWire);
        QCOMPARE(s->engine->CurrentEvent(), std::string("7"));
        QCOMPARE(s->engine->CurrentCodex(), std::string("123"));
        // A second sync line with no change in the database publishes no start list.
        s->pc.Send("SYNC;6\n");
        QTRY_VERIFY_WITH_TIMEOUT(s->Posts().size() >= 4, 5000);
        QTest::qWait(100);
        QCOMPARE(s->Paths().last(), u"sync"_s);
        QCOMPARE(s->Of("startlist").size(), std::size_t{1});
    }

    void runAndFinishLinesOfOneChunkAreCondensed() {
        auto s = Connected(SmallRace());
        s->pc.Send("SYNC;1\n");
        QTRY_VERIFY_WITH_TIMEOUT(s->Posts().size() >= 3, 5000);
        s->web.ClearRequests();
        s->pc.Send("R;8;100\nR;7;900\nF;8;x\nF;7;y\n");
        QTRY_VERIFY_WITH_TIMEOUT(s->Posts().size() >= 3, 5000);
        QTest::qWait(100);
        QCOMPARE(s->Paths(), (QStringList{u"course"_s, u"finish"_s, u"result"_s}));
        const std::string course = Body(s->Of("course").front());
        const std::string courseRow =
            "[\"&nbsp\", \"7\", \"Novák Jan\", \"U12 M\", \"&nbsp\", \"&nbsp\", \"900\"";
        QVERIFY(course.find(courseRow) != std::string::npos);
        const std::string otherBib = "\"8\"";
        QVERIFY(course.find(otherBib) == std::string::npos);
        // The last finish line names 7 only: its row leads the finish list.
        const std::string finish = Body(s->Of("finish").front());
        const std::string finishRow = "[[\"1\", \"7\", \"Novák Jan\", \"U12 M\"";
        QVERIFY(finish.find(finishRow) != std::string::npos);
    }

    void startListsStayMarkedUntilTheWebTakesThem() {
        auto s = Connected(SmallRace());
        s->web.SetAnswer("/123/startlist", Status(500));
        s->pc.Send("SYNC;1\n");
        QTRY_VERIFY_WITH_TIMEOUT(s->Posts().size() >= 3, 5000);
        s->web.SetAnswer("/123/startlist", Status(200));
        s->pc.Send("SYNC;2\n");
        QTRY_VERIFY_WITH_TIMEOUT(s->Posts().size() >= 5, 5000);
        QCOMPARE(s->Of("startlist").size(), std::size_t{2});
        s->pc.Send("SYNC;3\n");
        QTRY_VERIFY_WITH_TIMEOUT(s->Posts().size() >= 6, 5000);
        QTest::qWait(100);
        QCOMPARE(s->Of("startlist").size(), std::size_t{2});
        // A change in the timing database publishes them again.
        s->files->SetUpdateValue("TSTARTLIST_HEAT1", 18);
        s->pc.Send("SYNC;4\n");
        QTRY_VERIFY_WITH_TIMEOUT(s->Posts().size() >= 8, 5000);
        QCOMPARE(s->Of("startlist").size(), std::size_t{3});
    }

    // What the window shows at a glance: the documents waiting, and how long
    // a finish took from the feed to the web.
    void waitingCountAndFinishDelay() {
        auto s = Connected(SmallRace());
        s->pc.Send("SYNC;1\n");
        QTRY_VERIFY_WITH_TIMEOUT(s->Posts().size() >= 3, 5000);
        QSignalSpy waiting(&s->engine->Deliveries(), &station::Courier::waitingChanged);
        QSignalSpy delivered(&s->engine->Deliveries(), &station::Courier::finishDelivered);
        testsupport::ScriptedAnswer slow = Status(200);
        slow.delay = std::chrono::milliseconds(300);
        s->web.SetAnswer("/123/result", slow);
        QElapsedTimer clock;
        clock.start();
        s->pc.Send("F;7;45230\n");
        QTRY_COMPARE_WITH_TIMEOUT(delivered.size(), 1, 5000);
        const qint64 latency = delivered.front().at(0).toLongLong();
        QVERIFY2(latency >= 300 && latency <= clock.elapsed(), qPrintable(QString::number(latency)));
        QVERIFY(std::any_of(waiting.begin(), waiting.end(),
                            [](const auto& args) { return args.at(0).toInt() >= 1; }));
        QTRY_COMPARE_WITH_TIMEOUT(waiting.back().at(0).toInt(), 0, 5000);
    }

    void webOutcomeShowsInTheStatus() {
        auto s = Connected(SmallRace());
        QSignalSpy published(&s->engine->Deliveries(), &station::Courier::published);
        QSignalSpy trouble(&s->engine->Deliveries(), &station::Courier::webTrouble);
        s->web.SetAnswer("/123/sync", Status(404));
        s->pc.Send("SYNC;1\n");
        QTRY_VERIFY_WITH_TIMEOUT(s->Posts().size() >= 3, 5000);
        const auto webTexts = [&published, &trouble] {
            QStringList texts;
            for (qsizetype i = 0; i < published.size() && i < trouble.size(); ++i) {
                texts << published.at(i).at(1).toString() + u"|"_s +
                             QString::number(static_cast<int>(trouble.at(i).at(0).value<WebTrouble>()));
            }
            return texts;
        };
        // The outcome reaches the engine just after the service answered:
        // accepted, refused (it waits for new entries), accepted.
        QTRY_COMPARE_WITH_TIMEOUT(webTexts(), (QStringList{u"OK|0"_s, u"404 Not Found|4"_s, u"OK|0"_s}),
                                  5000);
    }

    void badStepIsSkippedAndTheChunkGoesOn() {
        // Second heat: the first-heat run time is known, so a time that is no
        // number cannot be turned into the course time.
        auto race = SmallRace(2);
        race.heat2 = {{{7, 46000, 0, nullptr}}};
        auto s = Connected(race);
        s->pc.Send("SYNC;1\n");
        QTRY_VERIFY_WITH_TIMEOUT(s->Posts().size() >= 3, 5000);
        s->web.ClearRequests();
        s->pc.Send("R;7;abc\nF;7;x\n");
        QTRY_VERIFY_WITH_TIMEOUT(s->Posts().size() >= 2, 5000);
        QCOMPARE(s->Paths(), (QStringList{u"finish"_s, u"result"_s}));
        QVERIFY(!s->problems->isEmpty());
        // The operator learns which step was skipped and why.
        const QString problem = s->problems->constFirst().at(0).toString();
        QVERIFY2(problem.startsWith(u"závodníci na trati: nepodařilo se (start number 7:"_s),
                 qPrintable(problem));
        // The watchdog runs again after that chunk: silence makes the station reconnect.
        QTRY_VERIFY_WITH_TIMEOUT(s->pc.connections.size() == 2, 5000);
    }

    void watchdogReconnectsExactlyOnce() {
        auto s = Connected(SmallRace());
        s->pc.Send("SYNC;1\n");
        QTRY_VERIFY_WITH_TIMEOUT(s->Posts().size() >= 3, 5000);
        // Silent feed: after the watchdog the station drops the link, pauses and connects again.
        QTRY_VERIFY_WITH_TIMEOUT(s->pc.connections.size() == 2, 5000);
        QTRY_VERIFY_WITH_TIMEOUT(s->engine->TimingConnected(), 5000);
        QCOMPARE(s->pc.closedByStationAt.size(), 1);
        // The dropped connection's events do not start another reconnection:
        // the fresh link stays (no data yet, so no watchdog either).
        QTest::qWait(600);
        QCOMPARE(s->pc.connections.size(), 2);
        // The new connection publishes the online state again with its first chunk.
        s->web.ClearRequests();
        s->pc.Send("SYNC;2\n");
        QTRY_VERIFY_WITH_TIMEOUT(s->Posts().size() >= 3, 5000);
        QCOMPARE(s->Paths(), (QStringList{u"online"_s, u"sync"_s, u"startlist"_s}));
    }

    void heatChangeThroughAReconnection() {
        auto s = Connected(SmallRace(1));
        s->pc.Send("SYNC;1\n");
        QTRY_VERIFY_WITH_TIMEOUT(s->Posts().size() >= 3, 5000);
        s->files->SetParameter(TimingFiles::File::Online, "HEAT", 2);
        // The timing PC ends the connection; the station reconnects by itself.
        s->pc.Drop();
        QTRY_VERIFY_WITH_TIMEOUT(s->pc.connections.size() == 2 && s->engine->TimingConnected(), 5000);
        s->web.ClearRequests();
        s->pc.Send("SYNC;2\n");
        QTRY_VERIFY_WITH_TIMEOUT(s->Posts().size() >= 1, 5000);
        const std::string heatTwo = "\"heat\" : 2";
        QVERIFY(Body(s->Posts().front()).find(heatTwo) != std::string::npos);
        QCOMPARE(s->engine->CurrentHeat(), std::string("2"));
    }

    void onlineStateRetriedUntilReadable() {
        auto race = SmallRace();
        race.online = {{"EVENT", "7x"}, {"HEAT", 1}};
        auto s = Connected(race);
        s->pc.Send("SYNC;1\n");
        QTRY_VERIFY_WITH_TIMEOUT(s->Posts().size() >= 1, 5000);
        // The event number is no number: the online state is not sent, the sync line is.
        QCOMPARE(s->Paths().first(), u"sync"_s);
        s->files->SetParameter(TimingFiles::File::Online, "EVENT", 7);
        QTRY_VERIFY_WITH_TIMEOUT(!s->Of("online").empty(), 5000);
        QCOMPARE(s->engine->CurrentEvent(), std::string("7"));
    }

    // A read of the timing databases that fails tells the operator what could
    // not be read and the timing module's reason.
    void failedReadCarriesTheReason() {
        auto s = Connected(SmallRace());
        s->pc.Send("SYNC;1\n");
        QTRY_VERIFY_WITH_TIMEOUT(!s->Of("online").empty(), 5000);
        // The timing software's companion file is replaced by one that is no database.
        testsupport::WriteBytes(s->files->Path(TimingFiles::File::Companion), "no database at all");
        s->pc.Send("F;7;x\n");
        const auto reported = [&s] {
            for (const auto& args : *s->problems) {
                const QString text = args.at(0).toString();
                if (text.startsWith(u"Databáze měření: výsledky nelze přečíst ("_s)) {
                    return text;
                }
            }
            return QString();
        };
        QTRY_VERIFY_WITH_TIMEOUT(!reported().isEmpty(), 5000);
        QVERIFY2(reported().contains(u"Ex.scdb: file is not a database"_s), qPrintable(reported()));
    }

    // A read that can go on past what it could not read (the result statement
    // without its time table) publishes nothing of it, but the journal hears
    // the reason.
    void readThatLeftSomethingOutIsLogged() {
        auto s = Connected(SmallRace());
        s->pc.Send("SYNC;1\n");
        QTRY_VERIFY_WITH_TIMEOUT(!s->Of("startlist").empty(), 5000);
        s->files->Execute(TimingFiles::File::Companion, "DROP TABLE TTIMEINFOS_HEAT1");
        QTest::ignoreMessage(
            QtWarningMsg,
            QRegularExpression(u"reading the timing databases for the result list left something "
                               u"out: .*no such table: SQLiteEx.TTIMEINFOS_HEAT1"_s));
        s->pc.Send("F;7;x\nSYNC;2\n");
        QTRY_VERIFY_WITH_TIMEOUT(s->Of("sync").size() >= 2, 5000);
        QVERIFY(s->Of("finish").empty());
        QVERIFY(s->Of("result").empty());
    }

    // The timing PC's lines arrive cut wherever the network cut them; the
    // station publishes whole lines all the same.
    void linesCutByTheNetworkAreWhole_data() {
        QTest::addColumn<QByteArrayList>("pieces");
        QTest::addColumn<QString>("expected"); // the endpoint and a piece of its document
        QTest::newRow("sync cut in the word") << QByteArrayList{"SY", "NC;77\n"} << u"sync|\"77\""_s;
        QTest::newRow("sync byte by byte")
            << QByteArrayList{"S", "Y", "N", "C", ";", "7", "8", "\n"} << u"sync|\"78\""_s;
        QTest::newRow("last line never ended") << QByteArrayList{"SYNC;79"} << u"sync|\"79\""_s;
        QTest::newRow("finish cut after its kind")
            << QByteArrayList{"F;", "7;x\n"} << u"finish|[[\"1\", \"7\", \"Novák Jan\""_s;
        QTest::newRow("lines after a zero byte")
            << QByteArrayList{QByteArray("SYNC;1\n") + '\0' + "SYNC;80\n"} << u"sync|\"80\""_s;
    }
    void linesCutByTheNetworkAreWhole() {
        QFETCH(QByteArrayList, pieces);
        QFETCH(QString, expected);
        const std::string endpoint = expected.section(u'|', 0, 0).toStdString();
        const std::string piece = expected.section(u'|', 1).toStdString();
        auto s = Connected(SmallRace());
        s->pc.Send("SYNC;1\n");
        QTRY_VERIFY_WITH_TIMEOUT(s->Posts().size() >= 3, 5000);
        s->web.ClearRequests();
        for (const QByteArray& bytes : pieces) {
            s->pc.Send(bytes);
            // The timing PC pauses mid-line, so that the pieces arrive apart.
            QTest::qWait(30);
        }
        // A line before the one looked for may be posted first ("SYNC;1"
        // before the zero byte): the wait is for the document that holds it.
        const auto published = [&] {
            const auto posts = s->Of(endpoint);
            return !posts.empty() && Body(posts.back()).find(piece) != std::string::npos;
        };
        QTRY_VERIFY_WITH_TIMEOUT(published(), 5000);
        // Nothing was published of a half line.
        for (const auto& post : s->Posts()) {
            QVERIFY2(post.body.find("[\"SY\"]") == std::string::npos &&
                         post.body.find("[\"S\"]") == std::string::npos,
                     post.body.c_str());
        }
        if (endpoint == "finish") {
            QCOMPARE(s->Of("finish").size(), std::size_t{1});
        }
    }

    // A line cut in two whose rest comes late (a segment the network lost
    // and sent again): this feed has shown that it ends its lines, so the
    // station waits for the rest instead of taking the half as a line.
    void restOfACutLineIsWaitedFor() {
        auto s = Connected(SmallRace(), true, {}, [](station::EngineOptions& o) {
            o.watchdogIntervalMs = 5000;
            o.lineRestMs = 1000;
        });
        s->pc.Send("SYNC;1\n");
        QTRY_VERIFY_WITH_TIMEOUT(s->Posts().size() >= 3, 5000);
        s->web.ClearRequests();
        s->pc.Send("SYNC;4");
        QTest::qWait(400); // longer than the short hold of a feed that never ends its last line
        s->pc.Send("2\n");
        QTRY_VERIFY_WITH_TIMEOUT(!s->Of("sync").empty(), 5000);
        QCOMPARE(s->Of("sync").size(), std::size_t{1});
        QVERIFY2(Body(s->Of("sync").front()).find("\"42\"") != std::string::npos,
                 Body(s->Of("sync").front()).c_str());
    }

    // A link the timing PC resets mid-line: the half line belongs to a
    // connection that is gone and is never published; the station reconnects.
    void resetMidLineDropsTheHalfLine() {
        auto s = Connected(SmallRace());
        s->pc.Send("SYNC;1\n");
        QTRY_VERIFY_WITH_TIMEOUT(s->Posts().size() >= 3, 5000);
        s->web.ClearRequests();
        s->pc.Send("SYNC;5");
        s->pc.Last()->abort();
        QTRY_VERIFY_WITH_TIMEOUT(s->pc.connections.size() == 2 && s->engine->TimingConnected(), 5000);
        s->pc.Send("SYNC;6\n");
        QTRY_VERIFY_WITH_TIMEOUT(!s->Of("sync").empty(), 5000);
        QTest::qWait(300); // longer than the hold of an unfinished line
        QCOMPARE(s->Of("sync").size(), std::size_t{1});
        QVERIFY(Body(s->Of("sync").front()).find("\"6\"") != std::string::npos);
    }

    // A line far beyond any real one is dropped with a report; the feed goes on.
    void enormousLineIsDroppedWithAReport() {
        auto s = Connected(SmallRace());
        // A run line, were it not 8 MiB long.
        s->pc.Send("R;7;" + QByteArray(8 * 1024 * 1024, '1'));
        s->pc.Send("\nSYNC;42\n");
        QTRY_VERIFY_WITH_TIMEOUT(!s->Of("sync").empty(), 10000);
        QCOMPARE(s->Of("sync").size(), std::size_t{1});
        QVERIFY(Body(s->Of("sync").front()).find("\"42\"") != std::string::npos);
        QVERIFY(s->Of("course").empty());
        bool reported = false;
        for (const auto& args : *s->problems) {
            reported = reported || args.at(0).toString().contains(u"příliš dlouhý řádek"_s);
        }
        QVERIFY(reported);
    }

    void hostileFeedNeverStopsTheStation_data() {
        QTest::addColumn<QByteArray>("chunk");
        QTest::newRow("arbitrary bytes") << QByteArray("\xff\xfe\x01R;\x80;\x81\nF;\xc3;\n", 14);
        QTest::newRow("zero byte") << QByteArray("SYNC;1\n\0SYNC;2\n", 15);
        QTest::newRow("megabyte without line feed") << QByteArray(1 << 20, 'R');
        QTest::newRow("unbalanced quote") << QByteArray("R;\"7;900\nF;7;x\n");
        QTest::newRow("separators only") << QByteArray(";;;\n\r\n;\n");
        QTest::newRow("hundreds of fields") << (QByteArray("F") + QByteArray(";1;x").repeated(400) + "\n");
        QTest::newRow("unknown start numbers") << QByteArray("R;999;100;abc;5\nF;999;x;-1;y\n");
    }
    void hostileFeedNeverStopsTheStation() {
        QFETCH(QByteArray, chunk);
        auto s = Connected(SmallRace());
        s->pc.Send(chunk);
        // A later line of a later chunk is handled in full. A line left cut
        // may make the watchdog connect again: the line goes on whichever
        // link the station holds (a line feed first, for the cut line).
        const std::string lastSyncWire =
            "[{ \"pass\" : \"heslo\", \"Codex\" : \"123\" }, [\"SYNC\", \"99\"]]";
        qsizetype sentOn = 0;
        const auto handled = [&] {
            if (s->engine->TimingConnected() && s->pc.connections.size() != sentOn) {
                sentOn = s->pc.connections.size();
                s->pc.Send("\nSYNC;99\n");
            }
            const auto syncs = s->Of("sync");
            return !syncs.empty() && Body(syncs.back()) == lastSyncWire;
        };
        QTRY_VERIFY_WITH_TIMEOUT(handled(), 5000);
        QVERIFY(s->engine->TimingConnected());
    }

    void clearingPostsDeleteAndRestartsTheLink() {
        auto s = Connected(SmallRace());
        s->pc.Send("SYNC;1\n");
        QTRY_VERIFY_WITH_TIMEOUT(s->Posts().size() >= 3, 5000);
        s->web.ClearRequests();
        s->engine->ClearWeb();
        QTRY_COMPARE_WITH_TIMEOUT(s->Paths(), QStringList{u"delete"_s}, 5000);
        const std::string deleteWire = "{ \"pass\" : \"heslo\", \"status\" : \"on\" }";
        QCOMPARE(Body(s->Posts().front()), deleteWire);
        QTRY_VERIFY_WITH_TIMEOUT(s->pc.connections.size() == 2 && s->engine->TimingConnected(), 5000);
        s->pc.Send("SYNC;2\n");
        QTRY_VERIFY_WITH_TIMEOUT(s->Posts().size() >= 4, 5000);
        QCOMPARE(s->Paths(), (QStringList{u"delete"_s, u"online"_s, u"sync"_s, u"startlist"_s}));
    }

    void messageWithBlankTextSendsPlaceholder() {
        auto s = Connected(SmallRace());
        // One after the other: a newer message replaces one still waiting.
        s->engine->SendMessage(u"   "_s);
        QTRY_COMPARE_WITH_TIMEOUT(s->Paths(), QStringList{u"Message"_s}, 5000);
        s->engine->SendMessage(u"  Start za 5 minut \"A\""_s);
        QTRY_COMPARE_WITH_TIMEOUT(s->Paths(), (QStringList{u"Message"_s, u"Message"_s}), 5000);
        const std::string blankMessageWire =
            "[{ \"pass\" : \"heslo\", \"Codex\" : \"\" }, { \"Message\" : \"&nbsp\" }]";
        QCOMPARE(Body(s->Posts()[0]), blankMessageWire);
        const std::string typedMessageWire = "[{ \"pass\" : \"heslo\", \"Codex\" : \"\" }, { \"Message\" : "
                                             "\"  Start za 5 minut \\\"A\\\"\" }]";
        QCOMPARE(Body(s->Posts()[1]), typedMessageWire);
    }

    void closeWhileConnectedEndsTheLinkFirst() {
        auto s = Connected(SmallRace());
        s->engine->Close();
        QTRY_COMPARE_WITH_TIMEOUT(s->closes->count(), 1, 3000);
        QTRY_COMPARE_WITH_TIMEOUT(s->pc.closedByStationAt.size(), 1, 3000);
        // No reconnection after a close.
        QTest::qWait(300);
        QCOMPARE(s->pc.connections.size(), 1);
    }

    // The list switches are on exactly when the settings file says "1": what
    // the window shows is what the start lists publish.
    void natColumnFollowsTheOneReading_data() {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<bool>("on");
        QTest::newRow("1") << u"1"_s << true;
        QTest::newRow("0") << u"0"_s << false;
        QTest::newRow("yes") << u"yes"_s << false;
        QTest::newRow("empty") << QString() << false;
    }
    void natColumnFollowsTheOneReading() {
        QFETCH(QString, stored);
        QFETCH(bool, on);
        auto s = Connected(SmallRace(), true, "[Settings]\nNAT=" + stored.toStdString() + "\nCLUB=0\n");
        s->pc.Send("SYNC;1\n");
        QTRY_VERIFY_WITH_TIMEOUT(!s->Of("startlist").empty(), 5000);
        // The fifth value is the NAT/CLUB column.
        const std::string firstRow = std::string("[\"1\", \"7\", \"Novák Jan\", \"U12 M\", \"") +
                                     (on ? "CZE" : "&nbsp") + "\", \"CZE\", \"SK Jičín\"]";
        QVERIFY2(Body(s->Of("startlist").front()).find(firstRow) != std::string::npos,
                 Body(s->Of("startlist").front()).c_str());
    }

    // The update download runs on the updater's thread: a finish line that
    // arrives while a slow server trickles the archive is published at once.
    void feedIsHandledWhileAnUpdateDownloads() {
        auto s = Connected(SmallRace());
        s->pc.Send("SYNC;1\n");
        QTRY_VERIFY_WITH_TIMEOUT(s->Posts().size() >= 3, 5000);
        ScriptedAnswer slow;
        slow.body = std::string(2000, 'z');
        slow.trickleInterval = std::chrono::milliseconds(20); // 40 s for the whole archive
        s->web.SetAnswer("/file.php?get_file", slow);
        QSignalSpy abandoned(&s->engine->Offer(), &station::UpdateOffer::updateAbandoned);
        s->engine->Offer().Install();
        const auto downloading = [&s] {
            for (const auto& r : s->web.Requests()) {
                if (r.target == "/file.php?get_file") {
                    return true;
                }
            }
            return false;
        };
        QTRY_VERIFY_WITH_TIMEOUT(downloading(), 5000);
        s->web.ClearRequests();
        s->pc.Send("F;7;x\n");
        QTRY_VERIFY_WITH_TIMEOUT(s->Of("result").size() == 1, 5000);
        QCOMPARE(s->Paths(), (QStringList{u"finish"_s, u"result"_s}));
        // The download is still going on.
        QVERIFY(abandoned.isEmpty());
    }

    void noDirectoryKeepsTheLinkIdle() {
        auto s = Connected(SmallRace(), false);
        QTest::qWait(300);
        QVERIFY(s->pc.connections.isEmpty());
        QVERIFY(!s->engine->ReconnectArmed());
    }
};

ORVANA_TEST_CLASS(EngineTest)
#include "tst_engine.moc"
