// The stand-in of the station in the hand-over tests. It runs with its
// library (standin.dll) loaded from its folder, writes
// "started-<program version>-<library version>.txt" there with its process
// id, and runs until a file "stop-<program version>" appears beside it (at most a minute, so
// that no test leaves it behind). Its version is its build's.
#include <windows.h>
#include <cstdio>
#include <string>

extern "C" __declspec(dllimport) int StandInVersion();
#if STANDIN_VERSION >= 2
extern "C" __declspec(dllimport) int StandInNewFeature();
#endif

namespace {

std::wstring OwnFolder() {
    std::wstring path(MAX_PATH, L'\0');
    const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    path.resize(n);
    return path.substr(0, path.find_last_of(L'\\'));
}

} // namespace

int main() {
#if STANDIN_VERSION >= 2
    if (StandInNewFeature() != 42) {
        return 3;
    }
#endif
    const std::wstring folder = OwnFolder();
    const std::wstring marker = folder + L"\\started-" + std::to_wstring(STANDIN_VERSION) + L"-" +
                                std::to_wstring(StandInVersion()) + L".txt";
    const std::wstring partial = marker + L".part";
    if (FILE* out = _wfopen(partial.c_str(), L"wb")) {
        std::fprintf(out, "%lu\n", GetCurrentProcessId());
        std::fclose(out);
        MoveFileExW(partial.c_str(), marker.c_str(), MOVEFILE_REPLACE_EXISTING);
    }
    const std::wstring stop = folder + L"\\stop-" + std::to_wstring(STANDIN_VERSION);
    for (int i = 0; i < 1200; ++i) {
        if (GetFileAttributesW(stop.c_str()) != INVALID_FILE_ATTRIBUTES) {
            break;
        }
        Sleep(50);
    }
    return 0;
}
