#pragma once

// Steps of the program's start that main() takes before the station exists.

#include "station/engineoptions.h"

#include <QStringList>
#include <optional>

namespace station {
class StationInstance;
}

// The engine options of `--engine-options <file.json>` (rehearsals and
// tests), or the defaults without it; nothing when the file cannot be read,
// said on the error output.
std::optional<station::EngineOptions> EngineOptionsOf(const QStringList& arguments);

// `orvana_ruru --check [--publish-online]`: the check before the race
// without a window, for a script or a remote look: the report on the
// standard output (UTF-8) and in the journal, exit code 0 when every item
// passed, 1 otherwise (2: the engine options cannot be read). It never takes
// the install's lock, writes no outbox and publishes nothing unless
// --publish-online asks it to publish the online state (the account item).
bool IsReadinessCheckRun(int argc, char** argv);
int RunReadinessCheck(int argc, char** argv);

// A second start of an install whose station runs: the running station is
// asked to bring its window to the front (on Windows it is allowed to); where
// it cannot, the operator is told "Orvana Ruru už běží". Nothing else is
// done: no link, no web, no outbox, no log file. The program's exit code.
int EndSecondStart(const station::StationInstance& instance, const station::EngineOptions& options);
