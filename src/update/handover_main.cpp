// The hand-over program of the self-update (see update/handover.h). The old
// station copies it to "Temp/Update" beside the unpacked new version and
// starts it there; it replaces the station's files, starts the new (or, after
// a failure, the old) version and ends. It links nothing of the station's
// libraries and no Qt, so that nothing it replaces is loaded by it.
#include "platform/paths.h"
#include "platform/process.h"
#include "update/handover.h"

int main(int argc, char* argv[]) {
    return update::RunHandOverProgram(platform::ExecutablePath(), platform::ProgramArguments(argc, argv));
}
