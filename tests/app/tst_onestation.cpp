// One station per install, with real processes of the real program: a second
// start of one install shows the running station's window and ends without
// touching the link, the web or the outbox; a killed station never blocks the
// next start; another install runs beside it.
#include "app_helpers.h"
#include "http_server.h"
#include "station/instance.h"
#include "testmain.h"
#include "testpaths.h"
#include "timing_pc.h"

#include <QDir>
#include <QFile>
#include <QLockFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <filesystem>
#include <memory>

using namespace Qt::StringLiterals;
namespace fs = std::filesystem;

namespace {

constexpr int kStartBoundMs = 30000; // the program under the sanitizers starts slowly

// An install of the station publishing to `webBaseUrl`, its timing PC at `feedPort`.
struct Install : testsupport::ProgramInstall {
    Install(const std::string& webBaseUrl, quint16 feedPort, const QByteArray& extraIni = {}) {
        Write("[ID]\nUser=123\n[Code]\nValue=6865736c6f\n[Chronyx]\nDir=" +
                  QFile::encodeName(QDir::fromNativeSeparators(Path(u"chronyx"_s))) +
                  "\nIP=127.0.0.1\n[WEB]\nURL=" + QByteArray::fromStdString(webBaseUrl) + "/\n" + extraIni,
              "\"feedPort\": " + QByteArray::number(feedPort) +
                  ", \"secondStartAskMs\": 2000, \"secondStartNoticeMs\": 300, ");
        QDir().mkpath(Path(u"chronyx"_s));
    }
};

// Ends a station in order (SIGTERM), as a service stop would.
void Stop(QProcess& station) {
#ifndef Q_OS_WIN
    station.terminate();
#else
    station.kill();
#endif
    QVERIFY(station.waitForFinished(10000));
}

} // namespace

class OneStationTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void secondStartShowsTheRunningWindowAndTouchesNothing() {
        testsupport::RecordingServer web;
        testsupport::TimingPc pc;
        QVERIFY(pc.Listen());
        const Install install(web.BaseUrl(), pc.Port());
        const auto first = install.Start();
        QTRY_COMPARE_WITH_TIMEOUT(pc.connections.size(), 1, kStartBoundMs);
        pc.Send("SYNC;1\n");
        QVERIFY(web.WaitForRequests(1, std::chrono::milliseconds(kStartBoundMs)));
        // Left by a write of the running station's outbox that is in
        // progress: a start removes such files, a second start must not.
        const QString inProgress = install.OutboxFile() + u".Ab12Cd"_s;
        testsupport::WriteBytes(inProgress, "{}");
        // Every start asks for the version at once, and again with each link
        // to the timing PC: the first start has asked twice by now.
        const auto versionChecks = [&web] {
            const auto requests = web.Requests();
            return std::count_if(requests.begin(), requests.end(),
                                 [](const auto& r) { return r.target == "/file.php?get_version"; });
        };
        QTRY_COMPARE_WITH_TIMEOUT(versionChecks(), 2, kStartBoundMs);

        const auto second = install.Start();
        QVERIFY(second->waitForFinished(kStartBoundMs));
        QCOMPARE(second->exitStatus(), QProcess::NormalExit);
        QCOMPARE(second->exitCode(), 0);
        QVERIFY2(second->readAllStandardError().contains("its window was brought to the front"),
                 "the second start did not reach the running station");
        QTRY_VERIFY_WITH_TIMEOUT(install.Log().contains(u"the station was started again; its window is "
                                                        u"brought to the front"_s),
                                 5000);

        QVERIFY(QFile::exists(inProgress));
        QVERIFY(first->state() == QProcess::Running);
        Stop(*first);
        QCoreApplication::processEvents(); // a connection the second start might have made
        // One station only ever spoke to the timing PC and the web, and only
        // one start wrote the journal.
        QCOMPARE(pc.connections.size(), 1);
        QCOMPARE(versionChecks(), 2);
#ifndef Q_OS_WIN
        // (On Windows every test's stations share the one log file of the user.)
        QCOMPARE(install.Log().count(u"orvana.app: Orvana Ruru "_s), 1);
#endif
    }

    // Killed as a power cut or the task manager would (SIGKILL, TerminateProcess).
    void killedStationNeverBlocksTheNextStart() {
        testsupport::RecordingServer web;
        testsupport::TimingPc pc;
        QVERIFY(pc.Listen());
        const Install install(web.BaseUrl(), pc.Port());
        const auto killed = install.Start();
        QTRY_COMPARE_WITH_TIMEOUT(pc.connections.size(), 1, kStartBoundMs);
        killed->kill();
        QVERIFY(killed->waitForFinished(10000));

        // As a supervisor starts it again after a crash: at once.
        const auto next = install.Start();
        QTRY_COMPARE_WITH_TIMEOUT(pc.connections.size(), 2, kStartBoundMs);
        QVERIFY(next->state() == QProcess::Running);
        Stop(*next);
    }

    void anotherInstallRunsBeside() {
        testsupport::RecordingServer web;
        testsupport::TimingPc pc;
        QVERIFY(pc.Listen());
        const Install rehearsal(web.BaseUrl(), pc.Port());
        const Install race(web.BaseUrl(), pc.Port());
        const auto one = rehearsal.Start();
        const auto other = race.Start();
        // Both are stations of their own: both connect (the timing PC here
        // keeps every link).
        QTRY_COMPARE_WITH_TIMEOUT(pc.connections.size(), 2, kStartBoundMs);
        QVERIFY(one->state() == QProcess::Running);
        QVERIFY(other->state() == QProcess::Running);
        Stop(*one);
        Stop(*other);
    }

    // The running station does not answer (it holds its lock but cannot be
    // reached, as while it is busy starting): the operator is told in the
    // window's language, and nothing else happens.
    void stationThatCannotBeReachedIsSaid_data() {
        QTest::addColumn<QByteArray>("language");
        QTest::addColumn<QByteArray>("said");
        QTest::newRow("Czech") << QByteArray("cs") << QByteArray("Orvana Ruru už běží");
        QTest::newRow("English") << QByteArray("en") << QByteArray("Orvana Ruru is running already");
    }
    void stationThatCannotBeReachedIsSaid() {
        QFETCH(QByteArray, language);
        QFETCH(QByteArray, said);
        testsupport::RecordingServer web;
        testsupport::TimingPc pc;
        QVERIFY(pc.Listen());
        const Install install(web.BaseUrl(), pc.Port(), "[Settings]\nLanguage=" + language + "\n");
        // This test's process holds the install's lock, and listens for nobody.
        const fs::path dataFolder = install.DataFolder();
        fs::create_directories(dataFolder);
        QLockFile lock(
            testsupport::ToQString(station::NamesOfInstall(install.SettingsFile(), dataFolder).lockFile));
        lock.setStaleLockTime(0);
        QVERIFY(lock.tryLock(0));

        const auto second = install.Start();
        QVERIFY(second->waitForFinished(kStartBoundMs));
        QCOMPARE(second->exitCode(), 0);
        const QByteArray errors = second->readAllStandardError();
        QCoreApplication::processEvents(); // a connection it might have made
        QVERIFY2(errors.contains(said), errors.constData());
        QVERIFY(pc.connections.isEmpty());
        QCOMPARE(web.RequestCount(), std::size_t{0});
#ifndef Q_OS_WIN
        QVERIFY(!QFile::exists(testsupport::ToQString(install.DataFolder() / "logs")));
#endif
    }
};

ORVANA_TEST_CLASS(OneStationTest)
#include "tst_onestation.moc"
