#include "supervisor/supervisor.h"

#include "platform/process.h"
#include "supervisor/runrecord.h"
#include "text/fields.h"
#include "text/utf8.h"

#include <algorithm>
#include <cstdio>
#include <thread>

namespace supervisor {

namespace {

std::int64_t SteadyMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void Sleep(std::int64_t ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(std::max<std::int64_t>(ms, 0)));
}

std::optional<std::int64_t> Number(const std::string& text, std::int64_t least) {
    const auto value = text::ParseDecimal(text);
    if (!value || *value < least) {
        return std::nullopt;
    }
    return static_cast<std::int64_t>(*value);
}

// What became of a station this supervisor started.
struct Started {
    std::int64_t pid = 0;       // it runs with this process id (it wrote its record)
    bool endedNormally = false; // it ran and ended normally before it was seen running
};

// The record as it stands. A record that is there but cannot be read just
// now (Windows may refuse a read while the station puts its new record in
// place, or the disk is slow under load) is read again for a moment: only a
// record that is gone, which is how a normal end leaves it, or one that
// stays unreadable is taken as such. Mistaking a moment's refusal for a
// normal end would leave a crashed station down.
std::optional<RunRecord> ReadSettled(const Setup& setup) {
    constexpr int kAttempts = 40;
    for (int attempt = 1;; ++attempt) {
        auto record = ReadRunRecord(setup.record);
        std::error_code error;
        if (record || !std::filesystem::exists(setup.record, error) || attempt >= kAttempts) {
            return record;
        }
        Sleep(setup.times.pollMs);
    }
}

// The station writes its record as it starts: its new process id, once it is there.
Started WaitForStart(const Setup& setup, std::int64_t oldPid) {
    const std::int64_t deadline = SteadyMs() + setup.times.startBoundMs;
    while (SteadyMs() < deadline) {
        const auto record = ReadSettled(setup);
        if (record && record->state == RunState::Running && record->pid != oldPid) {
            return {record->pid, false};
        }
        if (!record || record->state == RunState::Ended) {
            return {0, true};
        }
        Sleep(setup.times.pollMs);
    }
    return {};
}

} // namespace

std::string ProgramFileName() {
#ifdef _WIN32
    return "orvana_supervisor.exe";
#else
    return "orvana_supervisor";
#endif
}

std::vector<std::string> FormatArguments(const Setup& setup) {
    std::vector<std::string> arguments{"--record",    text::Utf8(setup.record),
                                       "--pid",       std::to_string(setup.pid),
                                       "--dir",       text::Utf8(setup.workingDir),
                                       "--window-ms", std::to_string(setup.times.windowMs),
                                       "--restarts",  std::to_string(setup.times.restarts),
                                       "--delay-ms",  std::to_string(setup.times.delayMs),
                                       "--",          text::Utf8(setup.program)};
    arguments.insert(arguments.end(), setup.arguments.begin(), setup.arguments.end());
    return arguments;
}

std::optional<Setup> ParseArguments(const std::vector<std::string>& arguments) {
    Setup setup;
    std::size_t i = 0;
    for (; i < arguments.size() && arguments[i] != "--"; i += 2) {
        if (i + 1 >= arguments.size()) {
            return std::nullopt;
        }
        const std::string& name = arguments[i];
        const std::string& value = arguments[i + 1];
        std::optional<std::int64_t> number;
        if (name == "--record") {
            setup.record = text::PathFromUtf8(value);
        } else if (name == "--dir") {
            setup.workingDir = text::PathFromUtf8(value);
        } else if (name == "--pid" && (number = Number(value, 1))) {
            setup.pid = *number;
        } else if (name == "--window-ms" && (number = Number(value, 0))) {
            setup.times.windowMs = *number;
        } else if (name == "--restarts" && (number = Number(value, 0))) {
            setup.times.restarts = static_cast<int>(std::min<std::int64_t>(*number, 1000));
        } else if (name == "--delay-ms" && (number = Number(value, 0))) {
            setup.times.delayMs = *number;
        } else {
            return std::nullopt;
        }
    }
    if (i + 1 >= arguments.size() || setup.record.empty() || setup.pid == 0) {
        return std::nullopt;
    }
    setup.program = text::PathFromUtf8(arguments[i + 1]);
    for (std::size_t a = i + 2; a < arguments.size(); ++a) {
        if (arguments[a] != kSupervisedArgument) {
            setup.arguments.push_back(arguments[a]);
        }
    }
    return setup;
}

bool MayRestart(std::vector<std::int64_t>& restarts, std::int64_t nowMs, const Times& times) {
    std::erase_if(restarts, [&](std::int64_t at) { return nowMs - at >= times.windowMs; });
    if (static_cast<int>(restarts.size()) >= times.restarts) {
        return false;
    }
    restarts.push_back(nowMs);
    return true;
}

int Supervise(const Setup& setup) {
    std::vector<std::int64_t> restarts;
    std::int64_t pid = setup.pid;
    for (;;) {
        while (!platform::WaitForProcessEnd(pid, std::chrono::hours(1),
                                            std::chrono::milliseconds(setup.times.pollMs))) {
        }
        const auto record = ReadSettled(setup);
        if (!record || record->state != RunState::Running || record->pid != pid) {
            return 0; // a normal end, or the record is another station's now
        }
        RunRecord ended = *record;
        ended.endedMs = NowMs();
        const bool again = MayRestart(restarts, SteadyMs(), setup.times);
        ended.ends = static_cast<int>(restarts.size()) + (again ? 0 : 1);
        ended.state = again ? RunState::Restarting : RunState::GaveUp;
        if (const auto written = WriteRunRecord(setup.record, ended); !written) {
            std::fprintf(stderr, "orvana_supervisor: %s\n", written.reason.c_str());
        }
        if (!again) {
            std::fprintf(stderr,
                         "orvana_supervisor: the station ended abnormally %d times within %lld s; "
                         "it is not started again\n",
                         ended.ends, static_cast<long long>(setup.times.windowMs / 1000));
            return 1;
        }
        Sleep(setup.times.delayMs);
        std::vector<std::string> arguments = setup.arguments;
        arguments.emplace_back(kSupervisedArgument);
        const orvana::Status started = platform::StartDetached(setup.program, arguments, setup.workingDir);
        const Started next = started ? WaitForStart(setup, pid) : Started{};
        if (next.endedNormally) {
            return 0;
        }
        if (next.pid == 0) {
            std::fprintf(stderr, "orvana_supervisor: the station did not start again%s%s\n",
                         started ? "" : ": ", started.reason.c_str());
            if (const auto now = ReadRunRecord(setup.record); now && now->state == RunState::Restarting) {
                ended.state = RunState::GaveUp;
                if (const auto written = WriteRunRecord(setup.record, ended); !written) {
                    std::fprintf(stderr, "orvana_supervisor: %s\n", written.reason.c_str());
                }
            }
            return 1;
        }
        pid = next.pid;
    }
}

} // namespace supervisor
