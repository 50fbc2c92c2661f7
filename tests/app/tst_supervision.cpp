// The station program under its supervisor, as on race day: killed with
// SIGKILL during a race while documents wait, it runs again within seconds,
// says so, and delivers them; closed normally it is not started again; the
// fourth abnormal end within ten minutes is not followed by a start, and the
// next start by hand tells why. (Windows: scripts/windows-check.sh, with
// TerminateProcess and a crash that leaves its minidump.)
#include "http_server.h"
#include "supervisor/runrecord.h"
#include "testmain.h"
#include "testpaths.h"
#include "timing_pc.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <filesystem>

#ifndef Q_OS_WIN
#include <csignal>
#endif

using namespace Qt::StringLiterals;
namespace fs = std::filesystem;

namespace {

#ifndef Q_OS_WIN
// The processes whose command line holds `part` (the supervisor names the
// record's folder, the stations their own).
QList<qint64> ProcessesWith(const QByteArray& part) {
    QList<qint64> found;
    for (const QString& entry : QDir(u"/proc"_s).entryList(QDir::Dirs)) {
        bool number = false;
        const qint64 pid = entry.toLongLong(&number);
        if (!number) {
            continue;
        }
        QFile cmdline(u"/proc/%1/cmdline"_s.arg(entry));
        QFile stat(u"/proc/%1/stat"_s.arg(entry));
        if (cmdline.open(QIODevice::ReadOnly) && cmdline.readAll().contains(part) &&
            stat.open(QIODevice::ReadOnly) && !stat.readAll().contains(") Z ")) {
            found << pid;
        }
    }
    return found;
}
#endif

// A station folder with the program and its supervisor, its settings file,
// and its per-user data folder of its own.
class Station {
public:
    Station(const std::string& webBaseUrl, quint16 feedPort) {
        const fs::path folder = testsupport::PathOf(dir_);
        for (const char* program : {"orvana_ruru", "orvana_supervisor"}) {
            fs::copy_file(testsupport::BinaryDir() / "bin" / program, folder / program);
        }
        fs::create_directories(folder / "chronyx");
        testsupport::WriteBytes(
            folder / "orvana_ruru.ini",
            "[ID]\nUser=123\n[Code]\nValue=6865736c6f\n[Chronyx]\nDir=" + (folder / "chronyx").string() +
                "\nIP=127.0.0.1\n[WEB]\nURL=" + webBaseUrl + "/\n[Settings]\nLanguage=cs\n");
        testsupport::WriteBytes(
            folder / "options.json",
            "{\"feedPort\": " + std::to_string(feedPort) + ", \"outboxFile\": \"" +
                (folder / "outbox.json").string() +
                "\", \"superviseDelayMs\": 200, \"retryFirstMs\": 300, \"retryMaxMs\": 1000}");
    }
    ~Station() {
#ifndef Q_OS_WIN
        // Whatever of this test still runs: the supervisor first, then the stations.
        for (const qint64 pid : ProcessesWith(testsupport::Bytes(testsupport::PathOf(dir_).string()))) {
            ::kill(static_cast<pid_t>(pid), SIGKILL);
        }
#endif
        for (QProcess* process : started_) {
            process->kill();
            process->waitForFinished(5000);
            delete process;
        }
    }
    Station(const Station&) = delete;
    Station& operator=(const Station&) = delete;

    // Starts the program as the operator does; its process.
    QProcess& Start() {
        auto* process = new QProcess;
        started_ << process;
        process->setWorkingDirectory(dir_.path());
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(u"XDG_DATA_HOME"_s, dir_.filePath(u"data"_s));
        process->setProcessEnvironment(environment);
        process->start(dir_.filePath(u"orvana_ruru"_s), {u"--engine-options"_s, u"options.json"_s});
        return *process;
    }

    QString Log() const {
        QFile log(dir_.filePath(u"data/Orvana Ruru/logs/orvana_ruru.log"_s));
        return log.open(QIODevice::ReadOnly) ? QString::fromUtf8(log.readAll()) : QString();
    }
    int Starts() const {
        return static_cast<int>(Log().count(u"orvana.app: Orvana Ruru "_s));
    }
    fs::path Outbox() const {
        return testsupport::PathOf(dir_) / "outbox.json";
    }
    std::optional<supervisor::RunRecord> Record() const {
        const QDir instances(dir_.filePath(u"data/Orvana Ruru/instances"_s));
        const QStringList records = instances.entryList({u"*.run"_s}, QDir::Files);
        if (records.size() != 1) {
            return std::nullopt;
        }
        return supervisor::ReadRunRecord(instances.filePath(records.front()).toStdString());
    }
    qint64 RunningPid() const {
        const auto record = Record();
        return record && record->state == supervisor::RunState::Running ? record->pid : 0;
    }
    bool SupervisorRuns() const {
#ifdef Q_OS_WIN
        return false;
#else
        return !ProcessesWith(testsupport::Bytes((testsupport::PathOf(dir_) / "orvana_supervisor").string()))
                    .isEmpty();
#endif
    }

private:
    QTemporaryDir dir_;
    QList<QProcess*> started_;
};

} // namespace

class SupervisionTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void killedDuringARaceRunsAgainAndDelivers() {
#ifdef Q_OS_WIN
        QSKIP("SIGKILL is POSIX; under Wine scripts/windows-check.sh ends the station with TerminateProcess");
#else
        testsupport::RecordingServer web;
        testsupport::ScriptedAnswer busy;
        busy.status = 503;
        web.SetDefaultAnswer(busy);
        testsupport::TimingPc pc;
        QVERIFY(pc.Listen());
        Station station(web.BaseUrl(), pc.Port());
        QProcess& first = station.Start();
        QVERIFY(first.waitForStarted(5000));
        QTRY_VERIFY_WITH_TIMEOUT(pc.Last() != nullptr, 20000);
        QTRY_VERIFY_WITH_TIMEOUT(station.SupervisorRuns(), 5000);
        pc.Send("SYNC;1\n");
        // The service is busy: the documents of the race wait in the outbox file.
        QTRY_VERIFY_WITH_TIMEOUT(fs::exists(station.Outbox()), 10000);

        first.kill(); // SIGKILL
        QVERIFY(first.waitForFinished(5000));
        QElapsedTimer killed;
        killed.start();
        // Running again: a new station has written its record.
        QTRY_VERIFY_WITH_TIMEOUT(station.RunningPid() != 0 && station.RunningPid() != first.processId(),
                                 3000);
        QVERIFY2(killed.elapsed() < 3000, qPrintable(QString::number(killed.elapsed())));
        // Its journal's lines reach the file once its event loop runs (later under the sanitizers and a
        // load).
        QTRY_COMPARE_WITH_TIMEOUT(station.Starts(), 2, 20000);
        static const QRegularExpression said(
            u"Stanice se neočekávaně ukončila v \\d\\d:\\d\\d:\\d\\d a byla znovu spuštěna"_s);
        QTRY_VERIFY_WITH_TIMEOUT(said.match(station.Log()).hasMatch(), 20000);

        // What waited goes once the service takes it again.
        web.SetDefaultAnswer(testsupport::ScriptedAnswer{});
        QTRY_VERIFY_WITH_TIMEOUT(!fs::exists(station.Outbox()), 15000);

        // Closed normally: nothing starts it again, and the supervisor ends.
        const qint64 second = station.RunningPid();
        QVERIFY(second > 0 && second != first.processId());
        ::kill(static_cast<pid_t>(second), SIGTERM);
        QTRY_VERIFY_WITH_TIMEOUT(!station.SupervisorRuns(), 10000);
        QVERIFY(!station.Record());
        QCOMPARE(station.Starts(), 2);
#endif
    }

    void fourthCrashInTenMinutesIsNotStartedAgain() {
#ifdef Q_OS_WIN
        QSKIP("SIGKILL is POSIX; under Wine scripts/windows-check.sh ends the station with TerminateProcess");
#else
        testsupport::RecordingServer web;
        testsupport::TimingPc pc;
        QVERIFY(pc.Listen());
        Station station(web.BaseUrl(), pc.Port());
        QProcess& first = station.Start();
        QVERIFY(first.waitForStarted(5000));
        QTRY_VERIFY_WITH_TIMEOUT(station.RunningPid() == first.processId() && station.SupervisorRuns(),
                                 20000);
        // The journal's lines reach the file a moment after they are said: the
        // first start's must be there before a kill, or it is never counted.
        QTRY_COMPARE_WITH_TIMEOUT(station.Starts(), 1, 20000);
        qint64 pid = first.processId();
        for (int restart = 1; restart <= 3; ++restart) {
            ::kill(static_cast<pid_t>(pid), SIGKILL);
            QTRY_VERIFY_WITH_TIMEOUT(station.RunningPid() != 0 && station.RunningPid() != pid, 5000);
            pid = station.RunningPid();
            QTRY_COMPARE_WITH_TIMEOUT(station.Starts(), restart + 1, 20000);
        }
        ::kill(static_cast<pid_t>(pid), SIGKILL);
        QTRY_VERIFY_WITH_TIMEOUT(!station.SupervisorRuns(), 10000);
        const auto record = station.Record();
        QVERIFY(record);
        QCOMPARE(record->state, supervisor::RunState::GaveUp);
        QCOMPARE(record->ends, 4);
        QCOMPARE(station.Starts(), 4);

        // Started again by hand, the station tells why it was not started again.
        const auto links = pc.connections.size();
        QProcess& byHand = station.Start();
        QVERIFY(byHand.waitForStarted(5000));
        static const QRegularExpression said(
            u"Stanice se neočekávaně ukončila v \\d\\d:\\d\\d:\\d\\d a znovu "
            u"spuštěna nebyla: za 10 min to bylo už 4×"_s);
        QTRY_VERIFY_WITH_TIMEOUT(said.match(station.Log()).hasMatch(), 10000);
        // Closed once it runs (its link is up), it is not started again.
        QTRY_VERIFY_WITH_TIMEOUT(pc.connections.size() > links, 20000);
        byHand.terminate();
        QVERIFY(byHand.waitForFinished(10000));
        QVERIFY(!station.Record());
#endif
    }
};

ORVANA_TEST_CLASS(SupervisionTest)
#include "tst_supervision.moc"
