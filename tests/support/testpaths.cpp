#include "testpaths.h"

#include <cstdlib>
#include <stdexcept>

namespace testsupport {

namespace {
std::filesystem::path FromEnvironment(const char* name) {
    const char* value = std::getenv(name); // NOLINT(concurrency-mt-unsafe): read once at test start
    if (value == nullptr || *value == '\0') {
        throw std::runtime_error(std::string(name) + " is not set; run the tests through ctest");
    }
    return std::filesystem::path(value);
}
} // namespace

std::filesystem::path SourceDir() {
    return FromEnvironment("ORVANA_TEST_SOURCE_DIR");
}

std::filesystem::path BinaryDir() {
    return FromEnvironment("ORVANA_TEST_BINARY_DIR");
}

} // namespace testsupport
