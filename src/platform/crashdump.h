#pragma once

#include <cstddef>
#include <filesystem>
#include <string_view>

// What the station leaves for whoever reads a crash afterwards. On Windows an
// unhandled exception (an access violation, a stack overflow, a runtime's
// abort) writes a minidump into the log folder,
// "<prefix>-<yyyyMMdd-HHmmss>-<process id>.dmp", read with the symbols
// archive of the release (docs/windows.md, "The supervisor and crash dumps").
// Elsewhere the system's core dumps serve, and nothing is installed.
namespace platform {

// Installs the handler for the rest of the run; `folder` must exist.
void InstallCrashDumps(const std::filesystem::path& folder, std::string_view prefix);

// Keeps the `keep` newest dumps "<prefix>-*.dmp" in `folder` (by the time in
// their names) and removes the older ones.
void PruneCrashDumps(const std::filesystem::path& folder, std::string_view prefix, std::size_t keep);

// Ends this process as a crash would (tests of the crash handling): an
// access violation raised on Windows, an abort elsewhere.
[[noreturn]] void CrashForTest();

} // namespace platform
