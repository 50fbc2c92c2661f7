#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// The hand-over of the self-update: the step that puts the new version's
// files in place of the old ones. Qt-free, so that the process doing it has
// none of the station's libraries loaded, and so that its Windows build is
// tested under Wine.
//
// It runs as "Temp/Update" (".exe" on Windows), a copy of the hand-over
// program orvana_update, beside the unpacked new files, started by the old
// station with the old executable's bare name and the old station's process
// id. It
//   1. waits for the old station to end (by its process id, bounded);
//   2. replaces every file: the new executable ("Temp/orvana_ruru") takes
//      the old executable's name, every other file below "Temp" its own
//      relative name (folders whose names begin with "." are skipped, links
//      are not copied). A file in place is first renamed out of the way
//      (name + ".orvana-old"), never deleted: a program or library may still
//      be loaded from it, and a rename works where a delete or an overwrite
//      does not. The new file is copied beside its target
//      (name + ".orvana-new") and renamed into place. A step that fails
//      because another program holds the file for a while (a virus scanner)
//      is tried again, within a bound;
//   3. when any step fails, puts every file back as it was (new files
//      removed, old ones renamed back, new folders removed) and starts the
//      old version; otherwise starts the new version under the old name;
//   4. writes what happened to "Update.log" beside the station (before it
//      starts a version), for the next start of the station to log.
// The next start of the station (RunCleanUp) removes "Temp", "Update.zip" and
// the files renamed out of the way that could not be removed yet.
//
// An earlier version of the station prepared the update differently: the new
// executable as "Update" and "NewVersion" beside the old one, "Update" started
// with the old name (and process id). The station started under the name
// "Update" with "NewVersion" beside it (IsHandOverDue) runs the same hand-over
// before anything else, "NewVersion" taking the old executable's name.
namespace update {

struct HandOverOptions {
    std::chrono::milliseconds waitBound{30'000}; // for the old instance to end
    std::chrono::milliseconds lockBound{10'000}; // for a file another program holds
    std::chrono::milliseconds pollInterval{100};
};

enum class HandOverOutcome {
    NoParameter,     // no argument: nothing done
    Refused,         // the arguments name no old executable of this folder: nothing done
    OldStillRunning, // the old instance did not end within the bound: nothing replaced or started
    Installed,       // the new version is in place under the old name
    NotInstalled,    // a step failed: every file is back as it was
};

struct HandOverResult {
    HandOverOutcome outcome = HandOverOutcome::NoParameter;
    // Installed: the new version was started. NotInstalled: the old version
    // was started again (its version check offers the update again).
    bool started = false;
    std::string
        problem; // Czech, for the operator; set for every outcome but NoParameter and a started Installed
    std::string detail; // English, for the log: the step that failed and the system's reason
};

// The hand-over in the station folder `exeDir`. `arguments` are the
// program's arguments after its name, UTF-8: the old executable's bare file
// name in `exeDir` (a path, a name of the update's own files or a file that is
// not a program is refused) and, optionally, the old instance's process id.
HandOverResult RunHandOver(const std::filesystem::path& exeDir, const std::vector<std::string>& arguments,
                           const HandOverOptions& options = {});

// True when the program runs under the name "Update" (".exe" on Windows)
// and "NewVersion" exists beside it: an earlier version's hand-over.
bool IsHandOverDue(const std::filesystem::path& executablePath);

// The hand-over program's own start: `program` is its path ("<station>/Temp/
// Update"), `arguments` its arguments. Runs the hand-over when it runs from
// the station's "Temp" folder, writes ReportPath and returns the exit code
// (0 when the new version was installed).
int RunHandOverProgram(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                       const HandOverOptions& options = {});

// The text RunHandOver writes to the report, for the log (English): the
// outcome and, after a failure, the step that failed and why.
std::string ReportText(const HandOverResult& result);

// Reads and removes the hand-over's report beside the station; nullopt when
// there is none.
std::optional<std::string> TakeHandOverReport(const std::filesystem::path& exeDir);

// The update clean-up of every other start: deletes "Update" and
// "NewVersion" of an earlier version, the folder "Temp" with everything in
// it, "Update.zip" and the files the hand-over renamed out of the way or left
// on their way in, below `exeDir`. Returns false when any of them is still
// there afterwards (a file still in use; the next start tries again).
bool RunCleanUp(const std::filesystem::path& exeDir);

} // namespace update
