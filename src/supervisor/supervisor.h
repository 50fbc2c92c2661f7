#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The supervisor: a small program without Qt (orvana_supervisor) that the
// station starts once it knows it will run. It watches the station's
// process; after an abnormal end (see runrecord.h: the run record still says
// Running) it starts the station again from its folder, with its arguments
// and "--supervised" (so that the new station starts no supervisor of its
// own), and goes on watching the new process. At most `restarts` times within
// `windowMs`; one more abnormal end in that window and it leaves the record
// GaveUp, for the next start to tell, and ends. After a normal end it ends
// without a word.
namespace supervisor {

// The argument the supervisor adds when it starts the station again.
inline constexpr std::string_view kSupervisedArgument = "--supervised";

// The supervisor's file beside the station's: with ".exe" on Windows.
std::string ProgramFileName();

struct Times {
    std::int64_t windowMs = 10 * 60 * 1000; // the abnormal ends counted together
    int restarts = 3;                       // starts again within the window at most
    std::int64_t delayMs = 500;             // after an abnormal end, before the start
    std::int64_t startBoundMs = 60'000;     // for a started station to write its record
    std::int64_t pollMs = 100;              // how often the record and the process are looked at
};

// What the supervisor is started with.
struct Setup {
    std::filesystem::path record;       // the run record
    std::int64_t pid = 0;               // the station's process
    std::filesystem::path workingDir;   // the station's working folder
    std::filesystem::path program;      // the station's program
    std::vector<std::string> arguments; // the station's arguments, UTF-8 (without kSupervisedArgument)
    Times times;
};

// The command line of the supervisor for `setup`, UTF-8, and back.
std::vector<std::string> FormatArguments(const Setup& setup);
std::optional<Setup> ParseArguments(const std::vector<std::string>& arguments);

// The restart rule: an abnormal end at `nowMs` (steady clock) after the
// starts again in `restarts` (their times, oldest first; those older than the
// window are dropped). True, with `nowMs` added, when the station may be
// started again; false when the window holds `times.restarts` already.
bool MayRestart(std::vector<std::int64_t>& restarts, std::int64_t nowMs, const Times& times);

// Watches and restarts as described above; returns the exit code: 0 after a
// normal end, 1 after giving up, 2 for unusable arguments.
int Supervise(const Setup& setup);

} // namespace supervisor
