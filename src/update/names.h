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
// The hand-over program as the station folder and the update archive hold
// it: small, without Qt, linked statically where the toolchain allows.
inline std::string HandOverProgramFileName() {
    return "orvana_update" + std::string(kExecutableSuffix);
}
// The copy of the hand-over program that runs from "Temp" and replaces the
// station's files.
inline std::string UpdaterFileName() {
    return "Update" + std::string(kExecutableSuffix);
}
// An earlier version's way: the new executable waited beside the old one
// under this name, and the "Update" instance beside it was the new station.
inline std::string NewVersionFileName() {
    return "NewVersion" + std::string(kExecutableSuffix);
}
inline constexpr std::string_view kArchiveFileName = "Update.zip";
inline constexpr std::string_view kTempFolderName = "Temp";
// What the hand-over did, for the next start of the station to log.
inline constexpr std::string_view kReportFileName = "Update.log";
// A file the hand-over moved out of the way (a program or library may still
// be loaded from it), and a new file on its way into place. Removed at the
// next start when they are left over.
inline constexpr std::string_view kBackupSuffix = ".orvana-old";
inline constexpr std::string_view kStagingSuffix = ".orvana-new";

inline std::filesystem::path ArchivePath(const std::filesystem::path& exeDir) {
    return exeDir / kArchiveFileName;
}
inline std::filesystem::path TempPath(const std::filesystem::path& exeDir) {
    return exeDir / kTempFolderName;
}
inline std::filesystem::path UpdaterPath(const std::filesystem::path& exeDir) {
    return TempPath(exeDir) / UpdaterFileName();
}
inline std::filesystem::path ReportPath(const std::filesystem::path& exeDir) {
    return exeDir / kReportFileName;
}
inline std::filesystem::path NewVersionPath(const std::filesystem::path& exeDir) {
    return exeDir / NewVersionFileName();
}

} // namespace update
