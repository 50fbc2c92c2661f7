// The supervisor under Wine with real processes: a stand-in of the station
// (this program with --standin) that writes its run record as the station
// does, ended with TerminateProcess, by a crash of its own (which leaves a
// minidump) or normally.
#include "platform/crashdump.h"
#include "platform/process.h"
#include "supervisor/runrecord.h"
#include "supervisor/supervisor.h"
#include "text/utf8.h"
#include "windows_test.h"

#include <windows.h>
#include <algorithm>
#include <fstream>
#include <thread>

namespace testsupport {

namespace {

using namespace std::chrono_literals;

struct Rig {
    fs::path folder;
    fs::path record;

    explicit Rig(const std::string& name) : folder(CaseFolder(name)), record(folder / "záznam běhu.run") {}

    std::int64_t RunningPid() const {
        const auto now = supervisor::ReadRunRecord(record);
        return now && now->state == supervisor::RunState::Running ? now->pid : 0;
    }
    int Starts() const {
        const std::string text = ReadFile(folder / "starts.txt");
        return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
    }
    std::vector<std::string> StandInArguments() const { return {"--standin", text::Utf8(record)}; }

    // The stand-in, started as the operator starts the station.
    std::int64_t StartStation() const {
        const orvana::Status started =
            platform::StartDetached(ProgramDir() / "test_windows.exe", StandInArguments(), folder);
        Check(started.ok, "cannot start the stand-in: " + started.reason);
        std::int64_t pid = 0;
        Check(WaitFor([&] { return (pid = RunningPid()) != 0; }, 30s), "the stand-in wrote no record");
        return pid;
    }

    // The supervisor for the station `pid`; its process handle.
    HANDLE StartSupervisor(std::int64_t pid) const {
        supervisor::Setup setup;
        setup.record = record;
        setup.pid = pid;
        setup.workingDir = folder;
        setup.program = ProgramDir() / "test_windows.exe";
        setup.arguments = StandInArguments();
        setup.times.delayMs = 100;
        std::wstring line = L"orvana_supervisor.exe";
        for (const std::string& argument : supervisor::FormatArguments(setup)) {
            line += L" \"" + text::PathFromUtf8(argument).wstring() + L"\"";
        }
        STARTUPINFOW startup{};
        startup.cb = sizeof(startup);
        PROCESS_INFORMATION info{};
        const fs::path program = ProgramDir() / supervisor::ProgramFileName();
        Check(CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                             folder.c_str(), &startup, &info) != 0,
              "cannot start the supervisor");
        CloseHandle(info.hThread);
        return info.hProcess;
    }

    static void Terminate(std::int64_t pid) {
        HANDLE process = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, static_cast<DWORD>(pid));
        Check(process != nullptr, "cannot open the stand-in");
        TerminateProcess(process, 1);
        WaitForSingleObject(process, 10000);
        CloseHandle(process);
    }

    std::int64_t NextAfter(std::int64_t pid) const {
        std::int64_t next = 0;
        Check(WaitFor([&] { return (next = RunningPid()) != 0 && next != pid; }, 3s),
              "the station was not started again within 3 s");
        return next;
    }
};

// The supervisor's exit code, once it has ended (a crash and its dump take a second or two under Wine).
DWORD ExitCode(HANDLE process) {
    Check(WaitForSingleObject(process, 60000) == WAIT_OBJECT_0, "the supervisor did not end");
    DWORD code = 0;
    GetExitCodeProcess(process, &code);
    CloseHandle(process);
    return code;
}

void TerminatedIsStartedAgainNormalEndIsNot() {
    Rig rig("dohled");
    const std::int64_t first = rig.StartStation();
    HANDLE supervisor = rig.StartSupervisor(first);
    Rig::Terminate(first);
    const std::int64_t second = rig.NextAfter(first);
    const std::string starts = ReadFile(rig.folder / "starts.txt");
    Check(starts.find("--supervised") != std::string::npos, "started again without its marker: " + starts);
    WriteFile(rig.folder / "stop", "");
    Check(platform::WaitForProcessEnd(second, 10s), "the stand-in did not end");
    CheckEqual(ExitCode(supervisor), DWORD{0}, "the supervisor did not end after the normal end");
    CheckEqual(rig.Starts(), 2, "started again after the normal end");
}

// A crash leaves its minidump, and the fourth within the window is not
// followed by a start.
void CrashesLeaveDumpsAndTheFourthIsNotStartedAgain() {
    Rig rig("pady");
    WriteFile(rig.folder / "crash-later", "");
    const std::int64_t first = rig.StartStation();
    HANDLE supervisor = rig.StartSupervisor(first);
    // From now on every stand-in crashes as soon as it has written its record.
    fs::rename(rig.folder / "crash-later", rig.folder / "crash");
    Rig::Terminate(first);
    CheckEqual(ExitCode(supervisor), DWORD{1}, "the supervisor did not give up");
    const auto record = supervisor::ReadRunRecord(rig.record);
    Check(record && record->state == supervisor::RunState::GaveUp, "the record does not say it gave up");
    CheckEqual(record->ends, 4, "not four abnormal ends");
    CheckEqual(rig.Starts(), 4, "not started three times again");
    int dumps = 0;
    for (const auto& entry : fs::directory_iterator(rig.folder)) {
        if (entry.path().extension() == ".dmp") {
            ++dumps;
            Check(ReadFile(entry.path()).starts_with("MDMP"), "a dump that is not a minidump");
        }
    }
    CheckEqual(dumps, 3, "not one dump per crash");
}

const Register cases({
    {"supervisor: terminated, started again; normal end, not", TerminatedIsStartedAgainNormalEndIsNot},
    {"supervisor: crashes leave dumps, the fourth is not started again",
     CrashesLeaveDumpsAndTheFourthIsNotStartedAgain},
});

} // namespace

// The stand-in of the station: --standin <record> writes its run record,
// notes its arguments in "starts.txt" beside it, crashes at once while a file
// "crash" is there (leaving a dump beside it), else runs until a file "stop"
// appears (at most a minute) and ends normally.
int RunStandIn(const std::vector<std::string>& arguments) {
    if (arguments.size() < 2) {
        return 2;
    }
    const fs::path record = text::PathFromUtf8(arguments[1]);
    const fs::path folder = record.parent_path();
    supervisor::RunRecord mine;
    mine.pid = platform::CurrentProcessId();
    mine.startedMs = supervisor::NowMs();
    if (!supervisor::WriteRunRecord(record, mine)) {
        return 3;
    }
    {
        std::ofstream starts(folder / "starts.txt", std::ios::binary | std::ios::app);
        for (std::size_t i = 1; i < arguments.size(); ++i) {
            starts << arguments[i] << (i + 1 < arguments.size() ? " " : "\n");
        }
    }
    if (fs::exists(folder / "crash")) {
        platform::InstallCrashDumps(folder, "standin");
        platform::CrashForTest();
    }
    for (int i = 0; i < 1200 && !fs::exists(folder / "stop"); ++i) {
        std::this_thread::sleep_for(50ms);
    }
    supervisor::MarkNormalEnd(record, mine.pid);
    return 0;
}

} // namespace testsupport
