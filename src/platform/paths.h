#pragma once

#include <filesystem>

namespace platform {

// The running program's own file, resolved from the operating system, never
// from the working directory or argv[0].
std::filesystem::path ExecutablePath();

// The folder that holds the running program.
std::filesystem::path ExecutableDir();

} // namespace platform
