/*
 * Prepares an update in the station's folder and starts the program that installs it.
 * PrepareUpdate checks the key and the signature, unpacks the archive and places the hand-over
 * program, stopping at the first step that fails with a reason for the operator.
 * StartUpdateInstance runs the file placed there, so it needs a PrepareUpdate that returned ok.
 */
#include "update/selfupdate.h"

#include "platform/files.h"
#include "platform/process.h"
#include "text/utf8.h"
#include "update/texts.h"

#include <system_error>

namespace fs = std::filesystem;

namespace update {

namespace {

// The hand-over program to run: the new version's own, else the station's.
bool PlaceHandOverProgram(const fs::path& exeDir) {
    const fs::path fileName = text::PathFromUtf8(HandOverProgramFileName());
    std::error_code ec;
    fs::path program = TempPath(exeDir) / fileName;
    // symlink_status does not follow links, so a link of this name among the unpacked files does
    // not count and the station's own program is taken instead. The check below uses status, which
    // does follow one.
    if (!fs::is_regular_file(fs::symlink_status(program, ec))) {
        program = exeDir / fileName;
    }
    if (!fs::is_regular_file(fs::status(program, ec))) {
        return false;
    }
    // A new file: the platform's own copy (an overwriting copy_file fails with mingw's library).
    // One that cannot be removed makes the copy below fail, which is reported.
    static_cast<void>(platform::RemoveFile(UpdaterPath(exeDir)));
    if (!platform::CopyToNewFile(program, UpdaterPath(exeDir))) {
        return false;
    }
    // Adds the owner's rights, execution among them. A successful call clears ec, so an error left
    // by the lookups above does not turn into a failure here.
    fs::permissions(UpdaterPath(exeDir), fs::perms::owner_all, fs::perm_options::add, ec);
    return !ec;
}

} // namespace

PrepareResult PrepareUpdate(const fs::path& exeDir, std::string_view signatureText, const TrustedKey& trusted,
                            const UnpackLimits& limits) {
    PrepareResult result;
    const fs::path archive = ArchivePath(exeDir);
    std::error_code ec;
    if (!trusted.ok) {
        fs::remove(archive, ec);
        result.reason = trusted.reason.Empty()
                            ? Refused(QT_TRANSLATE_NOOP("update", "chybí veřejný klíč pro ověření podpisu."))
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
    // Unpacked files lie in "Temp" by now, so RunCleanUp takes the place of the single remove used
    // above.
    if (!PlaceHandOverProgram(exeDir)) {
        RunCleanUp(exeDir);
        result.reason = orvana::OperatorText(
            kTextContext,
            QT_TRANSLATE_NOOP("update", "Aktualizaci se nepodařilo připravit: chybí program pro předání "
                                        "aktualizace (%1) nebo jej nelze zapsat do složky stanice."),
            {orvana::OperatorText::Verbatim(HandOverProgramFileName())});
        return result;
    }
    result.ok = true;
    return result;
}

orvana::Status StartUpdateInstance(const fs::path& exeDir, const std::string& oldExecutableName,
                                   std::int64_t oldProcessId) {
    return platform::StartDetached(UpdaterPath(exeDir), {oldExecutableName, std::to_string(oldProcessId)},
                                   exeDir);
}

} // namespace update
