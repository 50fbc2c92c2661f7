/*
 * Gives the program's four-part version, on Windows from the version resource of the running file,
 * elsewhere from the numbers compiled in. Each Windows step that reports failure falls back to the
 * compiled-in numbers, so the caller always gets a version.
 */
#include "platform/version.h"

#ifdef _WIN32
#include <windows.h>
#include <vector>
#endif

namespace platform {

std::array<std::uint16_t, 4> ProgramFileVersion() {
    constexpr std::array<std::uint16_t, 4> kCompiledIn{ORVANA_VERSION_MAJOR, ORVANA_VERSION_MINOR,
                                                       ORVANA_VERSION_PATCH, ORVANA_VERSION_TWEAK};
#ifdef _WIN32
    wchar_t path[MAX_PATH];
    if (GetModuleFileNameW(nullptr, path, MAX_PATH) == 0) {
        return kCompiledIn;
    }
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(path, &ignored);
    if (size == 0) {
        return kCompiledIn;
    }
    std::vector<unsigned char> data(size);
    if (!GetFileVersionInfoW(path, 0, size, data.data())) {
        return kCompiledIn;
    }
    VS_FIXEDFILEINFO* info = nullptr;
    UINT len = 0;
    // `info` points into `data`, so the buffer must outlive its use.
    if (!VerQueryValueW(data.data(), L"\\", reinterpret_cast<void**>(&info), &len) || info == nullptr) {
        return kCompiledIn;
    }
    // Each DWORD packs two parts, high word first: 0x00020005 gives 2 and 5.
    return {HIWORD(info->dwFileVersionMS), LOWORD(info->dwFileVersionMS), HIWORD(info->dwFileVersionLS),
            LOWORD(info->dwFileVersionLS)};
#else
    return kCompiledIn;
#endif
}

} // namespace platform
