#pragma once

#include <filesystem>

namespace testsupport {

// The source tree, for test data that ships with the project.
std::filesystem::path SourceDir();

// The build tree, for the programs the tests start (bin/orvana_ruru, tools).
std::filesystem::path BinaryDir();

} // namespace testsupport
