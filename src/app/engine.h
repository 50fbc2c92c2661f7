#pragma once

#include "app/engineoptions.h"
#include "settings/settings.h"

#include <QMetaType>
#include <QObject>
#include <QString>

#include <functional>
#include <string>
#include <vector>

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

// The station's engine: owns the settings record and the values shared by the
// whole run, and does all the work that the window's input asks for. It lives
// on a thread of its own, so that nothing it waits for (the timing PC, the
// databases, the web service) ever freezes the window. It talks to the window
// only through queued signals and slots and never touches a widget.
class Engine : public QObject {
    Q_OBJECT
public:
    explicit Engine(EngineOptions options, QObject* parent = nullptr);
    ~Engine() override;
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    // Read access for tests and for the window's tests; all on the engine thread.
    const settings::TConfig& Config() const { return Config_; }
    const std::string& UserPassword() const { return UserPassword_; }
    const std::string& CurrentEvent() const { return CurrentEvent_; }
    const std::string& CurrentHeat() const { return CurrentHeat_; }
    const std::vector<std::string>& StartListState() const { return StartListState_; }
    bool TimingConnected() const { return TimingConnected_; }
    bool ReconnectArmed() const { return ReconnectArmed_; }
    const EngineOptions& Options() const { return Options_; }

public Q_SLOTS:
    // The show sequence: loads the settings, reports the entries to show and runs Save.
    void FormShow();
    // Save: takes over the changed entries, writes them and (re)starts the link.
    void btnStartClick(const Entries& entries);
    // The directory dialog was closed; an empty folder means it was cancelled.
    void bbtnSelectClick(const QString& chosenFolder);
    void btnNatClick();
    void btnCLUBClick();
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
    // The timing-PC link is wanted with the current settings: started when
    // idle, restarted when already wanted.
    void linkRequested();
    // A message for the operator that needs an answer of no kind (settings not saved, ...).
    void operatorWarning(const QString& title, const QString& text);
    // The close may go ahead: the link is down or did not end in time.
    void closeAllowed();

private:
    void QuitTimeTimer();
    void SaveConnectionReported();
    void SaveSettingsReported();
    void ToggleFlag(std::string& flag);
    // Runs one handler and keeps the engine alive whatever it throws.
    void Guarded(const char* what, const std::function<void()>& work);

    EngineOptions Options_;
    settings::TConfig Config_;
    std::string UserPassword_;
    std::string CurrentEvent_ = "0";
    std::string CurrentHeat_ = "0";
    std::string CurrentCodex_;
    std::vector<std::string> StartListState_;

    bool TimingConnected_ = false;
    bool OnlinePending_ = false;
    bool ReconnectArmed_ = false;
    bool Closing_ = false;
    qint64 CloseDeadline_ = 0;

    QTimer* QuitTime_ = nullptr;
};
