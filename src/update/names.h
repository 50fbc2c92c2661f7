#pragma once

#include <filesystem>
#include <string>
#include <string_view>

// The files and folders of the self-update, all beside the executable. Their
// names are the platform's: with ".exe" on Windows, without it elsewhere.
namespace update {

#ifdef _WIN32
inline constexpr std::string_view kExecutableSuffix = ".exe";
#else
inline constexpr std::string_view kExecutableSuffix;
#endif

// The station's executable as the update archive holds it.
inline std::string ExecutableFileName() {
    return "orvana_ruru" + std::string(kExecutableSuffix);
}
// The temporary copy of the new executable that performs the hand-over.
inline std::string UpdaterFileName() {
    return "Update" + std::string(kExecutableSuffix);
}
// The second copy, which takes the old executable's name.
inline std::string NewVersionFileName() {
    return "NewVersion" + std::string(kExecutableSuffix);
}
inline constexpr std::string_view kArchiveFileName = "Update.zip";
inline constexpr std::string_view kTempFolderName = "Temp";

inline std::filesystem::path ArchivePath(const std::filesystem::path& exeDir) {
    return exeDir / kArchiveFileName;
}
inline std::filesystem::path TempPath(const std::filesystem::path& exeDir) {
    return exeDir / kTempFolderName;
}
inline std::filesystem::path UpdaterPath(const std::filesystem::path& exeDir) {
    return exeDir / UpdaterFileName();
}
inline std::filesystem::path NewVersionPath(const std::filesystem::path& exeDir) {
    return exeDir / NewVersionFileName();
}

} // namespace update
