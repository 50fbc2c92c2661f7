// The computer under the race, described by the test (testsupport::
// FakeComputer) beneath a real engine with a real timing PC and a real web
// service behind an uplink that can be cut: the request to stay awake while
// the link is wanted, waking up and a network come back trying the link and
// the web at once, and the battery in the journal.
#include "fake_computer.h"
#include "http_server.h"
#include "slow_link.h"
#include "station/courier.h"
#include "station/engine.h"
#include "station/journal.h"
#include "station/link.h"
#include "station/settingseditor.h"
#include "station/startup.h"
#include "station/systemwatch.h"
#include "station_settings.h"
#include "testmain.h"
#include "testpaths.h"
#include "timing_pc.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <memory>

using namespace Qt::StringLiterals;
using testsupport::ComputerState;

namespace {

std::unique_ptr<station::Journal> Journal() {
    station::JournalOptions options;
    options.echo = qEnvironmentVariableIsSet("ECHO");
    auto journal = std::make_unique<station::Journal>(options);
    journal->Install();
    return journal;
}

// The operator's lines of the journal that contain `part`.
QStringList Said(station::Journal& journal, const QString& part) {
    journal.Deliver();
    QStringList lines;
    for (const auto& e : journal.Latest()) {
        if (e.shown.contains(part)) {
            lines << e.shown;
        }
    }
    return lines;
}

// "At once": well before the 30 s pauses the rig sets, which is what tells a
// try made at once from one made after its pause; loose enough for a slow,
// busy machine. (How soon a wake-up is tried on Windows is timed under Wine
// by scripts/windows-check.sh.)
constexpr int kAtOnceMs = 10000;

// A station whose timing PC and web service are away at first: the link
// waits long between its attempts, the courier long between its tries.
struct Rig {
    QTemporaryDir dir;
    std::shared_ptr<ComputerState> computer = std::make_shared<ComputerState>();
    testsupport::TimingPc pc;
    quint16 feedPort = static_cast<quint16>(testsupport::UnusedLoopbackPort());
    testsupport::RecordingServer web;
    testsupport::SlowLink uplink{web.Port(), {}};
    std::unique_ptr<station::Journal> journal = Journal();
    std::unique_ptr<station::Engine> engine;
    std::unique_ptr<QSignalSpy> linkDown;

    void Start(bool withFolder = true) {
        const auto folder = testsupport::PathOf(dir);
        std::filesystem::create_directories(folder / "chronyx");
        testsupport::StationSettings ini;
        ini.timingDir = withFolder ? folder / "chronyx" : std::filesystem::path();
        ini.webBaseUrl = uplink.BaseUrl(false);
        [&] { QVERIFY(testsupport::WriteStationSettings(folder / "orvana_ruru.ini", ini)); }();
        station::EngineOptions options;
        options.feedPort = feedPort;
        options.settingsFile = folder / "orvana_ruru.ini";
        options.outboxFile = folder / "outbox.json";
        options.reconnectIntervalMs = 30000; // the link's next attempt, were it not for the wake
        options.retryFirstMs = 30000;        // the courier's first pause
        options.retryMaxMs = 30000;
        options.answerTimeoutMs = 2000;
        options.connectTimeoutMs = 2000;
        options.systemCheckMs = 50;
        options.powerCheckMs = 20;
        engine =
            std::make_unique<station::Engine>(options, std::make_unique<testsupport::FakeComputer>(computer));
        linkDown = std::make_unique<QSignalSpy>(&engine->Link(), &station::TimingLink::notConnected);
        engine->StartUpSequence().Begin();
    }

    int MessagesReceived() const {
        const auto requests = web.Requests();
        return static_cast<int>(std::count_if(requests.begin(), requests.end(), [](const auto& r) {
            return r.method == "POST" && r.target == "/123/Message";
        }));
    }

    // The link has tried the timing PC and the courier the web service, and
    // both now wait their long pauses.
    void BothAway() {
        // The start-up is through once the link has tried the timing PC.
        QTRY_VERIFY_WITH_TIMEOUT(!linkDown->isEmpty(), 10000);
        QSignalSpy trouble(&engine->Deliveries(), &station::Courier::webTrouble);
        uplink.SetDown(true);
        engine->SendMessage(u"Start posunut o 10 minut"_s);
        QTRY_VERIFY_WITH_TIMEOUT(!trouble.isEmpty(), 10000);
        QCOMPARE(trouble.last().at(0).value<WebTrouble>(), WebTrouble::Unreachable);
        QVERIFY(!engine->TimingConnected());
        QVERIFY(engine->ReconnectArmed());
        // Both are back now; only the pauses keep the station from them.
        QVERIFY(pc.Listen(feedPort));
        uplink.SetDown(false);
    }
};

} // namespace

class SystemWatchTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The computer is held awake from the link's start to the close, and
    // only while the link is wanted.
    void holdsTheComputerAwakeWhileTheLinkIsWanted() {
        Rig rig;
        rig.Start();
        QSignalSpy held(&rig.engine->System(), &station::SystemWatch::awakeHeld);
        QTRY_VERIFY_WITH_TIMEOUT(rig.computer->held, 5000);
        QTRY_COMPARE_WITH_TIMEOUT(held.count(), 1, 5000);
        QVERIFY(held.last().at(0).toBool());
        QCOMPARE(Said(*rig.journal, u"brání uspání"_s).size(), 1);
        // Saving again restarts the link: the request stays, it is not made twice.
        rig.engine->Link().Start();
        QCOMPARE(rig.computer->holdRequests, 1);
        rig.engine->Close();
        QVERIFY(!rig.computer->held);
        QCOMPARE(held.count(), 2);
        QVERIFY(!held.last().at(0).toBool());
    }

    void noFolderNoRequest() {
        Rig rig;
        rig.Start(false);
        // The start-up is through once the entries are shown.
        QSignalSpy shown(&rig.engine->Settings(), &station::SettingsEditor::entriesShown);
        QTRY_VERIFY_WITH_TIMEOUT(!shown.isEmpty(), 5000);
        QVERIFY(!rig.computer->held);
        QCOMPARE(rig.computer->holdRequests, 0);
    }

    // The end of the station gives the request back, whatever ends it.
    void theEndGivesTheRequestBack() {
        Rig rig;
        rig.Start();
        QTRY_VERIFY_WITH_TIMEOUT(rig.computer->held, 5000);
        rig.engine.reset();
        QVERIFY(!rig.computer->held);
    }

    // Woken up after 12 minutes: the link and the web are tried at once, not
    // after their pauses of 30 s, and the journal says how long it slept.
    void wakingUpTriesTheLinkAndTheWebAtOnce() {
        Rig rig;
        rig.Start();
        rig.BothAway();
        QElapsedTimer woke;
        woke.start();
        rig.computer->sleptMs += 12 * 60 * 1000;
#ifdef Q_OS_WIN
        // Windows says it itself (the window's power message).
        rig.engine->System().Resumed();
#endif
        QTRY_COMPARE_WITH_TIMEOUT(rig.pc.connections.size(), 1, kAtOnceMs);
        QTRY_COMPARE_WITH_TIMEOUT(rig.MessagesReceived(), 1, kAtOnceMs);
        QVERIFY(woke.elapsed() < kAtOnceMs);
        QCOMPARE(Said(*rig.journal, u"Počítač se probudil"_s),
                 QStringList{u"Počítač se probudil po 12 min spánku"_s});
        QTRY_COMPARE_WITH_TIMEOUT(rig.engine->Deliveries().Waiting(), 0, kAtOnceMs);
    }

    // A link that looks up after the sleep is dead as a rule: it is made
    // again at once, without the pause that a drop by the station waits.
    void wakingUpMakesAConnectedLinkAgain() {
        Rig rig;
        QVERIFY(rig.pc.Listen(rig.feedPort));
        rig.Start();
        QTRY_VERIFY_WITH_TIMEOUT(rig.engine->TimingConnected() && rig.pc.connections.size() == 1, 5000);
        QElapsedTimer woke;
        woke.start();
        rig.computer->sleptMs += 3 * 60 * 60 * 1000;
#ifdef Q_OS_WIN
        rig.engine->System().Resumed();
#endif
        QTRY_COMPARE_WITH_TIMEOUT(rig.pc.connections.size(), 2, rig.engine->Options().reconnectPauseMs);
        QVERIFY(woke.elapsed() < rig.engine->Options().reconnectPauseMs);
        QTRY_VERIFY_WITH_TIMEOUT(rig.engine->TimingConnected(), kAtOnceMs);
        QCOMPARE(Said(*rig.journal, u"Počítač se probudil"_s),
                 QStringList{u"Počítač se probudil po 3 h 0 min spánku"_s});
    }

    void networkBackTriesAgainAtOnce_data() {
        QTest::addColumn<bool>("reachableBefore");
        QTest::addColumn<QString>("said");
        QTest::newRow("the network comes back") << false << u"Síť je opět dostupná"_s;
        QTest::newRow("another network") << true << u"Počítač je připojen k jiné síti"_s;
    }
    void networkBackTriesAgainAtOnce() {
        QFETCH(bool, reachableBefore);
        QFETCH(QString, said);
        Rig rig;
        rig.computer->network =
            reachableBefore ? platform::NetworkState{true, "wlan0 0101A8C0\n"} : platform::NetworkState{};
        rig.Start();
        rig.BothAway();
        QElapsedTimer back;
        back.start();
        rig.computer->network = {true, "usb0 012BA8C0\n"};
        QTRY_COMPARE_WITH_TIMEOUT(rig.pc.connections.size(), 1, kAtOnceMs);
        QTRY_COMPARE_WITH_TIMEOUT(rig.MessagesReceived(), 1, kAtOnceMs);
        QVERIFY(back.elapsed() < kAtOnceMs);
        QCOMPARE(Said(*rig.journal, said).size(), 1);
        // The same network a while longer: nothing more is tried.
        const int reads = rig.computer->networkReads;
        QTRY_VERIFY_WITH_TIMEOUT(rig.computer->networkReads > reads + 5, 5000);
        QCOMPARE(rig.pc.connections.size(), 1);
        QCOMPARE(Said(*rig.journal, said).size(), 1);
    }

    // The network that comes back as the computer wakes up belongs to the
    // wake: the link is not made twice.
    void networkRightAfterWakingIsTheSameWake() {
        Rig rig;
        rig.computer->network = {};
        rig.Start();
        rig.BothAway();
        rig.computer->sleptMs += 40 * 1000;
#ifdef Q_OS_WIN
        rig.engine->System().Resumed();
#endif
        QTRY_COMPARE_WITH_TIMEOUT(rig.pc.connections.size(), 1, kAtOnceMs);
        rig.computer->network = {true, "wlan0 0101A8C0\n"};
        const int reads = rig.computer->networkReads;
        QTRY_VERIFY_WITH_TIMEOUT(rig.computer->networkReads > reads + 5, 5000);
        QCOMPARE(Said(*rig.journal, u"Počítač se probudil po 40 s spánku"_s).size(), 1);
        QVERIFY(Said(*rig.journal, u"Síť je opět dostupná"_s).isEmpty());
        QCOMPARE(rig.pc.connections.size(), 1);
    }

    // The battery in the journal: the change to it and back, and each
    // threshold once while on it.
    void batteryIsToldOncePerThreshold() {
        Rig rig;
        rig.computer->power = {true, false, 80};
        rig.Start();
        QSignalSpy shown(&rig.engine->System(), &station::SystemWatch::powerChanged);
        const auto step = [&rig](platform::PowerStatus power) {
            rig.computer->power = power;
            const int reads = rig.computer->powerReads;
            QTRY_VERIFY_WITH_TIMEOUT(rig.computer->powerReads > reads + 1, 5000);
        };
        step({true, true, 34});
        step({true, true, 29});
        step({true, true, 28});
        step({true, true, 14});
        step({true, true, 9});
        step({true, false, 10}); // the charger
        step({true, true, 25});
        const QStringList lines = Said(*rig.journal, u"aterii"_s) + Said(*rig.journal, u"Baterie"_s) +
                                  Said(*rig.journal, u"ze sítě"_s);
        QCOMPARE(lines, (QStringList{
                            u"Počítač běží na baterii 34 %"_s, u"Počítač běží na baterii 25 %"_s,
                            u"Baterie je pod 30 % (29 %)"_s,
                            u"Baterie je pod 15 % (14 %) – připojte nabíječku, jinak se počítač brzy vypne"_s,
                            u"Baterie je pod 30 % (25 %)"_s, u"Počítač je opět napájen ze sítě"_s}));
        // The window heard every charge on the battery and the end of it.
        QList<int> charges;
        for (const auto& args : shown) {
            charges << (args.at(0).toBool() ? args.at(1).toInt() : -100);
        }
        QCOMPARE(charges, (QList<int>{34, 29, 28, 14, 9, -100, 25}));
    }

    void sleepInWords_data() {
        QTest::addColumn<qint64>("ms");
        QTest::addColumn<QString>("words");
        QTest::newRow("seconds") << qint64{40'900} << u"40 s"_s;
        QTest::newRow("minutes") << qint64{12 * 60'000 + 59'000} << u"12 min"_s;
        QTest::newRow("hours") << qint64{125 * 60'000} << u"2 h 5 min"_s;
        QTest::newRow("none") << qint64{-5} << u"0 s"_s;
    }
    void sleepInWords() {
        QFETCH(qint64, ms);
        QFETCH(QString, words);
        QCOMPARE(station::SleepDuration(ms), words);
    }
};

ORVANA_TEST_CLASS(SystemWatchTest)
#include "tst_systemwatch.moc"
