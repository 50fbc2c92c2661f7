#pragma once

// The station's start-up, in its order: what an update left behind is
// cleared, the settings are read, the server is asked for its version and run
// switch; once it lets the station run, the window gets its keys, caption and
// blank status, the race starts afresh and the saved connection starts the link.

#include "station/engineoptions.h"
#include "station/types.h"

#include <QObject>
#include <QString>

namespace station {

class RaceState;
class SettingsEditor;
class StationUpdater;
class UpdateOffer;

class StartUp : public QObject {
    Q_OBJECT
public:
    StartUp(EngineOptions options, SettingsEditor& editor, RaceState& race, StationUpdater& updater,
            UpdateOffer& offer, QObject* parent = nullptr);

    // For a program started as the update's hand-over instance without its
    // parameter: the window opens, and no start-up work is done.
    void Disable() { enabled_ = false; }

public Q_SLOTS:
    // The window is shown: the start-up begins.
    void Begin();

Q_SIGNALS:
    // The window may now see keys ahead of its controls (F1).
    void keyPreviewEnabled();
    void captionSuffixChanged(const QString& suffix);
    // The station runs: nothing is known yet of the link, the race or the web.
    void running();
    void problemReported(const QString& text);

private:
    // The rest of the start-up, once the server lets the station run.
    void Continue(bool goesOn);

    EngineOptions options_;
    SettingsEditor& editor_;
    RaceState& race_;
    StationUpdater& updater_;
    bool enabled_ = true;
};

} // namespace station
