#pragma once

// The station under its supervisor (supervisor/supervisor.h): at the start it
// reads the run record of this installation (supervisor/runrecord.h) to tell
// the operator how the last run ended, writes this run's record and starts
// the supervisor; at every normal end it removes the record, so that the
// supervisor starts nothing again.
//
// The record lives in the per-user data folder, named by the installation's
// settings file ("instances/<key>.run"), so that two station folders on one
// computer each have their own. A station that the supervisor started again
// ("--supervised" among its arguments) starts no second supervisor; a
// station started for nothing but the update's hand-over never gets here.

#include "station/engineoptions.h"

#include <QString>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace station {

// The run record of the installation whose settings file is `settingsFile`.
std::filesystem::path RunRecordPath(const std::filesystem::path& settingsFile);

class Supervision {
public:
    explicit Supervision(const EngineOptions& options);

    // Says in the journal how the last run ended when it did not end
    // normally, and returns it for the window (empty otherwise); writes this
    // run's record and starts the supervisor with the program's `arguments`
    // (for a start after a crash), unless they hold "--supervised" or the
    // options allow no restart.
    QString Begin(const std::vector<std::string>& arguments);
    // A normal end (closed, the run switch "off", the update handed over,
    // the session's end): the record goes.
    void End();

    const std::filesystem::path& RecordFile() const { return record_; }

private:
    void StartSupervisor(const std::vector<std::string>& arguments);

    EngineOptions options_;
    std::filesystem::path settingsFile_;
    std::filesystem::path record_;
    std::int64_t pid_ = 0;
    bool begun_ = false;
};

} // namespace station
