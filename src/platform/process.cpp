#include "platform/process.h"

#include "text/utf8.h"

#include <cstdio>
#include <string>
#include <string_view>
#include <thread>

#ifdef _WIN32
#include <windows.h>
#include <shellapi.h>
#else
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace platform {

namespace {

using Clock = std::chrono::steady_clock;

#ifdef _WIN32
std::wstring Wide(const std::string& utf8) {
    return text::PathFromUtf8(utf8).wstring();
}

std::string SystemMessage(DWORD error) {
    return std::error_code(static_cast<int>(error), std::system_category()).message();
}

// One argument as the C runtime's command-line parser reads it back:
// quoted when it holds a blank or a quote (or is empty), a quote escaped
// with a backslash, backslashes doubled only before a quote.
void AppendQuoted(std::wstring& line, const std::wstring& argument) {
    if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
        line += argument;
        return;
    }
    line += L'"';
    std::size_t backslashes = 0;
    for (const wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        if (c == L'"') {
            line.append(backslashes * 2 + 1, L'\\');
        } else {
            line.append(backslashes, L'\\');
        }
        backslashes = 0;
        line += c;
    }
    line.append(backslashes * 2, L'\\');
    line += L'"';
}
#else
std::string SystemMessage(int error) {
    return std::generic_category().message(error);
}

// The state letter of /proc/<pid>/stat is "Z" for a zombie.
bool IsZombie(std::int64_t pid) {
    std::FILE* stat = std::fopen(("/proc/" + std::to_string(pid) + "/stat").c_str(), "r");
    if (stat == nullptr) {
        return false;
    }
    char line[512] = {};
    const std::size_t got = std::fread(line, 1, sizeof(line) - 1, stat);
    std::fclose(stat);
    // The command name in parentheses may hold anything: the state follows its last ") ".
    const std::string_view text(line, got);
    const auto close = text.rfind(") ");
    return close != std::string_view::npos && close + 2 < text.size() && text[close + 2] == 'Z';
}
#endif

} // namespace

std::int64_t CurrentProcessId() {
#ifdef _WIN32
    return static_cast<std::int64_t>(::GetCurrentProcessId());
#else
    return static_cast<std::int64_t>(::getpid());
#endif
}

bool WaitForProcessEnd(std::int64_t pid, std::chrono::milliseconds bound, std::chrono::milliseconds poll) {
    const Clock::time_point deadline = Clock::now() + bound;
#ifdef _WIN32
    HANDLE process = ::OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(pid));
    if (process != nullptr) {
        const DWORD waited = ::WaitForSingleObject(process, static_cast<DWORD>(bound.count()));
        ::CloseHandle(process);
        return waited == WAIT_OBJECT_0;
    }
    // No such process: it has ended. Any other refusal (another user's
    // process) means it is there: watch it until the bound.
    for (;;) {
        if (::GetLastError() == ERROR_INVALID_PARAMETER) {
            return true;
        }
        if (Clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(poll);
        process = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid));
        if (process != nullptr) {
            DWORD code = 0;
            const bool running = ::GetExitCodeProcess(process, &code) && code == STILL_ACTIVE;
            ::CloseHandle(process);
            if (!running) {
                return true;
            }
            ::SetLastError(ERROR_ACCESS_DENIED);
        }
    }
#else
    for (;;) {
        // EPERM: the process exists but belongs to someone else: still running.
        if (::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) {
            return true;
        }
        // A process that has ended stays a zombie until its parent collects
        // it; where the parent does not (a container's first process that
        // collects no orphans), it has ended all the same.
        if (IsZombie(pid)) {
            return true;
        }
        if (Clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(poll);
    }
#endif
}

orvana::Status StartDetached(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                             const std::filesystem::path& workingDir) {
#ifdef _WIN32
    std::wstring line;
    // By convention the program's own path is the first argument; the receiver skips it, as
    // ProgramArguments does.
    AppendQuoted(line, program.wstring());
    for (const std::string& argument : arguments) {
        line += L' ';
        AppendQuoted(line, Wide(argument));
    }
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION info{};
    const std::wstring folder = workingDir.wstring();
    // CreateProcessW may write into the command line, hence the mutable buffer. FALSE keeps this
    // process's handles from being inherited, and a null folder lets the child start in the
    // current one.
    if (!::CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, FALSE,
                          CREATE_UNICODE_ENVIRONMENT | CREATE_NEW_PROCESS_GROUP, nullptr,
                          folder.empty() ? nullptr : folder.c_str(), &startup, &info)) {
        return orvana::Status::Failure("cannot start " + text::Utf8(program) + ": " +
                                       SystemMessage(::GetLastError()));
    }
    ::CloseHandle(info.hThread);
    ::CloseHandle(info.hProcess);
    return orvana::Status::Success();
