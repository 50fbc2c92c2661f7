#pragma once

#include "text/result.h"
#include "update/archive.h"
#include "update/names.h"
#include "update/signature.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

// The file steps of the self-update, between three processes in turn:
//
//  1. The running station (update button): the engine downloads "Update.zip"
//     into the executable's folder and fetches its signature, then calls
//     PrepareUpdate (verify, unpack into "Temp", move the new executable to
//     "Update", copy it to "NewVersion"), starts the "Update" instance with
//     StartUpdateInstance and ends.
//  2. The "Update" instance: its start-up finds IsHandOverDue and calls
//     RunHandOver, which waits for the old instance to end, copies the other
//     unpacked files into place, puts "NewVersion" in the place of the old
//     executable, starts it and ends.
//  3. The new instance, started under the old name: its start-up calls
//     RunCleanUp, which removes "Update", "NewVersion", "Temp" and
//     "Update.zip".
//
// Every path derives from the executable's folder `exeDir` (the working
// directory plays no part), so a station started from elsewhere updates the
// right files.
//
// Waiting for the old instance. On Linux a running executable can be
// replaced (a rename over it), so the file system alone cannot tell that the
// old instance has ended; it passes its process id as the second argument
// and the hand-over polls it (kill(pid, 0)) until it is gone, within the
// bound. On Windows a running executable cannot be replaced: the hand-over
// retries the replacement within the same bound, which ends when the old
// instance has released its file. The replacement is a rename over the old
// file: on POSIX atomic, so the old executable's name always names a whole
// program, the old one or the new one.
namespace update {

// Ready to hand over, or why not (Czech, for the operator).
using PrepareResult = orvana::Status;

// The steps of the update button after the download of ArchivePath(exeDir):
// verify the archive with `signatureText` against `trusted`, unpack it into
// TempPath(exeDir), move the new executable to UpdaterPath(exeDir) and copy
// it to NewVersionPath(exeDir). On any failure "Update.zip" is deleted (and
// what this call made of "Temp", "Update" and "NewVersion" removed), nothing
// is left to install and `reason` tells the operator why.
PrepareResult PrepareUpdate(const std::filesystem::path& exeDir, std::string_view signatureText,
                            const TrustedKey& trusted, const UnpackLimits& limits = {});

// Starts the "Update" instance detached, in `exeDir`, with the old
// executable's bare file name and this process's id as its arguments (an
// argument list, no shell). False when it could not be started; the caller
// then keeps running and runs RunCleanUp.
bool StartUpdateInstance(const std::filesystem::path& exeDir, const std::string& oldExecutableName,
                         std::int64_t oldProcessId);

// True when the program runs under the name "Update" (".exe" on Windows)
// and "NewVersion" exists beside it: the start-up then runs RunHandOver
// instead of loading the settings.
bool IsHandOverDue(const std::filesystem::path& executablePath);

struct HandOverOptions {
    std::chrono::milliseconds waitBound{30'000}; // for the old instance to end
    std::chrono::milliseconds pollInterval{100};
};

enum class HandOverOutcome {
    NoParameter,     // no argument: nothing done, the start-up ends here
    Refused,         // the arguments name no old executable of this folder: nothing done
    OldStillRunning, // the old instance did not end within the bound: nothing replaced or started
    Installed,       // the new version is in place under the old name
    NotInstalled,    // a step failed: the old executable is still in place
};

struct HandOverResult {
    HandOverOutcome outcome = HandOverOutcome::NoParameter;
    // Installed: the new version was started. NotInstalled: the old version
    // was started again (its clean-up removes the update files, its version
    // check offers the update again).
    bool started = false;
    std::string problem; // Czech; set for every outcome but NoParameter and a started Installed
};

// The update hand-over. `arguments` are the program's arguments after its
// name, UTF-8: the old executable's bare file name in `exeDir` (a path, a
// name of the update's own files or a file that is not a program is refused)
// and, optionally, the old instance's process id. The caller ends the
// program afterwards, except after NoParameter.
HandOverResult RunHandOver(const std::filesystem::path& exeDir, const std::vector<std::string>& arguments,
                           const HandOverOptions& options = {});

// The update clean-up of every other start: deletes "Update", "NewVersion",
// the folder "Temp" with everything in it and "Update.zip", when present.
// Returns false when any of them is still there afterwards.
bool RunCleanUp(const std::filesystem::path& exeDir);

} // namespace update
