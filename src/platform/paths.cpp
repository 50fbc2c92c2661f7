#include "platform/paths.h"

#include <QCoreApplication>

#ifdef _WIN32
#include <windows.h>
#endif

namespace platform {

std::filesystem::path ExecutablePath() {
#ifdef _WIN32
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (n < buffer.size()) {
            buffer.resize(n);
            return std::filesystem::path(buffer);
        }
        buffer.resize(buffer.size() * 2);
    }
#else
    std::error_code ec;
    auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (!ec) {
        return self;
    }
    if (QCoreApplication::instance() != nullptr) {
        return std::filesystem::path(QCoreApplication::applicationFilePath().toStdString());
    }
    return {};
#endif
}

std::filesystem::path ExecutableDir() {
    return ExecutablePath().parent_path();
}

} // namespace platform
