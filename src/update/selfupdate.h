#pragma once

#include "text/result.h"
#include "update/archive.h"
#include "update/handover.h"
#include "update/names.h"
#include "update/signature.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

// The steps of the self-update in the running station, before the hand-over
// (update/handover.h):
//
//  1. The running station (update button): the engine downloads "Update.zip"
//     into the executable's folder and fetches its signature, then calls
//     PrepareUpdate (verify, unpack into "Temp", put the hand-over program
//     there as "Update"), starts it with StartUpdateInstance and ends.
//  2. The hand-over program, from "Temp": waits for the old station to end,
//     replaces its files, starts the new version under the old name and ends.
//  3. The new station's start-up calls RunCleanUp, which removes "Temp",
//     "Update.zip" and whatever the hand-over could not remove yet.
//
// Every path derives from the executable's folder `exeDir` (the working
// directory plays no part), so a station started from elsewhere updates the
// right files.
namespace update {

// Ready to hand over, or why not (Czech, for the operator).
using PrepareResult = orvana::Result<orvana::Done, orvana::OperatorText>;

// The steps of the update button after the download of ArchivePath(exeDir):
// verify the archive with `signatureText` against `trusted`, unpack it into
// TempPath(exeDir) and copy the hand-over program to UpdaterPath(exeDir):
// the new version's, when the archive holds one, otherwise the station's
// own (HandOverProgramFileName beside the executable). On any failure
// "Update.zip" and "Temp" are deleted, nothing is left to install and
// `reason` tells the operator why.
PrepareResult PrepareUpdate(const std::filesystem::path& exeDir, std::string_view signatureText,
                            const TrustedKey& trusted, const UnpackLimits& limits = {});

// Starts the hand-over program (UpdaterPath) detached, in `exeDir`, with the
// old executable's bare file name and this process's id as its arguments (an
// argument list, no shell). The reason (English, for the log) when it could
// not be started; the caller then keeps running and runs RunCleanUp.
orvana::Status StartUpdateInstance(const std::filesystem::path& exeDir, const std::string& oldExecutableName,
                                   std::int64_t oldProcessId);

} // namespace update
