#include "station/updater.h"

#include "platform/paths.h"
#include "settings/settings.h"
#include "station/courier.h"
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
        if (lines.startsWith(u"hand-over: installed"_s)) {
            qCInfo(lcUpdate).noquote() << OperatorLine(tr("Aktualizace nainstalována"), lines);
        } else {
            qCWarning(lcUpdate).noquote()
                << OperatorLine(tr("Aktualizace se nenainstalovala, běží dosavadní verze"), lines);
        }
    }
    if (!update::RunCleanUp(programDir)) {
        qCWarning(lcUpdate).noquote() << OperatorLine(
            tr("Soubory minulé aktualizace jsou ještě otevřené, smažou se při příštím spuštění"),
            u"update clean-up: files of an earlier update are still in use; the next start tries again"_s);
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
        publish::Outcome outcome;
        outcome.failure = answer.failure;
        qCWarning(lcUpdate).noquote() << OperatorLine(
            tr("Kontrolu verze nelze provést (%1), stanice běží dál").arg(OperatorReason(outcome)),
            u"version check failed: %1"_s.arg(QString::fromStdString(answer.detail)));
    }
    Q_EMIT versionChecked(
        update::ParseVersionAnswer(answer.complete ? static_cast<int>(answer.code) : 0, answer.body),
        atStartUp);
}

// Downloads "Update.zip" into the program's folder; when it fails, why, in
// the operator's words (empty when the station is closing), with the
// English detail in the journal. Only an answer with a status from 100 to
// 299 is written; the body of any other is refused at its first bytes, so
// that the reason is the status the server gave, not the transfer that was
// cut short.
orvana::Result<orvana::Done, QString> StationUpdater::GetFileupdate(const std::string& baseUrl,
                                                                    const update::VersionAnswer& offer) {
    using Downloaded = orvana::Result<orvana::Done, QString>;
    const std::filesystem::path archive = update::ArchivePath(ProgramDir(options_));
    const QString file = QString::fromStdString(text::Utf8(archive));
    std::ofstream out(archive, std::ios::binary | std::ios::trunc);
    if (!out) {
        const QString told = tr("Aktualizaci nelze uložit: soubor %1 nelze zapsat.").arg(file);
        qCWarning(lcUpdate).noquote()
            << OperatorLine(told, u"update download: %1 cannot be written"_s.arg(file));
        return Downloaded::Failure(told);
    }
    publish::TransportOptions transport = transport_;
    transport.exchangeTimeoutMs = options_.downloadTimeoutMs;
    std::uint64_t received = 0;
    int shown = -1;
    bool written = true;
    const publish::GetAnswer answer = publish::GetRequest(
        baseUrl + "file.php?get_file", transport, [&](long status, std::string_view chunk) {
            if (status < 100 || status > 299) {
                return false;
            }
            out.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
            written = written && static_cast<bool>(out);
            received += chunk.size();
            if (offer.sizeBytes > 0) {
                const int percent =
                    static_cast<int>(std::min<std::uint64_t>(100, received * 100 / offer.sizeBytes));
                if (percent != shown) {
                    shown = percent;
                    Q_EMIT updateProgress(percent);
                }
            }
            return written;
        });
    out.close();
    const bool statusRefused = answer.code != 0 && (answer.code < 100 || answer.code > 299);
    QString told;
    QString english;
    if (statusRefused) {
        const QString status = answer.reason.empty()
                                   ? QString::number(answer.code)
                                   : u"%1 %2"_s.arg(answer.code).arg(QString::fromStdString(answer.reason));
        told = tr("server odpověděl %1").arg(status);
        english = u"the server answered with HTTP status %1"_s.arg(status);
    } else if (!written || (answer.complete && !out)) {
        told = tr("soubor %1 nelze zapsat").arg(file);
        english = u"writing %1 failed after %2 bytes"_s.arg(file).arg(received);
    } else if (!answer.complete) {
        if (answer.failure == publish::Failure::Cancelled) {
            qCInfo(lcUpdate) << "update download cancelled: the station is closing";
            std::error_code ec;
            std::filesystem::remove(archive, ec);
            return Downloaded::Failure(QString());
        }
        publish::Outcome outcome;
        outcome.failure = answer.failure;
        told = OperatorReason(outcome);
        english = u"the download failed after %1 bytes: %2"_s.arg(received).arg(
            QString::fromStdString(answer.detail));
    }
    if (told.isEmpty()) {
        qCInfo(lcUpdate).noquote() << OperatorLine(
            tr("Aktualizace stažena (%1 bajtů)").arg(received),
            u"update download: %1 bytes, HTTP status %2"_s.arg(received).arg(answer.code));
        return Downloaded::Success();
    }
    std::error_code ec;
    std::filesystem::remove(archive, ec);
    told = tr("Aktualizaci nelze stáhnout: %1. Stanice běží dál.").arg(told);
    qCWarning(lcUpdate).noquote() << OperatorLine(told, u"update download abandoned: %1"_s.arg(english));
    return Downloaded::Failure(told);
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
    if (const auto downloaded = GetFileupdate(baseUrl, offer); !downloaded) {
        // A failed download changes nothing; a later click tries again.
        Q_EMIT updateAbandoned(downloaded.reason);
        return;
    }
    constexpr std::size_t kMaxSignature = 16 * 1024;
    const publish::GetAnswer signature =
        publish::GetRequest(baseUrl + "file.php?get_signature", transport_, kMaxSignature);
    const bool signatureArrived = signature.complete && signature.code >= 200 && signature.code <= 299;
    const update::PrepareResult prepared =
        update::PrepareUpdate(dir, signatureArrived ? signature.body : std::string(),
                              update::LoadTrustedKey(SettingsFile(options_)));
    if (!prepared.ok) {
        const QString told = Translated(prepared.reason);
        qCWarning(lcUpdate).noquote() << OperatorLine(
            told, signatureArrived ? u"update refused: the archive did not pass its check; it was deleted"_s
                                   : u"update refused: no signature (%1); the archive was deleted"_s.arg(
                                         signature.complete ? u"HTTP status %1"_s.arg(signature.code)
                                                            : QString::fromStdString(signature.detail)));
        Q_EMIT updateAbandoned(told);
        return;
    }
    qCInfo(lcUpdate).noquote() << OperatorLine(
        tr("Aktualizace ověřena a rozbalena, předávám ji nové verzi"),
        u"update: signature valid, archive unpacked; starting the hand-over"_s);
    const std::string ownName = text::Utf8(platform::ExecutablePath().filename());
    const orvana::Status started =
        update::StartUpdateInstance(dir, ownName, QCoreApplication::applicationPid());
    if (!started.ok) {
        const QString told = tr("Aktualizaci se nepodařilo spustit. Stanice běží dál.");
        qCWarning(lcUpdate).noquote() << OperatorLine(
            told, u"update hand-over not started: %1"_s.arg(QString::fromStdString(started.reason)));
        update::RunCleanUp(dir);
        Q_EMIT updateAbandoned(told);
        return;
    }
    // The update instance takes over once this program has ended.
    Q_EMIT handedOver();
}

} // namespace station
