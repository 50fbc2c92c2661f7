/*
 * Runs a copied executable as a child process and reads usage figures of processes from /proc.
 * Start puts the executable, the settings and the options into the folder in that order, then
 * launches with that folder as working directory. The destructor goes through Kill, so the child's
 * life is bound to its StationProgram. The measuring functions take a bare pid and keep no state:
 * the counters they read accumulate, so a caller measuring an interval subtracts two readings.
 */
#include "station.h"

#include "station_settings.h"
#include "text/utf8.h"
#include "timing_fixture.h"

#include <QProcessEnvironment>
#ifndef _WIN32
#include <csignal>
#include <sys/resource.h>
#endif
#include <fstream>
#include <sstream>

#ifndef _WIN32
#include <unistd.h>
#endif

using namespace Qt::StringLiterals;

namespace simulator {

namespace {

QString Q(const std::filesystem::path& path) {
    return QString::fromStdString(testsupport::PathUtf8(path));
}

// The value of a "<key>: <number> ..." line of /proc/<pid>/status.
std::optional<std::int64_t> StatusField(qint64 pid, const std::string& key) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line)) {
        // The match is anchored at column 0 and includes the colon, so "voluntary_ctxt_switches"
        // does not hit the "nonvoluntary_ctxt_switches" line.
        if (line.rfind(key + ":", 0) == 0) {
            std::istringstream fields(line.substr(key.size() + 1));
            std::int64_t value = 0;
            if (fields >> value) {
                return value;
            }
        }
    }
    return std::nullopt;
}

} // namespace

StationProgram::StationProgram(std::filesystem::path folder) : folder_(std::move(folder)) {}

StationProgram::~StationProgram() {
    Kill();
}

bool StationProgram::Start(const Setup& setup) {
    const std::filesystem::path exe = folder_ / "orvana_ruru";
    std::error_code ec;
    // Overwriting lets a folder be used for another Start; the error_code overload turns a failed
    // copy into false instead of an exception.
    std::filesystem::copy_file(setup.program, exe, std::filesystem::copy_options::overwrite_existing, ec);
    if (ec) {
        return false;
    }
    testsupport::StationSettings ini;
    ini.user = setup.user;
    ini.password = setup.password;
    ini.timingDir = setup.timingDir;
    ini.webBaseUrl = setup.webBaseUrl;
    ini.nat = setup.nat;
    ini.club = setup.club;
    if (!testsupport::WriteStationSettings(folder_ / "orvana_ruru.ini", ini)) {
        return false;
    }
    {
        // The inner scope closes the stream, so the options are flushed before the program is
        // launched to read them.
        std::ofstream options(folder_ / "options.json");
        // The station's outbox lives in its folder, so that a rehearsal
        // never delivers what an earlier one left.
        auto engineOptions = setup.engineOptions;
        if (!engineOptions.contains("outboxFile")) {
            engineOptions["outboxFile"] = text::Utf8(folder_ / "outbox.json");
        }
        options << engineOptions.dump();
        if (!options) {
            return false;
        }
    }
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
    process_.setProcessEnvironment(environment);
    process_.setWorkingDirectory(Q(folder_));
    process_.setStandardOutputFile(QProcess::nullDevice());
#ifndef _WIN32
    if (const std::uint64_t limit = setup.fileSizeLimit; limit > 0) {
        // In the child, before the program runs: a write past the limit then
        // fails with an error, as on a full disk, instead of ending the program.
        process_.setChildProcessModifier([limit] {
            // An ignored signal and a resource limit both survive exec, so what is set here still
            // holds in the program.
            std::signal(SIGXFSZ, SIG_IGN);
            rlimit bound{};
            bound.rlim_cur = static_cast<rlim_t>(limit);
            // With the hard limit lowered too, an unprivileged program cannot raise its own limit
            // again.
            bound.rlim_max = static_cast<rlim_t>(limit);
            ::setrlimit(RLIMIT_FSIZE, &bound);
        });
    } else {
        // process_ is reused by a later Start, which would otherwise inherit the limit of an
        // earlier one.
        process_.setChildProcessModifier({});
    }
#endif
    process_.start(Q(exe), {u"--engine-options"_s, Q(folder_ / "options.json")});
    // True means the process was launched within 10 s, not that it has finished starting up.
    return process_.waitForStarted(10000);
}

bool StationProgram::Running() const {
    return process_.state() == QProcess::Running;
}

qint64 StationProgram::Pid() const {
    return process_.processId();
}

QByteArray StationProgram::Errors() {
    // Reading drains the pipe's buffer, so the text is gathered in errors_ and repeated calls
    // return it from the beginning.
    errors_ += process_.readAllStandardError();
    return errors_;
}

void StationProgram::Kill() {
    if (Running()) {
        process_.kill();
        process_.waitForFinished(10000);
    }
}

std::optional<std::int64_t> ResidentKiB(qint64 pid) {
    return StatusField(pid, "VmRSS");
}

std::optional<std::int64_t> CpuMilliseconds(qint64 pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat;
    std::getline(in, stat);
    // The command name in parentheses may hold blanks: the fields follow its closing parenthesis.
    const auto close = stat.rfind(')');
    if (close == std::string::npos) {
        return std::nullopt;
    }
    // Skips ") " so that the first field read is number 3: in "42 (a b) S 1" the parenthesis is at
    // index 7 and reading begins at the S.
    std::istringstream fields(stat.substr(close + 2));
    std::string field;
    std::int64_t utime = 0;
    std::int64_t stime = 0;
    // Fields 3 to 13 come before utime (14) and stime (15).
    for (int i = 3; i <= 13 && fields >> field; ++i) {
    }
    // A line that ends early has already failed the stream in the loop, so this extraction fails
    // as well.
    if (!(fields >> utime >> stime)) {
        return std::nullopt;
    }
#ifdef _WIN32
    const long ticks = 100; // no /proc there: not reached
#else
    const long ticks = ::sysconf(_SC_CLK_TCK);
#endif
    // Multiplying first keeps fractions of a second: at 100 ticks per second, 150 + 30 ticks give
    // 1800 ms, where dividing first would give 1000.
    return (utime + stime) * 1000 / (ticks > 0 ? ticks : 100);
}

std::optional<std::int64_t> ContextSwitches(qint64 pid) {
    // Per thread: the engine works on a thread of its own.
    std::error_code ec;
    std::int64_t total = 0;
    // Tells a process with zero switches from one whose threads could not be read.
    bool any = false;
    for (const auto& task :
         std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
        const auto tid = std::stoll(task.path().filename().string());
        const auto voluntary = StatusField(tid, "voluntary_ctxt_switches");
        const auto involuntary = StatusField(tid, "nonvoluntary_ctxt_switches");
        // A thread may end between the listing and the reading; it is left out, so a later total
        // can be lower than an earlier one.
        if (voluntary && involuntary) {
            total += *voluntary + *involuntary;
            any = true;
        }
    }
    return any ? std::optional<std::int64_t>(total) : std::nullopt;
}

} // namespace simulator
