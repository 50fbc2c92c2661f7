#include "update/handover.h"

#include "platform/files.h"
#include "platform/process.h"
#include "text/fields.h"
#include "text/utf8.h"
#include "update/names.h"

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <system_error>
#include <thread>
#include <utility>

namespace fs = std::filesystem;

namespace update {

namespace {

using Clock = std::chrono::steady_clock;

// Bytes outside A to Z pass unchanged, so the parts of a multi-byte UTF-8 character are never
// altered and accented letters match only in the same case.
char FoldAscii(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// The names compared here are the update's own (ASCII) and file names the
// old station passed; Windows file names match in any letter case.
bool SameNameIgnoringCase(std::string_view a, std::string_view b) {
    return std::ranges::equal(a, b, [](char x, char y) { return FoldAscii(x) == FoldAscii(y); });
}

// Looks at the entry itself and not at what a link points to, so a dangling link still counts as
// occupying the name.
bool Exists(const fs::path& path) {
    std::error_code ec;
    return fs::exists(fs::symlink_status(path, ec));
}

// Appends to the file name without a separator, so the result lies in the same folder as `path`
// and a rename between the two stays within that folder.
fs::path WithSuffix(const fs::path& path, std::string_view suffix) {
    fs::path result = path;
    result += text::PathFromUtf8(suffix);
    return result;
}

std::string Shown(const fs::path& path) {
    return text::Utf8(path);
}

// The old executable named by the first argument: a bare name (no folder,
// no drive), not one of the update's own files, and an existing program
// file in `exeDir` (not a link).
bool IsOldExecutable(const fs::path& exeDir, std::string_view name) {
    // The name is later joined to `exeDir`, so it has to be a single component: with a separator,
    // a drive colon or ".." the joined path could leave the folder.
    if (name.empty() || name == "." || name == ".." || !text::IsValidUtf8(name)) {
        return false;
    }
    for (const char c : name) {
        if (static_cast<unsigned char>(c) < 0x20 || c == '/' || c == '\\' || c == ':') {
            return false;
        }
    }
    for (const std::string& own :
         {UpdaterFileName(), NewVersionFileName(), HandOverProgramFileName(), std::string(kArchiveFileName),
          std::string(kTempFolderName), std::string(kReportFileName)}) {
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
    // More than four characters are required, so a file named just ".exe" does not count as a
    // program.
    return name.size() > 4 && SameNameIgnoringCase(name.substr(name.size() - 4), ".exe");
#else
    return (status.permissions() & fs::perms::owner_exec) != fs::perms::none;
#endif
}

// A process id as the old station passes it: decimal digits, positive, not
// this process.
std::optional<std::int64_t> ParseProcessId(std::string_view text) {
    // Nine digits give at most 999999999, which fits a signed 32-bit id. Leading zeros count too,
    // so "0000000012" is refused for its ten characters.
    constexpr std::size_t kMaxDigits = 9; // below every platform's limit
    if (text.empty() || text.size() > kMaxDigits || text.front() == '-' || text.front() == '+') {
        return std::nullopt;
    }
    const std::optional<long long> pid = text::ParseDecimal(text);
    // Waiting for its own id could only end by running out the time bound.
    if (!pid || *pid <= 0 || *pid == platform::CurrentProcessId()) {
        return std::nullopt;
    }
    return static_cast<std::int64_t>(*pid);
}

// The source is copied, not moved: it stays where it is until RunCleanUp removes it.
struct Move {
    fs::path source;
    fs::path target;
};

struct Plan {
    // The directory walk yields a folder before its contents, and this order must be kept because
    // MakeFolder creates one level at a time.
    std::vector<fs::path> folders; // parents before their children
    std::vector<Move> moves;       // the new executable last
};

// What goes where: every file below "Temp" to its relative name, the new
// executable (or an earlier version's "NewVersion") to the old executable's
// name. Empty `moves` when there is no new executable.
Plan MakePlan(const fs::path& exeDir, const fs::path& oldExecutable, std::string& detail) {
    Plan plan;
    const fs::path temp = TempPath(exeDir);
    const fs::path newProgram = temp / text::PathFromUtf8(ExecutableFileName());
    std::error_code ec;
    std::optional<Move> program;
    // The program in "Temp" wins; "NewVersion" is used only when "Temp" holds no regular file of
    // that name. In that case "Temp" may be missing altogether, and the plan is then the single
    // move of the program.
    if (fs::is_regular_file(fs::symlink_status(newProgram, ec))) {
        program = Move{newProgram, oldExecutable};
    } else if (fs::is_regular_file(fs::symlink_status(NewVersionPath(exeDir), ec))) {
        program = Move{NewVersionPath(exeDir), oldExecutable};
    } else {
        detail = "the update holds no new program (" + Shown(newProgram) + ")";
        return plan;
    }
    if (fs::is_directory(fs::symlink_status(temp, ec))) {
        for (auto it = fs::recursive_directory_iterator(temp, ec);
             !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
            // For example, "Temp/plugins/a.dll" becomes "plugins/a.dll" and so lands in "plugins"
            // below the station folder.
            const fs::path relative = it->path().lexically_relative(temp);
            const fs::file_status status = it->symlink_status(ec);
            if (ec) {
                break;
            }
            if (fs::is_directory(status)) {
                // A folder whose name starts with a dot is left out with everything below it;
                // `continue` alone would still descend into it. Files starting with a dot are not
                // affected.
                if (text::Utf8(it->path().filename()).starts_with('.')) {
                    it.disable_recursion_pending();
                    continue;
                }
                plan.folders.push_back(exeDir / relative);
                continue;
            }
            if (!fs::is_regular_file(status)) {
                continue;
            }
            // The names below are special only directly in "Temp"; a file of the same name in a
            // subfolder is installed like the rest.
            const bool topLevel = !relative.has_parent_path();
            const std::string name = text::Utf8(relative.filename());
            if (topLevel && (SameNameIgnoringCase(name, ExecutableFileName()) ||
                             SameNameIgnoringCase(name, UpdaterFileName()) ||
                             SameNameIgnoringCase(name, text::Utf8(oldExecutable.filename())))) {
                continue; // the new program (placed under the old name) and the running hand-over
            }
            plan.moves.push_back({it->path(), exeDir / relative});
        }
        // A failed step ends the walk early with `ec` set. The moves gathered so far are dropped,
        // since RunHandOver takes an empty list as failure and a partial list would install a mix
        // of versions.
        if (ec) {
            detail = "cannot list " + Shown(temp) + ": " + ec.message();
            plan.moves.clear();
            return plan;
        }
    }
    // Sorting gives the same order on every run. The program is appended only afterwards, so the
    // old executable keeps its name until the other files are in place.
    std::ranges::sort(plan.moves, {}, &Move::target);
    plan.moves.push_back(*program);
    return plan;
}

class HandOver {
public:
    explicit HandOver(const HandOverOptions& options) : options_(options) {}

    // Every step of the plan; false (with detail()) after the first that fails.
    bool Apply(const Plan& plan) {
        // Folders come first because Replace writes its staging copy beside the target, inside a
        // folder that may be new. `all_of` stops at the first move that fails.
        for (const fs::path& folder : plan.folders) {
            if (!MakeFolder(folder)) {
                return false;
            }
        }
        return std::ranges::all_of(plan.moves, [this](const Move& move) { return Replace(move); });
    }

    // Undoes every step done, last first. False when something could not be
    // put back (detail() says what).
    bool Undo() {
        // New files go first to free their names for the old ones, and folders go last, once they
        // are empty. A failure does not stop the rest, so as much as possible is restored.
        bool complete = true;
        // Last first; clang 14 cannot read libstdc++'s reverse views.
        for (std::size_t i = placed_.size(); i-- > 0;) {
            const fs::path& file = placed_[i];
            if (!Retry("remove the new " + Shown(file), [&file] { return platform::RemoveFile(file); })) {
                complete = false;
            }
        }
        for (std::size_t i = movedAway_.size(); i-- > 0;) {
            const auto& moved = movedAway_[i];
            if (!Retry("put back " + Shown(moved.first),
                       [&moved] { return platform::RenameFile(moved.second, moved.first, false); })) {
                complete = false;
            }
        }
        for (std::size_t i = createdFolders_.size(); i-- > 0;) {
            std::error_code ec;
            // Removes only an empty folder. One that still holds something stays, and that does
            // not count as an incomplete undo.
            fs::remove(createdFolders_[i], ec);
        }
        return complete;
    }

    // After success: the old files go where nothing holds them any more;
    // the others stay for the next start's clean-up.
    void RemoveOldFiles() {
        for (const auto& moved : movedAway_) {
            // One still held stays for the next start's clean-up.
            static_cast<void>(platform::RemoveFile(moved.second));
        }
    }

    [[nodiscard]] const std::string& detail() const { return detail_; }

private:
    bool MakeFolder(const fs::path& folder) {
        std::error_code ec;
        const fs::file_status status = fs::symlink_status(folder, ec);
        if (fs::is_directory(status)) {
            // A folder that was already there is not recorded, so Undo leaves it alone.
            return true;
        }
        if (fs::exists(status)) {
            return Fail("cannot create the folder " + Shown(folder) + ": something else has its name");
        }
        if (!fs::create_directory(folder, ec)) {
            return Fail("cannot create the folder " + Shown(folder) + ": " + ec.message());
        }
        createdFolders_.push_back(folder);
        return true;
    }

    // A free name beside `target` with `suffix`: a left-over of an earlier
    // hand-over is removed first, or, while still in use, a numbered name taken.
    static std::optional<fs::path> FreeName(const fs::path& target, std::string_view suffix) {
        for (int i = 0; i < 10; ++i) {
            const fs::path name =
                WithSuffix(target, i == 0 ? std::string(suffix) : std::string(suffix) + std::to_string(i));
            if (!Exists(name) || platform::RemoveFile(name)) {
                return name;
            }
        }
        return std::nullopt;
    }

    bool Replace(const Move& move) {
        std::error_code ec;
        const fs::file_status status = fs::symlink_status(move.target, ec);
        if (fs::is_directory(status)) {
            return Fail("cannot replace " + Shown(move.target) + ": it is a folder");
        }
        const auto staging = FreeName(move.target, kStagingSuffix);
        const auto backup = FreeName(move.target, kBackupSuffix);
        if (!staging || !backup) {
            return Fail("no free name beside " + Shown(move.target));
        }
        // The step's own failure is what counts; a staging copy that cannot be
        // removed is a left-over the next start's clean-up removes.
        const auto dropStaging = [&staging] { static_cast<void>(platform::RemoveFile(*staging)); };
        if (!Retry("copy " + Shown(move.source),
                   [&] { return platform::CopyToNewFile(move.source, *staging); })) {
            dropStaging();
            return false;
        }
        if (fs::exists(status)) {
            if (!Retry("move " + Shown(move.target) + " out of the way",
                       [&] { return platform::RenameFile(move.target, *backup, false); })) {
                dropStaging();
                return false;
            }
            movedAway_.emplace_back(move.target, *backup);
        }
        if (!Retry("put " + Shown(move.target) + " in place",
                   [&] { return platform::RenameFile(*staging, move.target, false); })) {
            dropStaging();
            return false;
        }
        placed_.push_back(move.target);
        return true;
    }

    // Tries `step` until it succeeds or the lock bound has passed: another
    // program (a virus scanner, an indexer) may hold the file for a while.
    bool Retry(const std::string& what, const std::function<orvana::Status()>& step) {
        const Clock::time_point deadline = Clock::now() + options_.lockBound;
        for (;;) {
            const orvana::Status done = step();
            if (done) {
                return true;
            }
            if (Clock::now() >= deadline) {
                return Fail("cannot " + what + ": " + done.reason);
            }
            std::this_thread::sleep_for(options_.pollInterval);
        }
    }

    // Returns false so that callers can fail in one statement. Messages are joined with "; ",
    // which keeps the first cause in front of what Undo adds later.
    bool Fail(const std::string& why) {
        if (!detail_.empty()) {
            detail_ += "; ";
        }
        detail_ += why;
        return false;
    }

    HandOverOptions options_;
    std::string detail_;
    std::vector<fs::path> createdFolders_;
    std::vector<std::pair<fs::path, fs::path>> movedAway_; // target, its old file's new name
    std::vector<fs::path> placed_;
};

// Replaces an earlier report. The stream does not throw by default, so a report that cannot be
// written leaves the hand-over's result unchanged.
void WriteReport(const fs::path& exeDir, const HandOverResult& result) {
    std::ofstream out(ReportPath(exeDir), std::ios::binary | std::ios::trunc);
    out << ReportText(result);
}

// Starts `program` and records whether it started.
void Start(const fs::path& exeDir, const fs::path& program, HandOverResult& result) {
    // Written before the start: the started station reads it at once.
    result.started = true;
    WriteReport(exeDir, result);
    const orvana::Status started = platform::StartDetached(program, {}, exeDir);
    result.started = started.ok;
    if (!started.ok) {
        result.detail += (result.detail.empty() ? "" : "; ") + started.reason;
        // A problem already set by a failed installation is kept, as it matters more to the
        // operator than the failed start; the start's reason is still in the detail.
        if (result.problem.empty()) {
            result.problem = "Nová verze je nainstalována, ale nepodařilo se ji spustit.";
        }
        // Corrects the first report, which already claimed that the program had started.
        WriteReport(exeDir, result);
    }
}

const char* OutcomeName(HandOverOutcome outcome) {
    switch (outcome) {
    case HandOverOutcome::NoParameter:
        return "no parameter";
    case HandOverOutcome::Refused:
        return "refused";
    case HandOverOutcome::OldStillRunning:
        return "old station still running";
    case HandOverOutcome::Installed:
        return "installed";
    case HandOverOutcome::NotInstalled:
        return "not installed";
    }
    return "unknown";
}

} // namespace

HandOverResult RunHandOver(const fs::path& exeDir, const std::vector<std::string>& arguments,
                           const HandOverOptions& options) {
    HandOverResult result;
    if (arguments.empty()) {
        result.outcome = HandOverOutcome::NoParameter;
        return result;
    }
    // The process id may be left out, and then there is no wait. One that is given but invalid,
    // such as "0", refuses the hand-over instead of being ignored.
    const std::optional<std::int64_t> pid =
        arguments.size() >= 2 ? ParseProcessId(arguments[1]) : std::optional<std::int64_t>{};
    if (arguments.size() > 2 || (arguments.size() == 2 && !pid) || !IsOldExecutable(exeDir, arguments[0])) {
        result.outcome = HandOverOutcome::Refused;
        result.problem =
            "Předání aktualizace bylo odmítnuto: parametry neoznačují program ve složce stanice.";
        result.detail = "the arguments name no program of the station folder";
        return result;
    }
    const fs::path oldExecutable = exeDir / text::PathFromUtf8(arguments[0]);

    // No file is touched before the old process has ended. When it does not end in time nothing is
    // started either, because the old station is still running.
    if (pid && !platform::WaitForProcessEnd(*pid, options.waitBound, options.pollInterval)) {
        result.outcome = HandOverOutcome::OldStillRunning;
        result.problem = "Předání aktualizace se nezdařilo: původní program se včas neukončil.";
        result.detail = "process " + std::to_string(*pid) + " still runs";
        WriteReport(exeDir, result);
        return result;
    }

    std::string detail;
    const Plan plan = MakePlan(exeDir, oldExecutable, detail);
    HandOver handOver(options);
    // The old files are removed only after every move succeeded, since up to then Undo needs them.
    if (!plan.moves.empty() && handOver.Apply(plan)) {
        handOver.RemoveOldFiles();
        result.outcome = HandOverOutcome::Installed;
        Start(exeDir, oldExecutable, result);
        return result;
    }
    result.outcome = HandOverOutcome::NotInstalled;
    result.problem = "Aktualizaci se nepodařilo nainstalovat; stanice běží dál v původní verzi.";
    if (plan.moves.empty()) {
        result.detail = detail;
    } else {
        // Undo has to run before the detail is read, because it appends its own failures to the
        // one that stopped Apply.
        const bool undone = handOver.Undo();
        result.detail = handOver.detail();
        if (!undone) {
            result.problem = "Aktualizaci se nepodařilo nainstalovat a některé soubory se nepodařilo vrátit.";
        }
    }
    // After a complete undo this name holds the old program again, so the station comes back in
    // its previous version.
    Start(exeDir, oldExecutable, result);
    return result;
}

// Both conditions are needed: the running program has the updater's name, and "NewVersion" lies
// beside it. This name comparison respects letter case.
bool IsHandOverDue(const fs::path& executablePath) {
    return executablePath.filename() == text::PathFromUtf8(UpdaterFileName()) &&
           Exists(NewVersionPath(executablePath.parent_path()));
}

int RunHandOverProgram(const fs::path& program, const std::vector<std::string>& arguments,
                       const HandOverOptions& options) {
    // For "Station/Temp/program", `folder` is "Station/Temp" and the station folder is its parent.
    // Run from a folder of another name, the program ends before touching anything.
    const fs::path folder = program.parent_path();
    if (!SameNameIgnoringCase(text::Utf8(folder.filename()), kTempFolderName)) {
        return 2; // not started by a station: nothing to hand over
    }
    const HandOverResult result = RunHandOver(folder.parent_path(), arguments, options);
    if (result.outcome == HandOverOutcome::NoParameter) {
        return 2;
    }
    // The code tells whether the files were installed, not whether the program started: an
    // installed version that failed to start still gives 0.
    return result.outcome == HandOverOutcome::Installed ? 0 : 1;
}

// The first line reads, for example, "hand-over: installed, started"; the detail follows on a
// second line only when there is one.
std::string ReportText(const HandOverResult& result) {
    std::ostringstream out;
    out << "hand-over: " << OutcomeName(result.outcome) << (result.started ? ", started" : "") << "\n";
    if (!result.detail.empty()) {
        out << result.detail << "\n";
    }
    return out.str();
}

std::optional<std::string> TakeHandOverReport(const fs::path& exeDir) {
    const fs::path file = ReportPath(exeDir);
    std::error_code ec;
    if (!fs::is_regular_file(fs::symlink_status(file, ec))) {
        return std::nullopt;
    }
    std::ifstream in(file, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    in.close();
    // A report that cannot be removed is read again at the next start; it
    // says the same then.
    static_cast<void>(platform::RemoveFile(file));
    return text;
}

bool RunCleanUp(const fs::path& exeDir) {
    std::error_code ec;
    const fs::path legacyUpdater = exeDir / text::PathFromUtf8(UpdaterFileName());
    fs::remove(legacyUpdater, ec);
    fs::remove(NewVersionPath(exeDir), ec);
    fs::remove_all(TempPath(exeDir), ec);
    fs::remove(ArchivePath(exeDir), ec);
    bool complete = !Exists(legacyUpdater) && !Exists(NewVersionPath(exeDir)) && !Exists(TempPath(exeDir)) &&
                    !Exists(ArchivePath(exeDir));

    // What the hand-over renamed out of the way and could not remove while it
    // was still loaded, and what it left on the way in.
    std::vector<fs::path> leftovers;
    for (auto it = fs::recursive_directory_iterator(exeDir, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        if (it.depth() > 8) {
            it.disable_recursion_pending();
        }
        if (!it->is_regular_file(ec) || it->is_symlink(ec)) {
            continue;
        }
        const std::string name = text::Utf8(it->path().filename());
        for (const std::string_view suffix : {kBackupSuffix, kStagingSuffix}) {
            const auto at = name.rfind(suffix);
            // The suffix, maybe with the digit of a numbered name after it.
            if (at != std::string::npos && at > 0 && name.size() - at - suffix.size() <= 1) {
                leftovers.push_back(it->path());
                break;
            }
        }
    }
    for (const fs::path& file : leftovers) {
        if (!platform::RemoveFile(file)) {
            complete = false;
        }
    }
    return complete;
}

} // namespace update
