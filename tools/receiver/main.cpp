// The local live-results receiver: takes the station's documents like the
// live-results service, shows them on a live page and serves the files of an
// update. Runs until it gets SIGINT or SIGTERM.
//
//   live_receiver (--password <text> | --password-file <file>) [--port 0]
//                 [--bind 127.0.0.1] [--update-dir <folder>] [--state-file <file>]
//                 [--arrivals <file>] [--rehearse-faults]
//                 [--tls-cert <pem> --tls-key <pem>]
//
// The first line on standard output is "port <number>" (the chosen one for
// --port 0), then the addresses of the live page and of the summary.

#include "receiver/server.h"

#include <chrono>
#include <csignal>
#include <exception>
#include <fstream>
#include <iostream>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

namespace {

// volatile std::sig_atomic_t is the type the language lets a signal handler write while the main
// thread reads it.
volatile std::sig_atomic_t stopRequested = 0;

extern "C" void RequestStop(int /*signal*/) {
    stopRequested = 1;
}

constexpr std::string_view kUsage =
    "Usage: live_receiver (--password <text> | --password-file <file>) [--port <n>]\n"
    "                     [--bind <address>] [--update-dir <folder>] [--state-file <file>]\n"
    "                     [--arrivals <file>] [--rehearse-faults]\n"
    "                     [--tls-cert <pem file> --tls-key <pem file>]\n"
    "\n"
    "  --password <text>     the password every document must carry (for every user ID);\n"
    "                        other users of this computer can see it in the process list\n"
    "  --password-file <f>   read the password from the first line of a file instead\n"
    "  --port <n>            port to listen on; 0 (the default) picks a free one\n"
    "  --bind <address>      address to listen on (default 127.0.0.1; 0.0.0.0 lets phones\n"
    "                        on the same network open the live page)\n"
    "  --update-dir <f>      folder with version.txt, Update.zip and Update.zip.minisig,\n"
    "                        served as file.php?get_version, get_file and get_signature\n"
    "  --state-file <f>      keep what was received in this file across restarts\n"
    "  --arrivals <f>        append every accepted document to this file, one JSON line each\n"
    "  --rehearse-faults     POST /api/fault with \"503\", \"slow <ms>\" or \"up\" makes the\n"
    "                        receiver answer like a poor service, for rehearsing outages\n"
    "  --tls-cert <f>        serve HTTPS with this certificate (PEM) and the key of\n"
    "  --tls-key <f>         --tls-key (PEM, unencrypted); both or neither\n"
    "\n"
    "Prints \"port <n>\" first, then the address of the live page. Stops on Ctrl+C.\n";

// Goes to standard error, so a program that waits for the port line on standard output does not
// read it as one. Exit code 2 marks a bad command line, while 1 stands for a failure to start or
// run.
int Usage(const std::string& problem) {
    std::cerr << "live_receiver: " << problem << "\n\n" << kUsage;
    return 2;
}

// Binary mode leaves the "\r" of a Windows line end in place on every platform, and it is removed
// below. An unreadable or completely empty file gives nothing. A file that starts with an empty
// line gives an empty text, which the Receiver constructor then refuses as a blank password. Other
// spaces stay part of the password.
std::optional<std::string> FirstLine(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::string line;
    if (!in || !std::getline(in, line)) {
        return std::nullopt;
    }
    if (!line.empty() && line.back() == '\r') {
        line.pop_back();
    }
    return line;
}

// The limit of five characters keeps the value at 99999 or less, so the sum cannot overflow.
// "65536" passes that limit and is refused by the range test at the end. Signs and spaces are
// refused as non-digits.
std::optional<int> PortNumber(const std::string& text) {
    if (text.empty() || text.size() > 5) {
        return std::nullopt;
    }
    int value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        value = value * 10 + (c - '0');
    }
    if (value > 65535) {
        return std::nullopt;
    }
    return value;
}

} // namespace

int main(int argc, char* argv[]) {
    receiver::Options options;
    bool havePassword = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view option = argv[i];
        if (option == "--help" || option == "-h") {
            std::cout << kUsage;
            return 0;
        }
        // Options without a value must be handled before the next test, which would otherwise
        // demand a following argument.
        if (option == "--rehearse-faults") {
            options.faultControl = true;
            continue;
        }
        if (i + 1 >= argc) {
            return Usage("unknown option or missing value: " + std::string(option));
        }
        // The next argument is taken as the value whatever it looks like: in "--port --bind" the
        // port is "--bind", which PortNumber refuses. When an option is given twice, the later
        // value replaces the earlier one.
        const std::string value = argv[++i];
        if (option == "--port") {
            const auto port = PortNumber(value);
            if (!port) {
                return Usage("not a port: " + value);
            }
            options.port = *port;
        } else if (option == "--bind") {
            options.bindAddress = value;
        } else if (option == "--password") {
            options.password = value;
            havePassword = true;
        } else if (option == "--password-file") {
            const auto line = FirstLine(value);
            if (!line) {
                return Usage("cannot read a password from " + value);
            }
            options.password = *line;
            havePassword = true;
        } else if (option == "--update-dir") {
            options.updateDir = value;
        } else if (option == "--state-file") {
            options.stateFile = value;
        } else if (option == "--arrivals") {
            options.arrivalsFile = value;
        } else if (option == "--tls-cert") {
            options.tlsCertificate = value;
        } else if (option == "--tls-key") {
            options.tlsKey = value;
        } else {
            return Usage("unknown option: " + std::string(option));
        }
    }
    if (!havePassword) {
        return Usage("a password is required (--password or --password-file)");
    }
    // The two sides differ exactly when one file is given without the other.
    if (options.tlsCertificate.empty() != options.tlsKey.empty()) {
        return Usage("HTTPS needs both --tls-cert and --tls-key");
    }

    // Receiver calls the log from its request threads, and the mutex keeps their lines from
    // mixing. Being static, it needs no capture by the lambda and outlives the server.
    static std::mutex logMutex;
    options.log = [](const std::string& line) {
        const std::lock_guard lock(logMutex);
        std::cerr << "live_receiver: " << line << std::endl;
    };

    // Installed before the server starts, so a signal that arrives during start-up is remembered
    // and ends the waiting loop at its first test.
    std::signal(SIGINT, RequestStop);
    std::signal(SIGTERM, RequestStop);
    try {
        receiver::Receiver server(std::move(options));
        server.Start();
        // The port is known only after Start() has returned. std::endl flushes, so a program that
        // reads this through a pipe gets the lines at once.
        std::cout << "port " << server.Port() << '\n'
                  << "live page: " << server.BaseUrl() << '\n'
                  << "summary:   " << server.BaseUrl() << "api/summary" << std::endl;
        // The signal handler can only set a flag; look at it a few times a second.
        while (stopRequested == 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        // Stops listening and waits for the server's thread, so the program does not return from
        // main while it still runs.
        server.Stop();
    } catch (const std::exception& failure) {
        // Problems found by the constructor or by Start(), such as a blank password, an unusable
        // state file or a port already taken, arrive here as exceptions.
        std::cerr << "live_receiver: " << failure.what() << std::endl;
        return 1;
    }
    return 0;
}
