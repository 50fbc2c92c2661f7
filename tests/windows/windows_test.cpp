#include "windows_test.h"

#include "platform/paths.h"
#include "platform/process.h"
#include "text/utf8.h"

#include <windows.h>
#include <cstdio>
#include <exception>
#include <fstream>
#include <iterator>
#include <thread>

namespace testsupport {

namespace {

// Built on first use, since Register constructors in other files may run before this file's own
// statics are initialised.
std::vector<Case>& Cases() {
    static std::vector<Case> cases;
    return cases;
}

} // namespace

Register::Register(std::vector<Case> cases) {
    for (Case& c : cases) {
        Cases().push_back(std::move(c));
    }
}

void Check(bool condition, const std::string& what) {
    if (!condition) {
        throw Failure(what);
    }
}

fs::path ProgramDir() {
    return platform::ExecutableDir();
}

fs::path CaseFolder(const std::string& name) {
    // One folder per run: a stand-in of an earlier, failed run may still hold its files.
    const fs::path root = text::PathFromUtf8("C:\\users\\Jiří\\Měření");
    const fs::path folder = root / std::to_string(GetCurrentProcessId()) / text::PathFromUtf8(name);
    fs::create_directories(folder);
    return folder;
}

std::string ReadFile(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteFile(const fs::path& file, const std::string& bytes) {
    fs::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << bytes;
    Check(static_cast<bool>(out), "cannot write " + text::Utf8(file));
}

bool WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds bound) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    // The condition is tried before the clock, so it runs at least once even with a bound of 0 ms.
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

int RunProbe(const std::vector<std::string>& arguments);
int RunStandIn(const std::vector<std::string>& arguments);

} // namespace testsupport

int main(int argc, char* argv[]) {
    using namespace testsupport;
    const std::vector<std::string> arguments = platform::ProgramArguments(argc, argv);
    if (!arguments.empty() && arguments.front() == "--probe") {
        return RunProbe(arguments);
    }
    if (!arguments.empty() && arguments.front() == "--standin") {
        return RunStandIn(arguments);
    }
    std::error_code ec;
    fs::remove_all(text::PathFromUtf8("C:\\users\\Jiří\\Měření"), ec); // what earlier runs left
    int passed = 0;
    int failed = 0;
    for (const Case& c : Cases()) {
        if (arguments.size() == 1 && c.name.find(arguments.front()) == std::string::npos) {
            continue;
        }
        try {
            c.run();
            ++passed;
            std::printf("PASS   %s\n", c.name.c_str());
        } catch (const std::exception& e) {
            ++failed;
            std::printf("FAIL!  %s: %s\n", c.name.c_str(), e.what());
        }
        std::fflush(stdout);
    }
    std::printf("%d passed, %d failed\n", passed, failed);
    return failed == 0 && passed > 0 ? 0 : 1;
}
