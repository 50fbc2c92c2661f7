#pragma once

// The station core's coordinator. It takes the window's commands and wires
// the parts that do the work, each owning one job:
// - TimingLink: the TCP link to the timing PC with its timers;
// - ParseChunk: the lines of the feed, sorted (no state, no socket);
// - RaceState: the settings record and the race, turned into documents;
// - Publisher: the documents to the live-results service, through the
//   outbox and its courier (on a thread of its own) and their outcome;
// - StationUpdater: the version check and the update, on a thread of its own.
// The engine lives on a thread of its own, so that nothing it waits for (the
// timing PC, the databases, the web service) ever freezes the window; it
// handles one event at a time, so its state needs no locks. It talks to the
// window only through queued signals and slots.

#include "settings/settings.h"
#include "station/engineoptions.h"
#include "station/types.h"
#include "update/version.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QThread>
#include <string>
#include <vector>

namespace station {
class FeedWatch;
class Publisher;
class RaceState;
class StationUpdater;
class TimingLink;
} // namespace station

class Engine : public QObject {
    Q_OBJECT
public:
    explicit Engine(EngineOptions options, QObject* parent = nullptr);
    ~Engine() override;
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    // Read access for the tests; all on the engine thread.
    const settings::TConfig& Config() const;
    const std::string& UserPassword() const;
    const std::string& CurrentEvent() const;
    const std::string& CurrentHeat() const;
    const std::string& CurrentCodex() const;
    const std::vector<std::string>& StartListState() const;
    bool TimingConnected() const;
    bool ReconnectArmed() const;
    const EngineOptions& Options() const { return Options_; }

    // For a program started as the update's hand-over instance without its
    // parameter: the window opens, and no start-up work is done.
    void DisableStartUp() { StartUpWork_ = false; }

public Q_SLOTS:
    // The show sequence: loads the settings, checks the version, reports the
    // entries to show and runs Save.
    void FormShow();
    // Save: takes over the changed entries, writes them and (re)starts the link.
    void btnStartClick(const Entries& entries);
    // The directory dialog was closed; an empty folder means it was cancelled.
    void bbtnSelectClick(const QString& chosenFolder);
    void btnNatClick();
    void btnCLUBClick();
    // The operator sends the text of the message entry.
    void btnTextSendClick(const QString& text);
    // The operator asked to clear the web; the engine asks for confirmation first.
    void btnClearWebClick();
    // The operator confirmed the clearing.
    void ClearWebConfirmed();
    // The operator asked to install the offered update.
    void btnUpdateClick();
    // The operator asked to close the window.
    void FormClose();
    // Ends every web exchange in progress at once, so that no server can
    // hold the close up. Thread-safe: called directly from the window's
    // thread while the engine may be waiting for an answer.
    void AbortTransfers();

Q_SIGNALS:
    // Show sequence: the window may now see keys ahead of its controls (F1).
    void keyPreviewEnabled();
    void captionSuffixChanged(const QString& suffix);
    void entriesShown(const Entries& entries);
    void togglesChanged(bool natOn, bool clubOn);
    // Save put the stored address back because the typed one was not accepted.
    void ipRestored(const QString& ip);
    void startEnabledChanged(bool enabled);
    void statusChanged(StatusLabel label, const QString& text, Tone tone);
    // Asks the window for the clearing confirmation (caption and text of the box).
    void confirmClearWeb(const QString& caption, const QString& text);
    // A message for the operator that needs an answer of no kind (settings not saved, ...).
    void operatorWarning(const QString& title, const QString& text);
    // Something of the feed or a publication could not be handled; the station goes on.
    void problemReported(const QString& text);
    // The close may go ahead: the link is down or did not end in time.
    void closeAllowed();
    // The server offers another version: the caption of the update button.
    void updateOffered(const QString& caption);
    // The update download has come this far (percent of the announced size).
    void updateProgress(int percent);
    // The update did not go ahead; the button offers it again.
    void updateAbandoned();
    // The program must end; a non-empty message is shown to the operator first.
    void terminateRequested(const QString& message);
    // One publication was judged (endpoint and the web status caption).
    void published(const QString& endpoint, const QString& caption);
    // The number of documents waiting to be delivered to the web service changed.
    void waitingChanged(int waiting);
    // The result document made from a finish line was accepted by the web
    // service, this long after the line arrived from the timing PC.
    void finishDelivered(qint64 latencyMs);
    // Data came from the timing PC at this time (milliseconds since the epoch; at most once a second).
    void feedDataAt(qint64 msecsSinceEpoch);
    // The connected feed has been quiet longer than feedSilenceWarningMs while a heat is timed, or not any
    // more.
    void feedSilent(bool silent);

private:
    void VersionChecked(const update::VersionAnswer& answer, bool atStartUp);
    // The rest of the show sequence, once the server lets the station run.
    void ContinueStartUp();
    void ChunkReceived(const QByteArray& bytes, bool first);
    void UpdateAbandoned(const QString& why);
    void SaveConnectionReported();
    void SaveSettingsReported();
    void ToggleFlag(std::string& flag);
    void ReportProblem(const QString& text);
    void SetPassword(const std::string& password);

    EngineOptions Options_;
    station::Publisher* publisher_ = nullptr;
    station::RaceState* race_ = nullptr;
    station::TimingLink* link_ = nullptr;
    station::StationUpdater* updater_ = nullptr;
    station::FeedWatch* feedWatch_ = nullptr;
    QThread updaterThread_;
    bool StartUpWork_ = true;
    bool Closing_ = false;
    update::VersionAnswer Offer_;
};
