/*
 * Asks the web service for its version and, on request, fetches an update, has it verified and
 * unpacked, and starts the hand-over instance. GetVersion and Update are the entry points; when
 * Guarded reports that their work failed, they still emit a closing signal, so the station is not
 * left waiting. The requests share the transport options set in the constructor, which point to
 * the abort flag. An update goes in a fixed order of archive, signature, preparation and
 * hand-over, and handedOver is sent only after the last step has succeeded.
 */
#include "station/updater.h"

#include "platform/paths.h"
#include "settings/settings.h"
#include "station/guard.h"
#include "station/logcategories.h"
#include "station/translated.h"
#include "text/utf8.h"
#include "update/names.h"
#include "update/selfupdate.h"
#include "update/signature.h"

#include <QCoreApplication>
#include <QDebug>
#include <algorithm>
#include <fstream>

using namespace Qt::StringLiterals;

namespace station {

namespace {

// Makes the same choice as SettingsEditor, so the key for checking updates comes from the settings
// file the station itself uses.
std::filesystem::path SettingsFile(const EngineOptions& options) {
    return options.settingsFile.empty() ? settings::SettingsFilePath() : options.settingsFile;
}

} // namespace

StationUpdater::StationUpdater(const EngineOptions& options, QObject* parent)
    : QObject(parent), options_(options) {
    // A queued signal copies its arguments through Qt's meta-type system, which must know this
    // type before versionChecked crosses threads.
    qRegisterMetaType<update::VersionAnswer>();
    transport_.answerTimeoutMs = options.answerTimeoutMs;
    transport_.connectTimeoutMs = options.connectTimeoutMs;
    transport_.caBundle = options.caBundle;
    // A pointer, not a value: the copy of these options made for the download watches the same
    // flag, so one Abort reaches either kind of request.
    transport_.cancel = &aborted_;
}

std::filesystem::path StationUpdater::ProgramDir(const EngineOptions& options) {
    return options.programDir.empty() ? platform::ExecutableDir() : options.programDir;
}

void StationUpdater::CleanUp(const std::filesystem::path& programDir) {
    // What the hand-over of an update did, written by the hand-over program
    // (which has no log of its own) just before it started this station.
    if (const auto report = update::TakeHandOverReport(programDir)) {
        const QString lines = QString::fromStdString(text::ValidUtf8(*report)).trimmed();
        // Only a report that opens with these words counts as a success; every other text is
        // logged as a warning.
        if (lines.startsWith(u"hand-over: installed"_s)) {
            qCInfo(lcUpdate).noquote() << lines;
        } else {
            qCWarning(lcUpdate).noquote() << lines;
        }
    }
    if (!update::RunCleanUp(programDir)) {
        qCWarning(lcUpdate) << "update clean-up: files of an earlier update are still in use; the next start "
                               "tries again";
    }
}

void StationUpdater::GetVersion(const std::string& baseUrl, bool atStartUp) {
    const bool done = Guarded(
        steps::Update, [&] { CheckVersion(baseUrl, atStartUp); },
        [this](const QString& text) { Q_EMIT problemReported(text); });
    if (!done) {
        // No answer: the start-up goes on as with a server that cannot be reached.
        Q_EMIT versionChecked(update::ParseVersionAnswer(0, {}), atStartUp);
    }
}

void StationUpdater::CheckVersion(const std::string& baseUrl, bool atStartUp) {
    constexpr std::size_t kMaxVersionAnswer = 64 * 1024;
    const publish::GetAnswer answer =
        publish::GetRequest(baseUrl + "file.php?get_version", transport_, kMaxVersionAnswer);
    if (!answer.complete) {
        qCWarning(lcUpdate).noquote()
            << u"version check failed: %1"_s.arg(QString::fromStdString(answer.detail));
    }
    // An incomplete exchange is passed on as status 0, the same form GetVersion uses after a
    // failure, so the code of a reply that broke off is not taken for an answer.
    Q_EMIT versionChecked(
        update::ParseVersionAnswer(answer.complete ? static_cast<int>(answer.code) : 0, answer.body),
        atStartUp);
}

// Writes the archive to disk chunk by chunk instead of holding it in memory. Returns true only
// when the exchange was complete, the status was within 100 to 299 and every write and the close
// succeeded. When the file cannot be opened, nothing is requested.
bool StationUpdater::GetFileupdate(const std::string& baseUrl, const update::VersionAnswer& offer) {
    const std::filesystem::path archive = update::ArchivePath(ProgramDir(options_));
    std::ofstream out(archive, std::ios::binary | std::ios::trunc);
    if (!out) {
        return false;
    }
    publish::TransportOptions transport = transport_;
    // Set on a copy, so the version and signature requests keep their own time limit.
    transport.exchangeTimeoutMs = options_.downloadTimeoutMs;
    std::uint64_t received = 0;
    int shown = -1;
    bool written = true;
    const publish::GetAnswer answer = publish::GetRequest(
        baseUrl + "file.php?get_file", transport, [&](long status, std::string_view chunk) {
            // Keeps the body of an error reply out of the archive.
            if (status < 100 || status > 299) {
                return false;
            }
            out.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
            written = written && static_cast<bool>(out);
            received += chunk.size();
            // Without an announced size there is no progress to show, and the division below would
            // be by zero.
            if (offer.sizeBytes > 0) {
                // With 8000000 bytes announced and 2000000 received, this gives 200000000 /
                // 8000000 = 25. The cap at 100 covers a download longer than announced.
                const int percent =
                    static_cast<int>(std::min<std::uint64_t>(100, received * 100 / offer.sizeBytes));
                // Chunks are far more frequent than percent steps, so only a changed value is
                // signalled; starting from -1 lets 0 through as well.
                if (percent != shown) {
                    shown = percent;
                    Q_EMIT updateProgress(percent);
                }
            }
            return written;
        });
    // Closing writes out the buffered rest, and a failure there shows in `out`, which the check
    // below tests. The file must also be closed before it can be removed, as Windows does not
    // normally delete an open one.
    out.close();
    qCInfo(lcUpdate).noquote() << u"update download: %1 bytes, HTTP status %2"_s.arg(received).arg(
        answer.code);
    if (!answer.complete || answer.code < 100 || answer.code > 299 || !written || !out) {
        if (!answer.complete) {
            qCWarning(lcUpdate).noquote()
                << u"update download failed: %1"_s.arg(QString::fromStdString(answer.detail));
        }
        // With an error code the removal does not throw, so a file that cannot be deleted still
        // ends in a plain false.
        std::error_code ec;
        std::filesystem::remove(archive, ec);
        return false;
    }
    return true;
}

void StationUpdater::Update(const std::string& baseUrl, const update::VersionAnswer& offer) {
    const bool done = Guarded(
        steps::Update, [&] { DownloadAndHandOver(baseUrl, offer); },
        [this](const QString& text) { Q_EMIT problemReported(text); });
    if (!done) {
        // The work may have stopped with the archive already written or unpacked, so the folder is
        // cleared before the update is offered again.
        update::RunCleanUp(ProgramDir(options_));
        Q_EMIT updateAbandoned(QString());
    }
}

void StationUpdater::DownloadAndHandOver(const std::string& baseUrl, const update::VersionAnswer& offer) {
    const std::filesystem::path dir = ProgramDir(options_);
    if (!GetFileupdate(baseUrl, offer)) {
        // A failed download changes nothing; a later click tries again.
        Q_EMIT updateAbandoned(QString());
        return;
    }
    constexpr std::size_t kMaxSignature = 16 * 1024;
    const publish::GetAnswer signature =
        publish::GetRequest(baseUrl + "file.php?get_signature", transport_, kMaxSignature);
    // The text of an error page must not be handed on as a signature, so the body counts only
    // after a complete exchange with a 2xx status.
    const bool signatureArrived = signature.complete && signature.code >= 200 && signature.code <= 299;
    const update::PrepareResult prepared =
        update::PrepareUpdate(dir, signatureArrived ? signature.body : std::string(),
                              update::LoadTrustedKey(SettingsFile(options_)));
    if (!prepared.ok) {
        qCWarning(lcUpdate).noquote()
            << u"update refused: %1"_s.arg(QString::fromStdString(prepared.reason.Czech()));
        Q_EMIT updateAbandoned(Translated(prepared.reason));
        return;
    }
    qCInfo(lcUpdate) << "update: signature valid, archive unpacked; starting the hand-over";
    const std::string ownName = text::Utf8(platform::ExecutablePath().filename());
    const orvana::Status started =
        update::StartUpdateInstance(dir, ownName, QCoreApplication::applicationPid());
    if (!started.ok) {
        qCWarning(lcUpdate).noquote()
            << u"update hand-over not started: %1"_s.arg(QString::fromStdString(started.reason));
        // The archive is already unpacked at this point; its files are cleared so that a later
        // click starts from the download again.
        update::RunCleanUp(dir);
        Q_EMIT updateAbandoned(tr("Aktualizaci se nepodařilo spustit. Stanice běží dál."));
        return;
    }
    // The update instance takes over once this program has ended.
    Q_EMIT handedOver();
}

} // namespace station
