#pragma once

#include "text/result.h"

#include <filesystem>

// The file steps of the self-update, with the platform's own calls: on
// Windows MoveFileExW and CopyFileW, which can move a program or library
// that is loaded out of the way (a rename), and report a file held by another
// program as a sharing violation instead of failing half-way. A failure
// carries the system's words for it.
namespace platform {

// Renames `from` to `to` in the same folder tree. With `replace`, an existing
// `to` is replaced in one step; without it, an existing `to` is an error.
orvana::Status RenameFile(const std::filesystem::path& from, const std::filesystem::path& to, bool replace);

// Copies the file `from` to the new file `to` (an existing `to` is an error),
// keeping its permissions, and flushes it to the disk.
orvana::Status CopyToNewFile(const std::filesystem::path& from, const std::filesystem::path& to);

// Deletes the file (not a folder). A file that is already gone is no error.
orvana::Status RemoveFile(const std::filesystem::path& file);

} // namespace platform
