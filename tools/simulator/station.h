#pragma once

// The real station program, started for rehearsals, end-to-end tests and
// benchmarks: copied into a folder of its own with its settings file beside
// it (the program reads the settings file next to its executable), started
// on Qt's offscreen platform with `--engine-options` for shortened timers and
// the feed port. The protected password is written for the current user's
// key, so the program must see the same XDG_CONFIG_HOME as the caller (it
// inherits the caller's environment).

#include <QByteArray>
#include <QProcess>
#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace simulator {

class StationProgram {
public:
    struct Setup {
        std::filesystem::path program;   // the built orvana_ruru
        std::filesystem::path timingDir; // [Chronyx] Dir
        std::string webBaseUrl;          // [WEB] URL, without the final "/"
        std::string user = "123";
        std::string password = "heslo";
        bool nat = false;
        bool club = false;
        nlohmann::json engineOptions = nlohmann::json::object(); // members named as in EngineOptions
        // > 0: no file the program writes may grow past this many bytes, as
        // on a full disk, and such a write fails instead of ending the
        // program (POSIX; ignored elsewhere). Tests may lower the limit of the
        // running program (prlimit) to fill its disk at a moment of their choice.
        std::uint64_t fileSizeLimit = 0;
    };

    // `folder` must exist; the program, its settings file and its options go there.
    explicit StationProgram(std::filesystem::path folder);
    ~StationProgram();
    StationProgram(const StationProgram&) = delete;
    StationProgram& operator=(const StationProgram&) = delete;

    // Copies the program, writes its files and starts it. False when any of it fails.
    bool Start(const Setup& setup);
    bool Running() const;
    qint64 Pid() const;
    // Everything the program wrote to standard error so far.
    QByteArray Errors();
    // Ends the program at once (SIGKILL) and waits for it: the callers are done
    // with it, nothing it still has to publish matters. The program itself
    // closes in order on SIGTERM or SIGINT; Process().terminate() asks for that.
    void Kill();

    QProcess& Process() { return process_; }

private:
    std::filesystem::path folder_;
    QProcess process_;
    QByteArray errors_;
};

// Figures of a running process from /proc (Linux); empty when unreadable.
std::optional<std::int64_t> ResidentKiB(qint64 pid);     // VmRSS
std::optional<std::int64_t> CpuMilliseconds(qint64 pid); // utime + stime
std::optional<std::int64_t> ContextSwitches(qint64 pid); // all threads, voluntary + involuntary

} // namespace simulator
