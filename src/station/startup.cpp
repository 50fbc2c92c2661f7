#include "station/startup.h"

#include "station/guard.h"
#include "station/racestate.h"
#include "station/settingseditor.h"
#include "station/updateoffer.h"
#include "station/updater.h"
#include "update/version.h"

#include <QMetaObject>
#include <utility>

namespace station {

StartUp::StartUp(EngineOptions options, SettingsEditor& editor, RaceState& race, StationUpdater& updater,
                 UpdateOffer& offer, QObject* parent)
    : QObject(parent), options_(std::move(options)), editor_(editor), race_(race), updater_(updater) {
    connect(&offer, &UpdateOffer::startUpDecided, this, &StartUp::Continue);
}

void StartUp::Begin() {
    Guarded(
        steps::ShowForm,
        [this] {
            if (!enabled_) {
                return;
            }
            // What an update left behind goes before anything else is read.
            StationUpdater::CleanUp(StationUpdater::ProgramDir(options_));
            editor_.Load();
            // The start-up goes on once the server has answered (or could not).
            const std::string url = editor_.Config().URL;
            QMetaObject::invokeMethod(&updater_,
                                      [updater = &updater_, url] { updater->GetVersion(url, true); });
        },
        [this](const QString& text) { Q_EMIT problemReported(text); });
}

void StartUp::Continue(bool goesOn) {
    if (!goesOn) {
        // The server does not let the station run: the window stays inert.
        return;
    }
    Guarded(
        steps::ShowForm,
        [this] {
            Q_EMIT keyPreviewEnabled();
            race_.Reset();
            Q_EMIT captionSuffixChanged(QString::fromStdString(update::GetProgramVersion(false)));
            Q_EMIT running();
            editor_.ShowAndSave();
        },
        [this](const QString& text) { Q_EMIT problemReported(text); });
}

} // namespace station
