#include "station/updateoffer.h"

#include "station/guard.h"
#include "station/logcategories.h"
#include "update/version.h"

#include <QDebug>
#include <QMetaObject>
#include <utility>

using namespace Qt::StringLiterals;

namespace station {

namespace {
QString Q(const std::string& text) {
    return QString::fromStdString(text);
}
} // namespace

UpdateOffer::UpdateOffer(StationUpdater& updater, std::function<std::string()> serverUrl, QObject* parent)
    : QObject(parent), updater_(updater), serverUrl_(std::move(serverUrl)) {
    connect(&updater_, &StationUpdater::versionChecked, this, &UpdateOffer::Judge);
    connect(&updater_, &StationUpdater::updateAbandoned, this, &UpdateOffer::Abandoned);
    connect(&updater_, &StationUpdater::handedOver, this, [this] {
        qCInfo(lcUpdate).noquote() << OperatorLine(
            tr("Aktualizace předána nové verzi, stanice končí"),
            u"update handed over to the new version; the station ends"_s);
        Q_EMIT terminateRequested(Ending::HandedOver);
    });
}

void UpdateOffer::Judge(const update::VersionAnswer& answer, bool atStartUp) {
    Guarded(
        steps::Update, [&] { JudgeAnswer(answer, atStartUp); },
        [this](const QString& text) { Q_EMIT problemReported(text); });
}

void UpdateOffer::JudgeAnswer(const update::VersionAnswer& answer, bool atStartUp) {
    if (closing_) {
        return;
    }
    if (answer.valid) {
        qCInfo(lcUpdate).noquote() << OperatorLine(
            tr("Kontrola verze: server nabízí verzi %1 %2").arg(Q(answer.version), Q(answer.sizeText)),
            u"version check: the server offers \"%1\" %2, run switch \"%3\""_s.arg(
                Q(answer.version), Q(answer.sizeText), Q(answer.runSwitch)));
    } else if (!answer.terminate) {
        qCInfo(lcUpdate).noquote() << OperatorLine(
            tr("Kontrola verze: žádná platná odpověď, stanice běží dál"),
            u"version check: no valid answer; the station runs on"_s);
    }
    if (answer.terminate) {
        qCWarning(lcUpdate).noquote() << OperatorLine(tr("Server Orvana ukončuje stanici (vypínač „off“)"),
                                                      u"the server's run switch ends the station"_s);
        Q_EMIT terminateRequested(Ending::RunSwitchOff);
        return;
    }
    const std::string own = update::GetProgramVersion(true);
    if (atStartUp ? update::OfferAtStartup(answer, own) : update::OfferOnConnection(answer, own)) {
        offer_ = answer;
        qCInfo(lcUpdate).noquote() << OperatorLine(
            tr("Nabízena aktualizace na verzi %1 (běží verze %2)").arg(Q(answer.version), Q(own)),
            u"update offered: version %1 (running %2)"_s.arg(Q(answer.version), Q(own)));
        Q_EMIT updateOffered(Q(answer.version), Q(answer.sizeText));
    }
    if (atStartUp) {
        const bool goesOn = update::StartupContinues(answer);
        if (!goesOn) {
            qCWarning(lcUpdate).noquote() << OperatorLine(
                tr("Server Orvana nedovolil spuštění (vypínač „%1“), okno zůstává nečinné")
                    .arg(Q(answer.runSwitch)),
                u"the server's run switch \"%1\" stops the start-up; the window stays inert"_s.arg(
                    Q(answer.runSwitch)));
        }
        Q_EMIT startUpDecided(goesOn);
    }
}

void UpdateOffer::Install() {
    const std::string url = serverUrl_();
    qCInfo(lcUpdate).noquote() << OperatorLine(tr("Stahuji aktualizaci na verzi %1").arg(Q(offer_.version)),
                                               u"update: downloading version %1"_s.arg(Q(offer_.version)));
    QMetaObject::invokeMethod(&updater_,
                              [updater = &updater_, url, offer = offer_] { updater->Update(url, offer); });
}

// The updater has said in the journal why, where it failed; the operator
// hears it from the window.
void UpdateOffer::Abandoned(const QString& why) {
    Q_EMIT updateAbandoned();
    if (!why.isEmpty()) {
        Q_EMIT updateFailed(why);
    }
}

} // namespace station
