#pragma once

#include "app/engineoptions.h"
#include "publish/request.h"
#include "settings/settings.h"
#include "timingdb/uSQLiteComm.h"
#include "update/version.h"

#include <nlohmann/json.hpp>

#include <QMetaType>
#include <QObject>
#include <QString>

#include <functional>
#include <string>
#include <vector>

class QTcpSocket;
class QTimer;

// The operator's entries as the window holds them when Save runs.
struct Entries {
    QString user;
    QString password;
    QString ip;
    QString dir;
};
Q_DECLARE_METATYPE(Entries)

// The status labels of the main window that the engine writes.
enum class StatusLabel { ConChronyx, ConWeb, Codex, Run };
// Colours of the status texts: the default colour, green for a good state, red for a failure.
enum class Tone { Default, Good, Bad };
Q_DECLARE_METATYPE(StatusLabel)
Q_DECLARE_METATYPE(Tone)

// The station's engine: owns the settings record, the values shared by the
// whole run, the link to the timing PC with its timers, the timing databases
// and the publishing. It lives on a thread of its own, so that nothing it
// waits for (the timing PC, the databases, the web service) ever freezes the
// window; it handles one event at a time, so its state needs no locks. It
// talks to the window only through queued signals and slots.
class Engine : public QObject {
    Q_OBJECT
public:
    explicit Engine(EngineOptions options, QObject* parent = nullptr);
    ~Engine() override;
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    // Read access for the tests; all on the engine thread.
    const settings::TConfig& Config() const { return Config_; }
    const std::string& UserPassword() const { return UserPassword_; }
    const std::string& CurrentEvent() const { return CurrentEvent_; }
    const std::string& CurrentHeat() const { return CurrentHeat_; }
    const std::string& CurrentCodex() const { return CurrentCodex_; }
    const std::vector<std::string>& StartListState() const { return StartListState_; }
    bool TimingConnected() const { return TimingConnected_; }
    bool ReconnectArmed() const { return ReconnectArmed_; }
    const EngineOptions& Options() const { return Options_; }

    // For a program started as the update's hand-over instance without its
    // parameter: the window opens, and no start-up work is done.
    void DisableStartUp() { StartUpWork_ = false; }

public Q_SLOTS:
    // The show sequence: loads the settings, reports the entries to show and runs Save.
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
    // For the tests: one publication was judged (endpoint and the web status caption).
    void published(const QString& endpoint, const QString& caption);

private:
    // The timing-PC link.
    bool TCPConn();
    void TCPclientConnect();
    void TCPclientDisconnect();
    void TCPclientError(const QString& message);
    void TCPclientReceive();
    void TimerReconnectTimer();
    void ReconnectAfterPause();
    void watchdogTimer();
    void timerRecDbTimer();
    void QuitTimeTimer();
    // Drops the socket in use without letting its events start another reconnection.
    void DropSocket();
    void ConnectionLost();
    void ReadOnlineState();
    std::string EventDbBaseName() const;

    // Version check and self-update.
    update::VersionAnswer GetVersion();
    bool GetFileupdate(const std::filesystem::path& programDir);
    std::filesystem::path ProgramDir() const;

    // Publishing.
    publish::Outcome SendArrayRequest(const nlohmann::ordered_json& document, const std::string& endpoint);
    publish::Outcome SendObjRequest(const nlohmann::ordered_json& object, const std::string& endpoint);
    // A document already in its wire form.
    publish::Outcome SendArrayRequest(const std::string& wire, const std::string& endpoint);
    publish::Outcome Post(const nlohmann::ordered_json& document, const std::string& endpoint);
    // Shows the outcome of a request in the web status.
    publish::Outcome Judged(publish::Outcome outcome, const std::string& endpoint);
    bool SQL_GET_ONLINE(nlohmann::ordered_json& OnlineObject);
    void Send_Sync(const std::string& line);
    void Send_StartList();
    void Update_Trat(const std::string& line);
    void Update_Finish(const std::string& line);
    void Update_Text(const std::string& text);

    void SaveConnectionReported();
    void SaveSettingsReported();
    void ToggleFlag(std::string& flag);
    void SetStatus(StatusLabel label, const std::string& text, Tone tone);
    // Runs one handler, or one step of a chunk, and keeps the engine alive
    // whatever it throws: the failure is reported and the rest goes on.
    void Guarded(const char* what, const std::function<void()>& work);

    EngineOptions Options_;
    publish::TransportOptions Transport_;
    settings::TConfig Config_;
    std::string UserPassword_;
    std::string CurrentEvent_ = "0";
    std::string CurrentHeat_ = "0";
    std::string CurrentCodex_;
    std::vector<std::string> StartListState_;
    uSQLiteComm::SQLiteComm Db_;

    bool TimingConnected_ = false;
    bool OnlinePending_ = false;
    bool ReconnectArmed_ = false;
    bool Closing_ = false;
    bool StartUpWork_ = true;
    update::VersionAnswer Offer_;
    qint64 CloseDeadline_ = 0;

    QTcpSocket* TCPclient_ = nullptr;
    QTimer* TimerReconnect_ = nullptr;
    QTimer* ReconnectPause_ = nullptr;
    QTimer* watchdog_ = nullptr;
    QTimer* timerRecDb_ = nullptr;
    QTimer* QuitTime_ = nullptr;
};