#else
    // Everything the child needs is made before the fork: after it, only
    // async-signal-safe calls (the caller may have threads).
    const std::string& path = program.native();
    const std::string& folder = workingDir.native();
    std::vector<std::string> owned{path};
    owned.insert(owned.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    argv.reserve(owned.size() + 1);
    // By reference, because argv must point into the strings of `owned`, which stay alive and
    // unchanged until the exec.
    for (std::string& argument : owned) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);

    // The grandchild reports a failed exec through the pipe; a successful
    // exec closes it (close-on-exec) without a word.
    int report[2] = {-1, -1};
    // O_CLOEXEC is set in the same call, so a program started meanwhile by another thread cannot
    // inherit the write end and hold the pipe open.
    if (::pipe2(report, O_CLOEXEC) != 0) {
        return orvana::Status::Failure("cannot start " + path + ": " + SystemMessage(errno));
    }
    const pid_t child = ::fork();
    if (child < 0) {
        // Saved first, since the two closes may change errno.
        const int error = errno;
        ::close(report[0]);
        ::close(report[1]);
        return orvana::Status::Failure("cannot start " + path + ": " + SystemMessage(error));
    }
    if (child == 0) {
        ::close(report[0]);
        ::setsid();
        // The second fork lets the child exit at once and be reaped below, while the grandchild
        // passes to the system's reaper and never becomes a zombie of this process. Since setsid
        // ran before, the grandchild is in a new session without being its leader.
        const pid_t grandchild = ::fork();
        if (grandchild != 0) {
            ::_exit(grandchild < 0 ? 1 : 0);
        }
        int error = 0;
        // A folder that cannot be entered stops the start; the program never runs in the wrong
        // place.
        if (!folder.empty() && ::chdir(folder.c_str()) != 0) {
            error = errno;
        } else {
            ::execv(path.c_str(), argv.data());
            error = errno;
        }
        // Reached only when chdir or execv failed, since a successful execv does not return.
        [[maybe_unused]] const auto written = ::write(report[1], &error, sizeof(error));
        ::_exit(127);
    }
    ::close(report[1]);
    int status = 0;
    // Waits for the short-lived child only, so this does not last as long as the started program.
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    int error = 0;
    ssize_t got = 0;
    do {
        // Blocks until the error number arrives or the last write end closes. This process had to
        // close its own write end first, or the end of the pipe would never come.
        got = ::read(report[0], &error, sizeof(error));
    } while (got < 0 && errno == EINTR);
    ::close(report[0]);
    // The child exits with 1 when the second fork failed; nobody was then left to write to the
    // pipe, so this is tested before `got`.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        return orvana::Status::Failure("cannot start " + path + ": fork failed");
    }
    // A whole int is the errno of the failed step; zero bytes mean that the exec closed the pipe
    // and the program is running.
    if (got == static_cast<ssize_t>(sizeof(error))) {
        return orvana::Status::Failure("cannot start " + path + ": " + SystemMessage(error));
    }
    return orvana::Status::Success();
#endif
}

std::vector<std::string> ProgramArguments([[maybe_unused]] int argc, [[maybe_unused]] char** argv) {
    std::vector<std::string> arguments;
#ifdef _WIN32
    int count = 0;
    wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    // A failed split gives an empty list, the same as a start without arguments.
    if (wide == nullptr) {
        return arguments;
    }
    for (int i = 1; i < count; ++i) {
        arguments.push_back(text::Utf8(std::filesystem::path(wide[i])));
    }
    ::LocalFree(static_cast<HLOCAL>(wide));
#else
    for (int i = 1; i < argc; ++i) {
        arguments.emplace_back(argv[i]);
    }
#endif
    return arguments;
}

void AttachParentConsole() {
#ifdef _WIN32
    // A stream that goes to a file or a pipe already (`orvana_ruru --check >
    // report.txt`) stays there; only the others are joined to the console.
    const auto redirected = [](DWORD stream) {
        const HANDLE handle = ::GetStdHandle(stream);
        return handle != nullptr && handle != INVALID_HANDLE_VALUE &&
               ::GetFileType(handle) != FILE_TYPE_UNKNOWN;
    };
    const bool errorRedirected = redirected(STD_ERROR_HANDLE);
    const bool outputRedirected = redirected(STD_OUTPUT_HANDLE);
    if ((errorRedirected && outputRedirected) || !::AttachConsole(ATTACH_PARENT_PROCESS)) {
        return;
    }
    FILE* stream = nullptr;
    if (!errorRedirected) {
        ::freopen_s(&stream, "CONOUT$", "w", stderr);
    }
    if (!outputRedirected) {
        ::freopen_s(&stream, "CONOUT$", "w", stdout);
    }
#endif
}

bool AllowToComeToFront([[maybe_unused]] std::int64_t pid) {
#ifdef _WIN32
    return ::AllowSetForegroundWindow(static_cast<DWORD>(pid)) != FALSE;
#else
    return true;
#endif
}

} // namespace platform
