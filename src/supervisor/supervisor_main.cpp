// The supervisor of the station (see supervisor/supervisor.h). The station
// starts it once it knows it will run; it links no Qt and nothing of the
// station, so that it keeps nothing of the station's folder loaded that a
// self-update would replace, and starts within milliseconds.
#include "platform/process.h"
#include "supervisor/supervisor.h"

#include <csignal>
#include <cstdio>

int main(int argc, char* argv[]) {
#ifdef SIGPIPE
    // The station's output may lose its reader (the program that started it);
    // the supervisor and the stations it starts go on regardless.
    std::signal(SIGPIPE, SIG_IGN);
#endif
    const auto setup = supervisor::ParseArguments(platform::ProgramArguments(argc, argv));
    if (!setup) {
        std::fprintf(stderr,
                     "usage: orvana_supervisor --record <file> --pid <station's process id> --dir <folder> "
                     "[--window-ms N] [--restarts N] [--delay-ms N] -- <station program> [argument ...]\n");
        return 2;
    }
    return supervisor::Supervise(*setup);
}
