// The update hand-over with real processes under Wine: the old station
// running, a library loaded by another program, a file held for a while and
// steps that fail. Each case ends with exactly one working version running.
#include "platform/process.h"
#include "text/utf8.h"
#include "update/handover.h"
#include "update/names.h"
#include "windows_test.h"

#include <windows.h>
#include <map>
#include <thread>

namespace testsupport {

namespace {

using namespace std::chrono_literals;

const fs::path kStation = "orvana_ruru.exe";

fs::path StandIn(int version) {
    return ProgramDir() / ("standin" + std::to_string(version));
}

// A station folder with the old version (program, its library, info page,
// qt.conf, a data file) and, in "Temp", the unpacked new version with a Qt
// plugin in a sub-folder and the hand-over program as "Update.exe".
fs::path StageStation(const std::string& name) {
    const fs::path station = CaseFolder(name);
    fs::copy_file(StandIn(1) / kStation, station / kStation);
    fs::copy_file(StandIn(1) / "standin.dll", station / "standin.dll");
    WriteFile(station / "info.htm", "old page");
    WriteFile(station / "qt.conf", "[Paths]\r\nPrefix=.\r\n");
    WriteFile(station / "vypis.dat", "old data");
    const fs::path temp = update::TempPath(station);
    fs::create_directories(temp);
    fs::copy_file(StandIn(2) / kStation, temp / kStation);
    fs::copy_file(StandIn(2) / "standin.dll", temp / "standin.dll");
    WriteFile(temp / "info.htm", "new page");
    WriteFile(temp / "qt.conf", "[Paths]\r\nPrefix=.\r\nPlugins=plugins\r\n");
    WriteFile(temp / "vypis.dat", "new data");
    WriteFile(temp / "plugins" / "platforms" / "qwindows.dll", "new plugin");
    fs::copy_file(ProgramDir() / update::HandOverProgramFileName(), update::UpdaterPath(station));
    return station;
}

// Every file below `folder` but "Temp", the markers of the stand-ins and the
// report, with its bytes.
std::map<std::string, std::string> Snapshot(const fs::path& folder) {
    std::map<std::string, std::string> files;
    for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator(); ++it) {
        const std::string relative = text::Utf8(it->path().lexically_relative(folder));
        if (relative == "Temp") {
            it.disable_recursion_pending();
            continue;
        }
        if (relative.starts_with("started-") || relative.starts_with("stop-") || relative == "Update.log") {
            continue;
        }
        files[relative] = it->is_directory() ? "<folder>" : ReadFile(it->path());
    }
    return files;
}

std::string Marker(int program, int library) {
    return "started-" + std::to_string(program) + "-" + std::to_string(library) + ".txt";
}

// The process id a stand-in wrote at its start, waiting for it.
std::int64_t StartedProcess(const fs::path& folder, int program, int library) {
    const fs::path marker = folder / Marker(program, library);
    Check(WaitFor([&] { return fs::exists(marker); }, 30s), "version " + std::to_string(program) +
                                                                " with library " + std::to_string(library) +
                                                                " did not start");
    return std::stoll(ReadFile(marker));
}

bool Running(std::int64_t pid) {
    return !platform::WaitForProcessEnd(pid, 0ms);
}

void Stop(const fs::path& folder, int version, std::int64_t pid) {
    WriteFile(folder / ("stop-" + std::to_string(version)), "");
    Check(platform::WaitForProcessEnd(pid, 30s), "a stand-in did not end");
}

std::int64_t StartOldStation(const fs::path& station) {
    const orvana::Status started = platform::StartDetached(station / kStation, {}, station);
    Check(started.ok, "cannot start the old station: " + started.reason);
    return StartedProcess(station, 1, 1);
}

void CheckNewVersionInstalled(const fs::path& station) {
    CheckEqual(ReadFile(station / kStation), ReadFile(StandIn(2) / kStation),
               "the program is not the new one");
    CheckEqual(ReadFile(station / "standin.dll"), ReadFile(StandIn(2) / "standin.dll"),
               "the library is not the new one");
    CheckEqual(ReadFile(station / "info.htm"), std::string("new page"), "info.htm is not the new one");
    CheckEqual(ReadFile(station / "qt.conf"), std::string("[Paths]\r\nPrefix=.\r\nPlugins=plugins\r\n"),
               "qt.conf is not the new one");
    CheckEqual(ReadFile(station / "plugins" / "platforms" / "qwindows.dll"), std::string("new plugin"),
               "the plugin is missing");
}

// Opens `file` without sharing (as a virus scanner may) for `hold`.
std::thread HoldFile(const fs::path& file, std::chrono::milliseconds hold, bool& opened) {
    HANDLE handle = CreateFileW(file.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    opened = handle != INVALID_HANDLE_VALUE;
    return std::thread([handle, hold] {
        std::this_thread::sleep_for(hold);
        CloseHandle(handle);
    });
}

update::HandOverOptions Bounds(std::chrono::milliseconds wait, std::chrono::milliseconds lock) {
    update::HandOverOptions options;
    options.waitBound = wait;
    options.lockBound = lock;
    options.pollInterval = 50ms;
    return options;
}

// The real hand-over program, started by the "old station" as the station
// does: it waits for the old station to end, then replaces everything.
void RunningOldStation() {
    const fs::path station = StageStation("predani");
    const std::int64_t old = StartOldStation(station);
    const orvana::Status started = platform::StartDetached(
        update::UpdaterPath(station), {text::Utf8(kStation), std::to_string(old)}, station);
    Check(started.ok, "cannot start the hand-over: " + started.reason);
    // While the old station runs, nothing is replaced.
    Check(!WaitFor([&] { return fs::exists(update::ReportPath(station)); }, 1s),
          "the hand-over did not wait for the old station");
    CheckEqual(ReadFile(station / "info.htm"), std::string("old page"), "a file was replaced too early");
    Stop(station, 1, old);

    const std::int64_t now = StartedProcess(station, 2, 2);
    Check(Running(now), "the new version does not run");
    CheckNewVersionInstalled(station);
    Check(WaitFor([&] { return fs::exists(update::ReportPath(station)); }, 10s), "no report");
    const auto report = update::TakeHandOverReport(station);
    Check(report && report->starts_with("hand-over: installed, started"), "report: " + report.value_or(""));
    Check(!fs::exists(station / Marker(1, 2)) && !fs::exists(station / Marker(2, 1)),
          "a version ran with the other's library");

    // The new station's start-up clears what is left of the update.
    Check(update::RunCleanUp(station), "the clean-up left files");
    Check(!fs::exists(update::TempPath(station)), "Temp is left");
    Stop(station, 2, now);
}

void OldStationDoesNotEnd() {
    const fs::path station = StageStation("neukonceno");
    const auto before = Snapshot(station);
    const std::int64_t old = StartOldStation(station);
    const update::HandOverResult result =
        update::RunHandOver(station, {text::Utf8(kStation), std::to_string(old)}, Bounds(500ms, 1s));
    CheckEqual(result.outcome, update::HandOverOutcome::OldStillRunning, "outcome");
    Check(!result.started, "a version was started");
    Check(Snapshot(station) == before, "files changed");
    Check(Running(old), "the old station was stopped");
    Stop(station, 1, old);
}

// Another program has the station's library loaded (a second tool of the
// folder): the library is renamed out of the way, never deleted, and goes at
// the next start once free.
void LibraryLoadedElsewhere() {
    const fs::path station = StageStation("knihovna");
    fs::copy_file(StandIn(1) / kStation, station / "nastroj.exe");
    const orvana::Status tool = platform::StartDetached(station / "nastroj.exe", {}, station);
    Check(tool.ok, "cannot start the tool");
    const std::int64_t toolPid = StartedProcess(station, 1, 1);
    fs::remove(station / Marker(1, 1));

    const update::HandOverResult result =
        update::RunHandOver(station, {text::Utf8(kStation)}, Bounds(1s, 3s));
    CheckEqual(result.outcome, update::HandOverOutcome::Installed, "outcome (" + result.detail + ")");
    const std::int64_t now = StartedProcess(station, 2, 2);
    CheckNewVersionInstalled(station);
    Check(Running(now) && Running(toolPid), "a program ended");
    Check(!fs::exists(station / Marker(1, 1)), "the old version was started");

    Stop(station, 1, toolPid);
    Check(update::RunCleanUp(station), "the clean-up left files");
    Check(!fs::exists(station / "standin.dll.orvana-old"), "the old library is left");
    CheckNewVersionInstalled(station);
    Stop(station, 2, now);
}

void FileHeldForAWhile() {
    const fs::path station = StageStation("drzeno");
    bool opened = false;
    std::thread holder = HoldFile(station / "info.htm", 1500ms, opened);
    Check(opened, "cannot hold the file");
    const update::HandOverResult result =
        update::RunHandOver(station, {text::Utf8(kStation)}, Bounds(1s, 10s));
    holder.join();
    CheckEqual(result.outcome, update::HandOverOutcome::Installed, "outcome (" + result.detail + ")");
    const std::int64_t now = StartedProcess(station, 2, 2);
    CheckNewVersionInstalled(station);
    Stop(station, 2, now);
}

void CheckRolledBack(const fs::path& station, const std::map<std::string, std::string>& before,
                     const update::HandOverResult& result) {
    CheckEqual(result.outcome, update::HandOverOutcome::NotInstalled, "outcome");
    Check(!result.problem.empty() && !result.detail.empty(), "no reason given");
    Check(result.started, "the old version was not started again");
    const std::int64_t old = StartedProcess(station, 1, 1);
    const auto after = Snapshot(station);
    Check(after == before, "the files are not as they were");
    Check(!fs::exists(station / Marker(2, 2)), "the new version was started");
    Stop(station, 1, old);
}

// A file held longer than the bound: everything replaced before it is put back.
void FailingStepPutsEverythingBack() {
    const fs::path station = StageStation("selhani");
    const auto before = Snapshot(station);
    bool opened = false;
    std::thread holder = HoldFile(station / "vypis.dat", 4s, opened);
    Check(opened, "cannot hold the file");
    const update::HandOverResult result =
        update::RunHandOver(station, {text::Utf8(kStation)}, Bounds(1s, 1s));
    holder.join();
    Check(result.detail.find("vypis.dat") != std::string::npos, "detail: " + result.detail);
    CheckRolledBack(station, before, result);
}

// A file where the update needs a folder: nothing is replaced.
void FolderBlockedByAFile() {
    const fs::path station = StageStation("slozka");
    WriteFile(station / "plugins", "not a folder");
    const auto before = Snapshot(station);
    const update::HandOverResult result =
        update::RunHandOver(station, {text::Utf8(kStation)}, Bounds(1s, 1s));
    CheckRolledBack(station, before, result);
}

const Register cases({
    {"hand-over: running old station, new libraries, plugin and qt.conf", RunningOldStation},
    {"hand-over: old station that does not end", OldStationDoesNotEnd},
    {"hand-over: library loaded by another program", LibraryLoadedElsewhere},
    {"hand-over: file held for a while", FileHeldForAWhile},
    {"hand-over: failing step puts every file back", FailingStepPutsEverythingBack},
    {"hand-over: folder blocked by a file", FolderBlockedByAFile},
});

} // namespace

} // namespace testsupport
