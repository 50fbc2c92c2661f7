#pragma once

// A limit on the size of the files this process writes, while the object
// lives: a write past it fails as one on a full disk does, with no file system
// to fill. The signal the limit raises is ignored meanwhile, so the write
// reports its error instead. POSIX only: elsewhere active() is false and the
// test skips.

#include <cstdint>

#ifndef _WIN32
#include <csignal>
#include <sys/resource.h>
#endif

namespace testsupport {

#ifdef _WIN32
class FileSizeLimit {
public:
    explicit FileSizeLimit(std::uint64_t /*bytes*/) {}
    bool active() const { return false; }
};
#else
class FileSizeLimit {
public:
    explicit FileSizeLimit(std::uint64_t bytes) {
        previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        active_ = ::getrlimit(RLIMIT_FSIZE, &previous_) == 0;
        rlimit limited = previous_;
        limited.rlim_cur = static_cast<rlim_t>(bytes);
        active_ = active_ && ::setrlimit(RLIMIT_FSIZE, &limited) == 0;
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;
    ~FileSizeLimit() {
        if (active_) {
            ::setrlimit(RLIMIT_FSIZE, &previous_);
        }
        std::signal(SIGXFSZ, previousHandler_);
    }
    bool active() const { return active_; }

private:
    rlimit previous_{};
    void (*previousHandler_)(int) = SIG_DFL;
    bool active_ = false;
};
#endif

} // namespace testsupport
