/*
 * Renames, copies and deletes single files, with a Windows and a POSIX branch chosen at compile
 * time. The functions share no state. Most failures get their text from LastError, which reads the
 * thread's last error code and so must run before another system call can change it.
 */
#include "platform/files.h"

#include <system_error>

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

using orvana::Status;

// The system's words for the error of the call that just failed.
#ifdef _WIN32
Status LastError() {
    return Status::Failure(
        std::error_code(static_cast<int>(::GetLastError()), std::system_category()).message());
}
#else
Status LastError() {
    return Status::Failure(std::generic_category().message(errno));
}
#endif

} // namespace

Status RenameFile(const fs::path& from, const fs::path& to, bool replace) {
#ifdef _WIN32
    // Without MOVEFILE_COPY_ALLOWED a move to another volume fails instead of turning into a copy
    // and a delete.
    const DWORD flags = MOVEFILE_WRITE_THROUGH | (replace ? MOVEFILE_REPLACE_EXISTING : 0);
    return ::MoveFileExW(from.c_str(), to.c_str(), flags) ? Status::Success() : LastError();
#else
    if (replace) {
        return ::rename(from.c_str(), to.c_str()) == 0 ? Status::Success() : LastError();
    }
    // A hard link appears only where nothing stands; then the old name goes.
    if (::link(from.c_str(), to.c_str()) != 0) {
        return LastError();
    }
    // If the old name cannot be removed, both names lead to the same file and the result is a
    // failure.
    return ::unlink(from.c_str()) == 0 ? Status::Success() : LastError();
#endif
}

Status CopyToNewFile(const fs::path& from, const fs::path& to) {
#ifdef _WIN32
    if (!::CopyFileW(from.c_str(), to.c_str(), TRUE)) {
        return LastError();
    }
    // FlushFileBuffers needs a handle with write access, so the finished copy is opened again.
    HANDLE file =
        ::CreateFileW(to.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return LastError();
    }
    const bool flushed = ::FlushFileBuffers(file) != 0;
    // The error is read before CloseHandle, which could overwrite it.
    Status status = flushed ? Status::Success() : LastError();
    ::CloseHandle(file);
    return status;
#else
    std::error_code ec;
    fs::copy_file(from, to, fs::copy_options::none, ec);
    if (ec) {
        return Status::Failure(ec.message());
    }
    const int fd = ::open(to.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) {
        return LastError();
    }
    // EINVAL means that this file cannot be synced at all, so the copy still counts as done.
    const bool synced = ::fsync(fd) == 0 || errno == EINVAL;
    Status status = synced ? Status::Success() : LastError();
    ::close(fd);
    return status;
#endif
}

Status RemoveFile(const fs::path& file) {
#ifdef _WIN32
    if (::DeleteFileW(file.c_str()) || ::GetLastError() == ERROR_FILE_NOT_FOUND) {
        return Status::Success();
    }
    return LastError();
#else
    // ENOENT also covers a missing parent folder.
    if (::unlink(file.c_str()) == 0 || errno == ENOENT) {
        return Status::Success();
    }
    return LastError();
#endif
}

} // namespace platform
