/*
 * Asks the system for what tells a file from another one put at the same path: volume, index, size
 * and write time. One of three forms of LookUp is compiled, depending on the platform; each either
 * fills the stamp and returns true, or sets the reason and returns false, which ReadFileStamp
 * turns into a result. The units of the write time differ between the forms, so a stamp is for
 * comparing with others from the same platform, not for showing as a date.
 */
#include "timingdb/filestamp.h"

#include <system_error>

#if defined(_WIN32)
#include "text/utf8.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#elif defined(__unix__) || defined(__APPLE__)
#include <cerrno>
#include <sys/stat.h>
#else
#include "text/utf8.h"

#include <filesystem>
#endif

namespace timingdb::detail {

namespace {

// Shared by all forms of LookUp, so that a missing file reads the same on every platform instead
// of in the system's own words.
constexpr const char* kNoSuchFile = "no such file";

#if defined(_WIN32)

bool LookUp(const std::string& path, FileStamp& stamp, std::string& reason) {
    // Asking for the attributes only: the handle neither reads the file nor
    // keeps the timing software from replacing or deleting it.
    const HANDLE file = CreateFileW(text::PathFromUtf8(path).c_str(), FILE_READ_ATTRIBUTES,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        // The second code means that a folder on the way is missing, which for the caller is the
        // same as a missing file.
        reason = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND
                     ? kNoSuchFile
                     : std::system_category().message(static_cast<int>(error));
        return false;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    const BOOL read = GetFileInformationByHandle(file, &info);
    // Taken before CloseHandle, which may overwrite the last error. It has a meaning only when the
    // read failed.
    const DWORD error = GetLastError();
    CloseHandle(file);
    if (!read) {
        reason = std::system_category().message(static_cast<int>(error));
        return false;
    }
    const auto join = [](DWORD high, DWORD low) {
        // Widened before the shift, since a DWORD has only 32 bits: high 1 and low 2 give
        // 4294967298.
        return (static_cast<std::uint64_t>(high) << 32U) | static_cast<std::uint64_t>(low);
    };
    stamp.volume = info.dwVolumeSerialNumber;
    stamp.index = join(info.nFileIndexHigh, info.nFileIndexLow);
    stamp.size = join(info.nFileSizeHigh, info.nFileSizeLow);
    stamp.modified = static_cast<std::int64_t>(
        join(info.ftLastWriteTime.dwHighDateTime, info.ftLastWriteTime.dwLowDateTime));
    return true;
}

#elif defined(__unix__) || defined(__APPLE__)

bool LookUp(const std::string& path, FileStamp& stamp, std::string& reason) {
    struct stat status {};
    // stat follows symbolic links, so the stamp describes the file a link leads to, and a link
    // turned to another file gives another stamp.
    if (::stat(path.c_str(), &status) != 0) {
        const int error = errno;
        // ENOTDIR means that a part of the path taken for a folder is a file, so nothing can exist
        // below it.
        reason = error == ENOENT || error == ENOTDIR ? kNoSuchFile : std::generic_category().message(error);
        return false;
    }
#if defined(__APPLE__)
    const struct timespec& modified = status.st_mtimespec;
#else
    const struct timespec& modified = status.st_mtim;
#endif
    stamp.volume = static_cast<std::uint64_t>(status.st_dev);
    stamp.index = static_cast<std::uint64_t>(status.st_ino);
    stamp.size = static_cast<std::uint64_t>(status.st_size);
    // Seconds and the rest joined into nanoseconds: 2 s and 5 ns give 2000000005. Two writes
    // within the same second can thus still differ.
    stamp.modified = static_cast<std::int64_t>(modified.tv_sec) * 1'000'000'000 + modified.tv_nsec;
    return true;
}

#else

// No identity of a file here: a replacement shows only by its size or its
// write time.
bool LookUp(const std::string& path, FileStamp& stamp, std::string& reason) {
    const std::filesystem::path file = text::PathFromUtf8(path);
    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::status(file, error);
    // A missing file may come back as a status without an error, or as an error code, which is
    // handled further down.
    if (!error && !std::filesystem::exists(status)) {
        reason = kNoSuchFile;
        return false;
    }
    // Each step runs only when none before it failed, so the first error survives until the check
    // below and the stand-by values never reach a stamp.
    const std::uintmax_t size = error ? 0 : std::filesystem::file_size(file, error);
    const auto modified =
        error ? std::filesystem::file_time_type() : std::filesystem::last_write_time(file, error);
    if (error) {
        reason = error == std::errc::no_such_file_or_directory ? kNoSuchFile : error.message();
        return false;
    }
    // Volume and index are zero in every stamp made here, so they never make two stamps differ.
    stamp = FileStamp{0, 0, static_cast<std::uint64_t>(size),
                      static_cast<std::int64_t>(modified.time_since_epoch().count())};
    return true;
}

#endif

} // namespace

orvana::Result<FileStamp> ReadFileStamp(const std::string& path) {
    FileStamp stamp;
    std::string reason;
    if (!LookUp(path, stamp, reason)) {
        return orvana::Result<FileStamp>::Failure(std::move(reason));
    }
    return orvana::Result<FileStamp>::Success(stamp);
}

} // namespace timingdb::detail
