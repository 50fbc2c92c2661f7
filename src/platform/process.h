#pragma once

#include "text/result.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

// Processes, without Qt: the hand-over program runs before (and without) any
// Qt application object, so that it has none of the station's libraries
// loaded while it replaces them.
namespace platform {

std::int64_t CurrentProcessId();

// Waits until the process `pid` has ended, at most `bound`. True when it has
// ended (or never existed); false while it still runs, also when it belongs
// to another user and can only be seen, not waited for.
bool WaitForProcessEnd(std::int64_t pid, std::chrono::milliseconds bound,
                       std::chrono::milliseconds poll = std::chrono::milliseconds(100));

// Starts `program` with the UTF-8 `arguments` (an argument list, no shell:
// blanks and quotes stay inside their argument) in `workingDir`, detached:
// it outlives this process. The reason is English, for the log.
orvana::Status StartDetached(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                             const std::filesystem::path& workingDir);

// The program's arguments after its name, as UTF-8. On Windows they are read
// from the wide command line, since argv holds them in the ANSI code page and
// loses what it cannot show.
std::vector<std::string> ProgramArguments(int argc, char** argv);

// Windows: the station is a GUI program, which has no console of its own.
// Started from a console (and with its error output not redirected), it
// writes its error output there. Elsewhere nothing to do.
void AttachParentConsole();

// Windows: lets the process `pid` bring its window to the front. Only the
// program the operator is using may do that, so a second start of the
// station, which asks the running one to show its window, grants it first.
// Elsewhere the desktop decides on its own; nothing to do. False when the
// system refused.
bool AllowToComeToFront(std::int64_t pid);

} // namespace platform
