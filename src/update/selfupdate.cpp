#include "update/selfupdate.h"

#include "text/fields.h"
#include "text/utf8.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <optional>
#include <system_error>
#include <thread>

#ifndef _WIN32
#include <cerrno>
#include <csignal>
#include <sys/types.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace update {

namespace {

using Clock = std::chrono::steady_clock;

QString ToQString(const fs::path& path) {
#ifdef _WIN32
    return QString::fromStdWString(path.wstring());
#else
    return QFile::decodeName(QByteArray::fromStdString(path.native()));
#endif
}

bool Exists(const fs::path& path) {
    std::error_code ec;
    return fs::exists(fs::symlink_status(path, ec));
}

bool SameNameIgnoringCase(std::string_view a, std::string_view b) {
    return QString::fromUtf8(a.data(), static_cast<qsizetype>(a.size())).toCaseFolded() ==
           QString::fromUtf8(b.data(), static_cast<qsizetype>(b.size())).toCaseFolded();
}

#ifdef _WIN32
bool EndsWithIgnoringCase(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() &&
           SameNameIgnoringCase(text.substr(text.size() - suffix.size()), suffix);
}
#endif

// The old executable named by the first argument: a bare name (no folder,
// no drive), not one of the update's own files, and an existing program
// file in `exeDir` (not a link).
bool IsOldExecutable(const fs::path& exeDir, std::string_view name) {
    if (name.empty() || name == "." || name == "..") {
        return false;
    }
    for (const char c : name) {
        if (static_cast<unsigned char>(c) < 0x20 || c == '/' || c == '\\' || c == ':') {
            return false;
        }
    }
    for (const std::string& own : {UpdaterFileName(), NewVersionFileName(), std::string(kArchiveFileName),
                                   std::string(kTempFolderName)}) {
        if (SameNameIgnoringCase(name, own)) {
            return false;
        }
    }
    std::error_code ec;
    const fs::file_status status = fs::symlink_status(exeDir / text::PathFromUtf8(name), ec);
    if (ec || !fs::is_regular_file(status)) {
        return false;
    }
#ifdef _WIN32
    return EndsWithIgnoringCase(name, ".exe");
#else
    return (status.permissions() & fs::perms::owner_exec) != fs::perms::none;
#endif
}

// A process id as passed by StartUpdateInstance: decimal digits, positive,
// not this process.
std::optional<std::int64_t> ParseProcessId(std::string_view text) {
    constexpr std::size_t kMaxDigits = 9; // below every platform's limit
    if (text.empty() || text.size() > kMaxDigits || text.front() == '-') {
        return std::nullopt;
    }
    const std::optional<long long> pid = text::ParseDecimal(text);
    if (!pid || *pid <= 0 || *pid == QCoreApplication::applicationPid()) {
        return std::nullopt;
    }
    return static_cast<std::int64_t>(*pid);
}

// True when the old instance has ended before `deadline`.
bool WaitForEnd([[maybe_unused]] std::optional<std::int64_t> pid, [[maybe_unused]] Clock::time_point deadline,
                [[maybe_unused]] std::chrono::milliseconds poll) {
#ifndef _WIN32
    if (!pid) {
        return true;
    }
    for (;;) {
        // EPERM: the process exists but belongs to someone else: still running.
        if (::kill(static_cast<pid_t>(*pid), 0) != 0 && errno == ESRCH) {
            return true;
        }
        if (Clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(poll);
    }
#else
    // Windows: the replacement itself waits (a running executable cannot be replaced).
    return true;
#endif
}

// Copies every file below "Temp" to the same relative name in `exeDir`,
// creating folders as needed; folders whose names begin with "." are
// skipped, links and special files are not copied.
bool CopyTempIntoPlace(const fs::path& temp, const fs::path& exeDir) {
    std::error_code ec;
    if (!fs::is_directory(fs::symlink_status(temp, ec))) {
        return true;
    }
    for (auto it = fs::recursive_directory_iterator(temp, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        const fs::path relative = it->path().lexically_relative(temp);
        const fs::file_status status = it->symlink_status(ec);
        if (ec) {
            return false;
        }
        if (fs::is_directory(status)) {
            if (it->path().filename().u8string().starts_with(u8'.')) {
                it.disable_recursion_pending();
                continue;
            }
            fs::create_directories(exeDir / relative, ec);
        } else if (fs::is_regular_file(status)) {
            fs::copy_file(it->path(), exeDir / relative, fs::copy_options::overwrite_existing, ec);
        }
        if (ec) {
            return false;
        }
    }
    return !ec;
}

// Renames `from` over `to`, retrying until `deadline`.
bool ReplaceWithin(const fs::path& from, const fs::path& to, Clock::time_point deadline,
                   std::chrono::milliseconds poll) {
    for (;;) {
        std::error_code ec;
        fs::rename(from, to, ec);
        if (!ec) {
            return true;
        }
        if (Clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(poll);
    }
}

bool StartProgram(const fs::path& program, const QStringList& arguments, const fs::path& workingDir) {
    return QProcess::startDetached(ToQString(program), arguments, ToQString(workingDir));
}

} // namespace

PrepareResult PrepareUpdate(const fs::path& exeDir, std::string_view signatureText, const TrustedKey& trusted,
                            const UnpackLimits& limits) {
    PrepareResult result;
    const fs::path archive = ArchivePath(exeDir);
    std::error_code ec;
    if (!trusted.ok) {
        fs::remove(archive, ec);
        result.reason = trusted.reason.empty()
                            ? "Aktualizace byla odmítnuta: chybí veřejný klíč pro ověření podpisu."
                            : trusted.reason;
        return result;
    }
    const VerifyResult verified = VerifyArchive(archive, signatureText, trusted.value);
    if (!verified.ok) {
        fs::remove(archive, ec);
        result.reason = verified.reason;
        return result;
    }
    const UnpackResult unpacked = UnpackUpdate(archive, TempPath(exeDir), limits);
    if (!unpacked.ok) {
        fs::remove(archive, ec);
        result.reason = unpacked.reason;
        return result;
    }
    fs::rename(TempPath(exeDir) / text::PathFromUtf8(ExecutableFileName()), UpdaterPath(exeDir), ec);
    if (!ec) {
        fs::copy_file(UpdaterPath(exeDir), NewVersionPath(exeDir), fs::copy_options::overwrite_existing, ec);
    }
    if (ec) {
        RunCleanUp(exeDir);
        result.reason = "Aktualizaci se nepodařilo připravit: nový program nelze zapsat do složky stanice.";
        return result;
    }
    result.ok = true;
    return result;
}

bool StartUpdateInstance(const fs::path& exeDir, const std::string& oldExecutableName,
                         std::int64_t oldProcessId) {
    return StartProgram(UpdaterPath(exeDir),
                        {QString::fromStdString(oldExecutableName), QString::number(oldProcessId)}, exeDir);
}

bool IsHandOverDue(const fs::path& executablePath) {
    return executablePath.filename() == text::PathFromUtf8(UpdaterFileName()) &&
           Exists(NewVersionPath(executablePath.parent_path()));
}

HandOverResult RunHandOver(const fs::path& exeDir, const std::vector<std::string>& arguments,
                           const HandOverOptions& options) {
    HandOverResult result;
    if (arguments.empty()) {
        result.outcome = HandOverOutcome::NoParameter;
        return result;
    }
    const Clock::time_point deadline = Clock::now() + options.waitBound;
    const std::optional<std::int64_t> pid =
        arguments.size() >= 2 ? ParseProcessId(arguments[1]) : std::optional<std::int64_t>{};
    if (arguments.size() > 2 || (arguments.size() == 2 && !pid) || !IsOldExecutable(exeDir, arguments[0])) {
        result.outcome = HandOverOutcome::Refused;
        result.problem =
            "Předání aktualizace bylo odmítnuto: parametry neoznačují program ve složce stanice.";
        return result;
    }
    const fs::path oldExecutable = exeDir / text::PathFromUtf8(arguments[0]);

    if (!WaitForEnd(pid, deadline, options.pollInterval)) {
        result.outcome = HandOverOutcome::OldStillRunning;
        result.problem = "Předání aktualizace se nezdařilo: původní program se včas neukončil.";
        return result;
    }
    if (!CopyTempIntoPlace(TempPath(exeDir), exeDir)) {
        result.problem = "Předání aktualizace se nezdařilo: soubory nové verze nelze zkopírovat.";
    } else if (!ReplaceWithin(NewVersionPath(exeDir), oldExecutable, deadline, options.pollInterval)) {
        result.problem = "Předání aktualizace se nezdařilo: původní program nelze nahradit.";
    } else {
        result.outcome = HandOverOutcome::Installed;
        result.started = StartProgram(oldExecutable, {}, exeDir);
        if (!result.started) {
            result.problem = "Nová verze je nainstalována, ale nepodařilo se ji spustit.";
        }
        return result;
    }
    result.outcome = HandOverOutcome::NotInstalled;
    result.started = StartProgram(oldExecutable, {}, exeDir);
    return result;
}

bool RunCleanUp(const fs::path& exeDir) {
    std::error_code ec;
    fs::remove(UpdaterPath(exeDir), ec);
    fs::remove(NewVersionPath(exeDir), ec);
    fs::remove_all(TempPath(exeDir), ec);
    fs::remove(ArchivePath(exeDir), ec);
    return !Exists(UpdaterPath(exeDir)) && !Exists(NewVersionPath(exeDir)) && !Exists(TempPath(exeDir)) &&
           !Exists(ArchivePath(exeDir));
}

} // namespace update
