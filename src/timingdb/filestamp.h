#pragma once

// What a database file looks like from outside: which file the name leads to,
// its size and the time of its last write. A file that many programs save by
// writing a new file and renaming it over the old one keeps its name but not
// its identity; one copied over in place keeps its identity but changes size or
// write time. Either way a connection opened on the old file would go on
// reading what is no longer there, so a stamp that differs from the one taken
// at the open means the file has to be opened again.

#include "text/result.h"

#include <cstdint>
#include <string>

namespace timingdb::detail {

struct FileStamp {
    std::uint64_t volume = 0; // device (POSIX), volume serial number (Windows)
    std::uint64_t index = 0;  // inode (POSIX), file index (Windows)
    std::uint64_t size = 0;
    std::int64_t modified = 0; // last write, in the platform's own units

    friend bool operator==(const FileStamp&, const FileStamp&) = default;
};

// Looks up the file at `path` (UTF-8) without reading it. Fails when there is
// no such file or it cannot be looked at, saying why ("no such file", or the
// system's words).
orvana::Result<FileStamp> ReadFileStamp(const std::string& path);

} // namespace timingdb::detail
