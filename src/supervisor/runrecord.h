#pragma once

#include "text/result.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

// The record of the station's run that the station and its supervisor share,
// one small file per installation. It is how the supervisor tells a normal end
// from an abnormal one on every platform: exit codes alone cannot (a killed
// process has the code its killer chose, a crash on Windows a code of the
// system's, and on Linux the supervisor is not the station's parent and sees
// no code at all), while a file the station writes at its start and removes
// at every normal end (closing, the run switch "off", the self-update's
// hand-over, the end of the Windows session) survives only an abnormal end.
//
//   station starts           -> Running (its process id, when it started)
//   station ends normally    -> no record (or Ended, where it cannot be removed)
//   it ended otherwise       -> the supervisor writes Restarting and starts it
//                               again, or GaveUp after too many ends in a row
//   the next start           -> reads the record first: the operator is told
//                               of an abnormal end, then Running again
namespace supervisor {

enum class RunState {
    Running,    // the station runs (or ended without a word: a crash, a kill, a power cut)
    Restarting, // it ended abnormally and the supervisor starts it again
    GaveUp,     // it ended abnormally too often; the supervisor did not start it again
    Ended,      // it ended normally, and the record could not be removed
};

struct RunRecord {
    RunState state = RunState::Running;
    std::int64_t pid = 0;       // the station's process id
    std::int64_t startedMs = 0; // when it started, milliseconds since the epoch
    std::int64_t endedMs = 0;   // Restarting, GaveUp: when the supervisor saw it end
    int ends = 0;               // Restarting, GaveUp: abnormal ends within the supervisor's window
    std::string settings;       // the installation's settings file, UTF-8 (which station this is)

    bool operator==(const RunRecord&) const = default;
};

// The record in `file`; nothing when there is none or it is not one.
std::optional<RunRecord> ReadRunRecord(const std::filesystem::path& file);
// Writes the record whole (a temporary file renamed over the old one), making
// its folder when needed. The reason, English, when it could not.
orvana::Status WriteRunRecord(const std::filesystem::path& file, const RunRecord& record);
// The normal end of the station with process id `pid`: its record goes (or
// says Ended, where it cannot be removed). A record of another process is
// left alone.
void MarkNormalEnd(const std::filesystem::path& file, std::int64_t pid);

std::int64_t NowMs();

} // namespace supervisor
