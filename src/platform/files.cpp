/*
 * Renames, copies and deletes single files through direct system calls and returns the outcome as
 * a std::error_code, which is empty on success. Each function has a Windows and a POSIX branch.
 * LastError turns the thread's most recent failure into a code, so it has to run before another
 * system call can overwrite that value.
 */
#include "platform/files.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace platform {

namespace {

#ifdef _WIN32
std::error_code LastError() {
    return {static_cast<int>(::GetLastError()), std::system_category()};
}
#else
std::error_code LastError() {
    return {errno, std::generic_category()};
}
#endif

} // namespace

std::error_code RenameFile(const fs::path& from, const fs::path& to, bool replace) {
#ifdef _WIN32
    const DWORD flags = MOVEFILE_WRITE_THROUGH | (replace ? MOVEFILE_REPLACE_EXISTING : 0);
    return ::MoveFileExW(from.c_str(), to.c_str(), flags) ? std::error_code() : LastError();
#else
    if (replace) {
        return ::rename(from.c_str(), to.c_str()) == 0 ? std::error_code() : LastError();
    }
    // A hard link appears only where nothing stands; then the old name goes.
    if (::link(from.c_str(), to.c_str()) != 0) {
        return LastError();
    }
    return ::unlink(from.c_str()) == 0 ? std::error_code() : LastError();
#endif
}

std::error_code CopyToNewFile(const fs::path& from, const fs::path& to) {
#ifdef _WIN32
    if (!::CopyFileW(from.c_str(), to.c_str(), TRUE)) {
        return LastError();
    }
    // FlushFileBuffers needs a handle with write access, so the finished copy is opened once more.
    HANDLE file =
        ::CreateFileW(to.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return LastError();
    }
    const bool flushed = ::FlushFileBuffers(file) != 0;
    // Read before CloseHandle, which may set an error of its own.
    const std::error_code error = flushed ? std::error_code() : LastError();
    ::CloseHandle(file);
    return error;
#else
    std::error_code ec;
    fs::copy_file(from, to, fs::copy_options::none, ec);
    if (ec) {
        return ec;
    }
    const int fd = ::open(to.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) {
        return LastError();
    }
    // EINVAL means that this kind of file cannot be synced; the copy is complete, so that counts
    // as success.
    const bool synced = ::fsync(fd) == 0 || errno == EINVAL;
    const std::error_code error = synced ? std::error_code() : LastError();
    ::close(fd);
    return error;
#endif
}

std::error_code RemoveFile(const fs::path& file) {
#ifdef _WIN32
    if (::DeleteFileW(file.c_str()) || ::GetLastError() == ERROR_FILE_NOT_FOUND) {
        return {};
    }
    return LastError();
#else
    // ENOENT counts as success, so deleting twice gives the same result as deleting once.
    if (::unlink(file.c_str()) == 0 || errno == ENOENT) {
        return {};
    }
    return LastError();
#endif
}

} // namespace platform
