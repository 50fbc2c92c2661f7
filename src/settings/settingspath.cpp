// The settings file's name, apart from the file's handling so that it builds
// without Qt (and is tested with the Windows build under Wine).
#include "platform/paths.h"
#include "settings/settings.h"

namespace settings {

std::filesystem::path SettingsFilePath() {
    std::filesystem::path path = platform::ExecutablePath();
    if (!path.empty()) {
        path.replace_extension(".ini");
    }
    return path;
}

} // namespace settings
