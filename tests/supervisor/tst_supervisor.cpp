// The supervisor's parts: the run record (what the station and the
// supervisor know of a run), the restart rule, its arguments, and the program
// with real processes: a stand-in station that the test kills with SIGKILL or
// ends normally.
#include "supervisor/runrecord.h"
#include "supervisor/supervisor.h"
#include "testmain.h"
#include "testpaths.h"
#include "text/utf8.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <filesystem>

#ifndef Q_OS_WIN
#include <csignal>
#endif

using namespace Qt::StringLiterals;
namespace fs = std::filesystem;
using supervisor::RunRecord;
using supervisor::RunState;

Q_DECLARE_METATYPE(std::string)

namespace {

#ifndef Q_OS_WIN
// The station as the supervisor sees it: a program that writes its run
// record with its own process id, notes its arguments and runs until it is
// ended (exec keeps the script's process id for the sleep).
constexpr const char* kStandIn = R"(#!/bin/sh
record=$1
printf 'orvana-run 1\nstate running\npid %s\nstarted 1\nended 0\nends 0\n' $$ > "$record.part"
mv "$record.part" "$record"
echo "$*" >> "$(dirname "$record")/starts.txt"
exec sleep 120
)";

struct Rig {
    QTemporaryDir dir;
    fs::path record;
    fs::path standIn;
    QProcess first;      // the stand-in as the operator started it
    QProcess supervisor; // the supervisor, as the station starts it

    Rig() {
        record = testsupport::PathOf(dir) / "Závod 1" / "run record.run";
        fs::create_directories(record.parent_path());
        standIn = testsupport::PathOf(dir) / "orvana_ruru";
        testsupport::WriteBytes(standIn, kStandIn);
        fs::permissions(standIn, fs::perms::owner_all);
    }
    ~Rig() {
        // Whatever still runs of this test: the supervisor, then the latest stand-in.
        supervisor.kill();
        supervisor.waitForFinished(5000);
        if (const auto now = supervisor::ReadRunRecord(record); now && now->pid > 0) {
            ::kill(static_cast<pid_t>(now->pid), SIGKILL);
        }
        first.kill();
        first.waitForFinished(5000);
    }

    std::optional<RunRecord> Record() const { return supervisor::ReadRunRecord(record); }
    std::int64_t RunningPid() const {
        const auto now = Record();
        return now && now->state == RunState::Running ? now->pid : 0;
    }
    int Starts() const {
        const std::string text = testsupport::ReadBytes(record.parent_path() / "starts.txt");
        return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
    }

    void Start(int restarts) {
        first.start(testsupport::ToQString(standIn), {testsupport::ToQString(record), u"-x"_s, u"a b"_s});
        QVERIFY(first.waitForStarted(5000));
        QTRY_COMPARE_WITH_TIMEOUT(RunningPid(), first.processId(), 5000);
        supervisor::Setup setup;
        setup.record = record;
        setup.pid = first.processId();
        setup.workingDir = testsupport::PathOf(dir);
        setup.program = standIn;
        setup.arguments = {text::Utf8(record), "-x", "a b"};
        setup.times.delayMs = 100;
        setup.times.restarts = restarts;
        QStringList arguments;
        for (const std::string& argument : supervisor::FormatArguments(setup)) {
            arguments << QString::fromStdString(argument);
        }
        supervisor.start(testsupport::ToQString(testsupport::BinaryDir() / "bin" / "orvana_supervisor"),
                         arguments);
        QVERIFY(supervisor.waitForStarted(5000));
    }

    // Kills the station that runs now; waits until the supervisor started the next one.
    std::int64_t KillAndWaitForTheNext(std::int64_t pid) {
        ::kill(static_cast<pid_t>(pid), SIGKILL);
        std::int64_t next = 0;
        [&] { QTRY_VERIFY_WITH_TIMEOUT((next = RunningPid()) != 0 && next != pid, 3000); }();
        return next;
    }
};
#endif

} // namespace

class SupervisorTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void recordRoundTrip() {
        QTemporaryDir dir;
        const fs::path file = testsupport::PathOf(dir) / "nová složka" / "a.run";
        RunRecord record;
        record.state = RunState::GaveUp;
        record.pid = 4321;
        record.startedMs = 1700000000123;
        record.endedMs = 1700000100456;
        record.ends = 4;
        record.settings = "C:\\Závod\\Orvana Ruru\\orvana_ruru.ini";
        QVERIFY(supervisor::WriteRunRecord(file, record));
        QVERIFY(supervisor::ReadRunRecord(file) == record);
        // Written whole: no temporary file is left beside it.
        QCOMPARE(std::distance(fs::directory_iterator(file.parent_path()), fs::directory_iterator()), 1);
    }

    void damagedRecordIsNone_data() {
        QTest::addColumn<std::string>("bytes");
        QTest::newRow("empty") << std::string();
        QTest::newRow("another file") << std::string("[ID]\nUser=1\n");
        QTest::newRow("no process id") << std::string("orvana-run 1\nstate running\nstarted 5\n");
        QTest::newRow("process id 0") << std::string("orvana-run 1\nstate running\npid 0\n");
        QTest::newRow("unknown state") << std::string("orvana-run 1\nstate dancing\npid 12\n");
        QTest::newRow("negative id") << std::string("orvana-run 1\nstate running\npid -12\n");
        QTest::newRow("huge") << "orvana-run 1\nstate running\npid 12\n" + std::string(8000, 'x');
    }
    void damagedRecordIsNone() {
        QFETCH(std::string, bytes);
        QTemporaryDir dir;
        const fs::path file = testsupport::PathOf(dir) / "a.run";
        testsupport::WriteBytes(file, bytes);
        QVERIFY(!supervisor::ReadRunRecord(file));
    }

    // A normal end removes the station's own record, never another's.
    void normalEndRemovesOnlyItsOwnRecord() {
        QTemporaryDir dir;
        const fs::path file = testsupport::PathOf(dir) / "a.run";
        RunRecord record;
        record.pid = 77;
        QVERIFY(supervisor::WriteRunRecord(file, record));
        supervisor::MarkNormalEnd(file, 78);
        QVERIFY(fs::exists(file));
        supervisor::MarkNormalEnd(file, 77);
        QVERIFY(!fs::exists(file));
        supervisor::MarkNormalEnd(file, 77); // nothing left to do
    }

    void restartRule_data() {
        QTest::addColumn<std::vector<std::int64_t>>("before");
        QTest::addColumn<std::int64_t>("now");
        QTest::addColumn<bool>("restart");
        QTest::addColumn<int>("kept");
        // Three restarts within ten minutes at most.
        QTest::newRow("first") << std::vector<std::int64_t>{} << std::int64_t{1000} << true << 1;
        QTest::newRow("third") << std::vector<std::int64_t>{1000, 2000} << std::int64_t{3000} << true << 3;
        QTest::newRow("fourth in the window")
            << std::vector<std::int64_t>{1000, 2000, 3000} << std::int64_t{600'999} << false << 3;
        QTest::newRow("the first has left the window")
            << std::vector<std::int64_t>{1000, 2000, 3000} << std::int64_t{601'000} << true << 3;
        QTest::newRow("all long ago")
            << std::vector<std::int64_t>{1000, 2000, 3000} << std::int64_t{5'000'000} << true << 1;
    }
    void restartRule() {
        QFETCH(std::vector<std::int64_t>, before);
        QFETCH(std::int64_t, now);
        QFETCH(bool, restart);
        QFETCH(int, kept);
        QCOMPARE(supervisor::MayRestart(before, now, supervisor::Times{}), restart);
        QCOMPARE(static_cast<int>(before.size()), kept);
    }

    void argumentsRoundTrip() {
        supervisor::Setup setup;
        setup.record = text::PathFromUtf8("/home/jiří/.local/share/Orvana Ruru/instances/ab.run");
        setup.pid = 1234;
        setup.workingDir = text::PathFromUtf8("/závod/stanice měření");
        setup.program = text::PathFromUtf8("/závod/stanice měření/orvana_ruru");
        setup.arguments = {"--engine-options", "options.json", "-platform", "windows:fontengine=freetype",
                           ""};
        setup.times.windowMs = 60'000;
        setup.times.restarts = 2;
        setup.times.delayMs = 50;
        auto arguments = supervisor::FormatArguments(setup);
        // A station the supervisor started again passes on its marker; it is not doubled.
        arguments.emplace_back(supervisor::kSupervisedArgument);
        const auto back = supervisor::ParseArguments(arguments);
        QVERIFY(back);
        QVERIFY(back->record == setup.record);
        QCOMPARE(back->pid, setup.pid);
        QVERIFY(back->workingDir == setup.workingDir);
        QVERIFY(back->program == setup.program);
        QVERIFY(back->arguments == setup.arguments);
        QCOMPARE(back->times.windowMs, 60'000);
        QCOMPARE(back->times.restarts, 2);
        QCOMPARE(back->times.delayMs, 50);
        QVERIFY(!supervisor::ParseArguments({"--record", "a", "--pid", "x", "--", "p"}));
        QVERIFY(!supervisor::ParseArguments({"--record", "a", "--pid", "5"}));
        QVERIFY(!supervisor::ParseArguments({"--pid", "5", "--", "p"}));
    }

    // Killed, the station is started again at once with its arguments and
    // the marker; ended normally, it is not, and the supervisor ends.
    void killedIsStartedAgainEndedNormallyIsNot() {
#ifdef Q_OS_WIN
        QSKIP("the stand-in is a shell script; tests/windows tries the supervisor under Wine");
#else
        Rig rig;
        rig.Start(3);
        const std::int64_t second = rig.KillAndWaitForTheNext(rig.first.processId());
        const auto record = rig.Record();
        QVERIFY(record);
        QCOMPARE(rig.Starts(), 2);
        const std::string starts = testsupport::ReadBytes(rig.record.parent_path() / "starts.txt");
        QVERIFY2(starts.ends_with(text::Utf8(rig.record) + " -x a b --supervised\n"), starts.c_str());
        // The normal end: the record goes, then the process.
        fs::remove(rig.record);
        ::kill(static_cast<pid_t>(second), SIGTERM);
        QVERIFY(rig.supervisor.waitForFinished(5000));
        QCOMPARE(rig.supervisor.exitCode(), 0);
        QCOMPARE(rig.Starts(), 2);
#endif
    }

    // The fourth abnormal end within the window is not followed by a start:
    // the record says so, for the next start to tell the operator.
    void fourthCrashInTheWindowIsNotStartedAgain() {
#ifdef Q_OS_WIN
        QSKIP("the stand-in is a shell script; tests/windows tries the supervisor under Wine");
#else
        Rig rig;
        rig.Start(3);
        std::int64_t pid = rig.first.processId();
        for (int restart = 1; restart <= 3; ++restart) {
            pid = rig.KillAndWaitForTheNext(pid);
            const auto record = rig.Record();
            QVERIFY(record);
        }
        ::kill(static_cast<pid_t>(pid), SIGKILL);
        QVERIFY(rig.supervisor.waitForFinished(5000));
        QCOMPARE(rig.supervisor.exitCode(), 1);
        const auto record = rig.Record();
        QVERIFY(record);
        QCOMPARE(record->state, RunState::GaveUp);
        QCOMPARE(record->pid, pid);
        QCOMPARE(record->ends, 4);
        QVERIFY(record->endedMs > 0);
        QCOMPARE(rig.Starts(), 4);
#endif
    }
};

ORVANA_TEST_CLASS(SupervisorTest)
#include "tst_supervisor.moc"
