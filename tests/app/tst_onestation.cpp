// One station per install, with real processes of the real program: a second
// start of one install shows the running station's window and ends without
// touching the link, the web or the outbox; a killed station never blocks the
// next start; another install runs beside it.
#include "http_server.h"
#include "station/instance.h"
#include "testmain.h"
#include "testpaths.h"
#include "timing_pc.h"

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

// An install of the station: the program in a folder of its own with its
// settings file beside it. Its stations keep their per-user data (the lock,
// the log files) under `dataHome`.
class Install {
public:
    Install(const std::string& webBaseUrl, quint16 feedPort, QString dataHome,
            const QByteArray& extraIni = {})
        : dataHome_(std::move(dataHome)) {
        const fs::path folder = testsupport::PathOf(dir_);
        fs::copy_file(testsupport::BinaryDir() / "bin" / "orvana_ruru", folder / "orvana_ruru");
        fs::create_directories(folder / "chronyx");
        testsupport::WriteBytes(dir_.filePath(u"orvana_ruru.ini"_s),
                                "[ID]\nUser=123\n[Code]\nValue=6865736c6f\n[Chronyx]\nDir=" +
                                    QFile::encodeName(dir_.filePath(u"chronyx"_s)) +
                                    "\nIP=127.0.0.1\n[WEB]\nURL=" + QByteArray::fromStdString(webBaseUrl) +
                                    "/\n" + extraIni);
        testsupport::WriteBytes(dir_.filePath(u"options.json"_s),
                                "{\"feedPort\": " + QByteArray::number(feedPort) + ", \"outboxFile\": \"" +
                                    QFile::encodeName(OutboxFile()) +
                                    "\", \"secondStartAskMs\": 2000, \"secondStartNoticeMs\": 300}");
    }

    // A start of the program as the operator makes it (a double click).
    std::unique_ptr<QProcess> Start() const {
        auto process = std::make_unique<QProcess>();
        process->setWorkingDirectory(dir_.path());
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(u"XDG_DATA_HOME"_s, dataHome_);
        environment.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
        process->setProcessEnvironment(environment);
        process->start(dir_.filePath(u"orvana_ruru"_s),
                       {u"--engine-options"_s, dir_.filePath(u"options.json"_s)});
        return process;
    }

    QString OutboxFile() const { return dir_.filePath(u"outbox.json"_s); }
    fs::path SettingsFile() const { return testsupport::PathOf(dir_) / "orvana_ruru.ini"; }
    QString LogFile() const { return dataHome_ + u"/Orvana Ruru/logs/orvana_ruru.log"_s; }
    QString Log() const {
        QFile log(LogFile());
        return log.open(QIODevice::ReadOnly) ? QString::fromUtf8(log.readAll()) : QString();
    }

private:
    QTemporaryDir dir_;
    QString dataHome_;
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
        QTemporaryDir data;
        testsupport::RecordingServer web;
        testsupport::TimingPc pc;
        QVERIFY(pc.Listen());
        const Install install(web.BaseUrl(), pc.Port(), data.path());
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
        QCOMPARE(install.Log().count(u"orvana.app: Orvana Ruru "_s), 1);
    }

    void killedStationNeverBlocksTheNextStart() {
#ifdef Q_OS_WIN
        QSKIP("killed with SIGKILL, which is POSIX; scripts/windows-check.sh restarts stations on Windows");
#endif
        QTemporaryDir data;
        testsupport::RecordingServer web;
        testsupport::TimingPc pc;
        QVERIFY(pc.Listen());
        const Install install(web.BaseUrl(), pc.Port(), data.path());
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
        QTemporaryDir data;
        testsupport::RecordingServer web;
        testsupport::TimingPc pc;
        QVERIFY(pc.Listen());
        const Install rehearsal(web.BaseUrl(), pc.Port(), data.path());
        const Install race(web.BaseUrl(), pc.Port(), data.path());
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
        QTemporaryDir data;
        testsupport::RecordingServer web;
        testsupport::TimingPc pc;
        QVERIFY(pc.Listen());
        const Install install(web.BaseUrl(), pc.Port(), data.path(),
                              "[Settings]\nLanguage=" + language + "\n");
        // This test's process holds the install's lock, and listens for nobody.
        const fs::path dataFolder = testsupport::PathOf(data) / "Orvana Ruru";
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
        QVERIFY(!QFile::exists(install.LogFile()));
    }
};

ORVANA_TEST_CLASS(OneStationTest)
#include "tst_onestation.moc"
