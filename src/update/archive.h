#pragma once

#include "text/operatortext.h"
#include "text/result.h"
#include "update/names.h"

#include <cstdint>
#include <filesystem>
#include <string>

// Unpacking of the update archive into "Temp".
//
// The whole archive is checked before anything is written, and refused as a
// whole when any entry could land outside the target folder or is not what an
// update holds:
//   - names: "/" and "\" both separate; refused are an empty name, an
//     absolute, drive ("C:") or UNC path, an empty, "." or ".." component,
//     control characters and the characters Windows does not allow in names
//     (< > : " | ? *), a component ending in "." or a blank, and the Windows
//     device names (CON, NUL, COM1 ...);
//   - two entries whose names are equal when letter case is ignored (a file
//     twice, or a file where another entry needs a folder), since on Windows
//     they would write over each other;
//   - entries that are symbolic links or other special files (Unix mode in
//     the external attributes), encrypted entries, unknown compression;
//   - more entries than `maxEntries`, or declared sizes that add up to more
//     than `maxTotalBytes`;
//   - an entry that decompresses to more or fewer bytes than it declares,
//     or fails its checksum (every entry is decompressed once, without
//     writing, before the archive is accepted);
//   - top-level names the self-update itself uses ("Temp", "Update.zip",
//     "Update" and "NewVersion" with the platform's suffix): unpacked, they
//     would be copied over the update's own files during the hand-over;
//   - an archive without the station's executable at its top level.
// The executable is made executable on POSIX; other files keep the execute
// bit only when the archive gives one; nothing gets set-id bits or write
// access for others.
namespace update {

struct UnpackLimits {
    std::uint64_t maxTotalBytes = 512ULL * 1024 * 1024;
    std::uint64_t maxEntries = 10'000;
};

// Unpacked, or why the archive is refused (Czech, for the operator).
using UnpackResult = orvana::Result<orvana::Done, orvana::OperatorText>;

// Unpacks `archive` into `targetDir`. When the archive is accepted, an
// existing `targetDir` is first removed (left-overs of an earlier attempt
// must not be installed with this one), then created anew with the
// archive's folders and files. When it is refused, nothing is written and
// `targetDir` is left as it was. A write that fails after the checks removes
// `targetDir` again.
UnpackResult UnpackUpdate(const std::filesystem::path& archive, const std::filesystem::path& targetDir,
                          const UnpackLimits& limits = {});

} // namespace update
