#pragma once

// The small frame of test_windows: a table of named cases, each a function
// that returns nothing when the case holds and throws Failure with the reason
// when it does not.

#include <chrono>
#include <filesystem>
#include <functional>
#include <ostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace testsupport {

namespace fs = std::filesystem;

struct Failure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct Case {
    std::string name;
    std::function<void()> run;
};

// Registers the cases of one topic (one per tst_ file).
struct Register {
    explicit Register(std::vector<Case> cases);
};

// Throws Failure(`what`) unless `condition` holds.
void Check(bool condition, const std::string& what);
template <typename A, typename B>
void CheckEqual(const A& actual, const B& expected, const std::string& what) {
    if (!(actual == expected)) {
        if constexpr (requires(std::ostream & out) { out << actual << expected; }) {
            std::ostringstream told;
            told << what << " (" << actual << ", expected " << expected << ")";
            throw Failure(told.str());
        } else {
            throw Failure(what);
        }
    }
}

// The folder of the test program, and a new empty folder for one case below
// "C:\users\Jiří\Měření" (letters outside every ANSI code page but the Czech
// one, where the station's operators keep it).
fs::path ProgramDir();
fs::path CaseFolder(const std::string& name);

std::string ReadFile(const fs::path& file);
void WriteFile(const fs::path& file, const std::string& bytes);

// Waits until `condition` holds, at most `bound`.
bool WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds bound);

} // namespace testsupport
