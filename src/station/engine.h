#pragma once

// The station core's wiring. It makes the parts that do the work, each owning
// one job, and connects them:
// - StartUp: the start-up sequence;
// - SettingsEditor: the operator's settings, checked, saved and shown;
// - TimingLink: the TCP link to the timing PC with its timers;
// - ParseChunk: the lines of the feed, sorted (no state, no socket);
// - FeedWatch: when data last came, and a feed gone quiet;
// - RaceState: the race, turned into documents;
// - Publisher: the documents to the live-results service, through the
//   outbox and its courier (on a thread of its own);
// - StationUpdater with UpdateOffer: the version check, the offer and the
//   update, on a thread of its own;
// - SystemWatch: the computer under the race (kept awake while the link is
//   wanted, waking up, the network coming back, the battery);
// - ReadinessCheck: the check before the race, on a thread of its own.
// The engine lives on a thread of its own, so that nothing it waits for (the
// timing PC, the databases, the web service) ever freezes the window; it
// handles one event at a time, so its state needs no locks. The window
// connects to the parts' own signals and slots, queued.

#include "platform/computer.h"
#include "race/records.h"
#include "settings/settings.h"
#include "station/engineoptions.h"
#include "station/types.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QThread>
#include <memory>
#include <string>

namespace station {

class Courier;
class FeedWatch;
class Publisher;
class RaceState;
class ReadinessCheck;
class SettingsEditor;
class StartUp;
class StationUpdater;
class SystemWatch;
class TimingLink;
class UpdateOffer;

class Engine : public QObject {
    Q_OBJECT
public:
    explicit Engine(EngineOptions options, QObject* parent = nullptr);
    // With the computer a test describes instead of this one.
    Engine(EngineOptions options, std::unique_ptr<platform::Computer> computer, QObject* parent = nullptr);
    ~Engine() override;
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    // The parts, for the window to connect to.
    StartUp& StartUpSequence() { return *startUp_; }
    SettingsEditor& Settings() { return *editor_; }
    TimingLink& Link() { return *link_; }
    FeedWatch& Feed() { return *feedWatch_; }
    RaceState& Race() { return *race_; }
    Courier& Deliveries();
    StationUpdater& Updater() { return *updater_; }
    UpdateOffer& Offer() { return *offer_; }
    SystemWatch& System() { return *system_; }
    ReadinessCheck& Readiness() { return *readiness_; }

    // Read access for the tests; all on the engine thread.
    const settings::TConfig& Config() const;
    const std::string& UserPassword() const;
    const std::string& CurrentEvent() const;
    const std::string& CurrentHeat() const;
    const std::string& CurrentCodex() const;
    const race::StartListRecord& StartListState() const;
    bool TimingConnected() const;
    bool ReconnectArmed() const;
    const EngineOptions& Options() const { return options_; }

public Q_SLOTS:
    // The operator sends a message to the spectators.
    void SendMessage(const QString& text);
    // The operator asked to clear the web; confirmClearWeb asks first.
    void AskClearWeb();
    // The operator confirmed the clearing.
    void ClearWeb();
    // The operator asked to publish everything again; confirmRepublish asks first.
    void AskRepublish();
    // The operator confirmed: the online state, the start lists and the
    // current heat's result list go again, through the outbox.
    void Republish();
    // The operator asked to close the window: the link ends, closeAllowed follows.
    void Close();
    // Ends every web exchange in progress at once, so that no server can
    // hold the close up. Thread-safe: called directly from the window's
    // thread while the engine may be waiting for an answer.
    void AbortTransfers();
    // The computer woke up after `sleptMs` of sleep: the link and the web
    // are tried again at once, with their pauses started afresh.
    void SystemResumed(qint64 sleptMs);
    // The network is reachable again (`otherNetwork`: another one than
    // before): the same.
    void NetworkBack(bool otherNetwork);

Q_SIGNALS:
    // The operator asked to clear the web of every race of this user ID: the
    // window asks for the confirmation.
    void clearWebAsked(const QString& user);
    // The operator asked to publish everything again: the window asks first.
    void republishAsked();
    // Something could not be handled; the station goes on. Every part's
    // problems come here, and go to the journal.
    void problemReported(const QString& text);

private:
    void ChunkReceived(const QByteArray& bytes, bool first);
    void ConnectionSaved(bool start);
    void ReportProblem(const QString& text);
    void TryAgainNow();

    EngineOptions options_;
    Publisher* publisher_ = nullptr;
    SettingsEditor* editor_ = nullptr;
    RaceState* race_ = nullptr;
    TimingLink* link_ = nullptr;
    StationUpdater* updater_ = nullptr;
    UpdateOffer* offer_ = nullptr;
    StartUp* startUp_ = nullptr;
    FeedWatch* feedWatch_ = nullptr;
    SystemWatch* system_ = nullptr;
    ReadinessCheck* readiness_ = nullptr;
    QThread updaterThread_;
};

} // namespace station
