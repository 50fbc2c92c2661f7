#include "platform/crashdump.h"

#include "text/utf8.h"

#include <algorithm>
#include <cstdlib>
#include <string>
#include <system_error>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#include <cwchar>
#include <dbghelp.h>
#endif

namespace platform {

namespace {

#ifdef _WIN32
// Made once at the start: the handler runs in a crashed process and must not
// need the heap.
wchar_t dumpStem[MAX_PATH] = {};

LONG WINAPI WriteDump(EXCEPTION_POINTERS* exception) {
    SYSTEMTIME now{};
    ::GetLocalTime(&now);
    wchar_t file[MAX_PATH + 64] = {};
    std::swprintf(file, sizeof(file) / sizeof(file[0]), L"%ls-%04u%02u%02u-%02u%02u%02u-%lu.dmp", dumpStem,
                  now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute, now.wSecond,
                  ::GetCurrentProcessId());
    const HANDLE out =
        ::CreateFileW(file, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (out != INVALID_HANDLE_VALUE) {
        MINIDUMP_EXCEPTION_INFORMATION where{};
        where.ThreadId = ::GetCurrentThreadId();
        where.ExceptionPointers = exception;
        where.ClientPointers = FALSE;
        // The threads' stacks and what they point at: enough to read where and why, a few megabytes.
        const auto kind = static_cast<MINIDUMP_TYPE>(MiniDumpWithIndirectlyReferencedMemory |
                                                     MiniDumpWithThreadInfo | MiniDumpWithUnloadedModules);
        ::MiniDumpWriteDump(::GetCurrentProcess(), ::GetCurrentProcessId(), out, kind, &where, nullptr,
                            nullptr);
        ::CloseHandle(out);
    }
    // The process ends now, with the exception's code: no error dialog that
    // would wait for a person, and no unwinding that would run the
    // destructors of a program in an unknown state (and keep the supervisor
    // waiting while they hang).
    ::TerminateProcess(::GetCurrentProcess(), exception->ExceptionRecord->ExceptionCode);
    return EXCEPTION_EXECUTE_HANDLER;
}
#endif

} // namespace

void InstallCrashDumps([[maybe_unused]] const std::filesystem::path& folder,
                       [[maybe_unused]] std::string_view prefix) {
#ifdef _WIN32
    const std::wstring stem = (folder / text::PathFromUtf8(prefix)).wstring();
    if (stem.size() + 1 > MAX_PATH) {
        return;
    }
    std::wcsncpy(dumpStem, stem.c_str(), MAX_PATH - 1);
    ::SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
    ::SetUnhandledExceptionFilter(WriteDump);
#endif
}

void PruneCrashDumps(const std::filesystem::path& folder, std::string_view prefix, std::size_t keep) {
    namespace fs = std::filesystem;
    const std::string start = std::string(prefix) + "-";
    std::vector<fs::path> dumps;
    std::error_code ec;
    for (auto it = fs::directory_iterator(folder, ec); !ec && it != fs::directory_iterator();
         it.increment(ec)) {
        const std::string name = text::Utf8(it->path().filename());
        if (name.starts_with(start) && name.ends_with(".dmp") && it->is_regular_file(ec)) {
            dumps.push_back(it->path());
        }
    }
    if (dumps.size() <= keep) {
        return;
    }
    // The names carry the time, year first: the newest sort last.
    std::ranges::sort(dumps);
    for (std::size_t i = 0; i + keep < dumps.size(); ++i) {
        fs::remove(dumps[i], ec);
    }
}

void CrashForTest() {
#ifdef _WIN32
    ::RaiseException(EXCEPTION_ACCESS_VIOLATION, EXCEPTION_NONCONTINUABLE, 0, nullptr);
#endif
    std::abort();
}

} // namespace platform
