#pragma once

#include "station/types.h"

#include <QRect>
#include <QWidget>
#include <memory>

namespace Ui {
class TFormMain;
}
class DialogSeam;
namespace station {
class Engine;
}
class QLabel;
class QTimer;
class TFormHelp;
class TFormJournal;

// The station's one main window. It shows what the engine reports and
// forwards the operator's input to it; it never waits for the engine, so a
// slow server or a dead timing PC never freezes it.
class TFormMain : public QWidget {
    Q_OBJECT
public:
    TFormMain(DialogSeam& dialogs, TFormHelp& help, QWidget* parent = nullptr);
    ~TFormMain() override;
    TFormMain(const TFormMain&) = delete;
    TFormMain& operator=(const TFormMain&) = delete;

    // Wires the window to an engine (queued when the engine lives on another thread).
    void AttachEngine(station::Engine& engine);

    // The journal window that the journal button and F2 open.
    void AttachJournal(TFormJournal& journal) { journal_ = &journal; }

    // The designed controls, for the program's tests.
    Ui::TFormMain& Controls() { return *ui_; }
    // The at-a-glance line's word that the service accepted the message.
    QLabel& MessageAccepted() { return *messageAccepted_; }

    // How the web part of the window judges time; tests shorten them.
    struct GlanceTimes {
        int waitingShownMs = 1000; // a waiting document shows in the count after this
        int webStaleMs = 10000; // documents wait and nothing was accepted for this long: the web time warns
        int tickMs = 1000;      // the ages shown are brought up to date this often
        int sentNowShownMs = 3000; // what a click on "send now" did stays this long
    };
    void SetGlanceTimes(const GlanceTimes& times);

Q_SIGNALS:
    void showRequested();
    void saveRequested(const Entries& entries);
    // The folder dialog was closed (an empty folder: cancelled), with the entries as typed.
    void directoryChosen(const QString& folder, const Entries& typed);
    void natClicked();
    void clubClicked();
    void textSendRequested(const QString& text);
    void clearWebRequested();
    void clearWebConfirmed();
    void republishRequested();
    void republishConfirmed();
    void sendNowRequested();
    void updateRequested();
    void closeRequested();
    // The program must end now (run switch "off", self-update).
    void terminated();

public Q_SLOTS:
    void EnableKeyPreview();
    void SetCaptionSuffix(const QString& suffix);
    void ShowEntries(const Entries& entries);
    void SetToggles(bool natOn, bool clubOn);
    void RestoreIp(const QString& ip, const QString& reason);
    void SetStartEnabled(bool enabled);
    // The status block, from what the station reports: the link, the
    // event's codex and heat, the start of a run.
    void ShowLinkEvent(LinkEvent event);
    void ShowCodex(const QString& codex);
    void ShowHeat(const QString& heat);
    void ClearOnlineState();
    void ClearStatus();
    void ShowSettingsNotSaved(const QString& why);
    void ConfirmClearWeb(const QString& user);
    void ConfirmRepublish();
    void ShowProblem(const QString& text);
    void OfferUpdate(const QString& version, const QString& size);
    void ShowUpdateProgress(int percent);
    void RestoreUpdateOffer();
    void ShowUpdateFailed(const QString& why);
    void Terminate(Ending why);
    void AllowClose();
    // The at-a-glance line under the status block.
    void ShowFeedData(qint64 msecsSinceEpoch);
    void SetFeedSilent(bool silent);
    void ShowPublished(const QString& endpoint, const QString& caption);
    void ShowWaiting(int waiting);
    void ShowFinishLatency(qint64 latencyMs);
    // The lines under the status block: the link's state beyond its caption,
    // the web's trouble, a rehearsal web address.
    void ShowLinkDown(const QString& address, const QString& reason);
    void ShowAwaitingData(bool awaiting);
    void ShowWebTrouble(WebTrouble trouble, const QString& reason);
    void ShowRehearsal(const QString& hostAndPort);
    // Until the entries are complete, the window says what to do first
    // (in place of the link's and the web's notes, which have nothing to say yet).
    void ShowMissingEntries(bool user, bool password, bool folder);
    // Documents made for another service or account were set aside unsent.
    void ShowSetAside(const QString& text);
    // The timing databases cannot be read, and why (empty: they can).
    void ShowTimingTrouble(const QString& text);
    // Kinds of documents the service keeps refusing while it takes others (empty: none).
    void ShowKindsRefused(const QString& text);
    // Whether documents wait for a pause that "send now" would cut short.
    void SetWaitCanBeCut(bool can);
    // What a click on "send now" did.
    void ShowSentNow(const QString& text);

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    Entries TypedEntries() const;
    void SaveEntries();
    QWidget* NextAfterSave() const;
    void ChooseFolder();
    void ShowHelp();
    void ShowJournal();
    // Where the designer put the at-a-glance line and the notes above it.
    void KeepGlanceDesign();
    void GlanceChanged();
    void SendMessage();
    void EntryReturnPressed();
    // The web's caption goes with the link's, but never while the web is in
    // trouble or documents wait: it stays red until a post is accepted.
    void ClearWebCaption();
    // The waiting count, the web reason line, the web time's colour and the
    // "send now" button, from what is known of the web now.
    void RefreshWeb();
    // The link's note: the link down, a connection that has sent nothing yet,
    // timing files that cannot be read.
    void RefreshLinkNote();

    std::unique_ptr<Ui::TFormMain> ui_;
    DialogSeam& dialogs_;
    TFormHelp& help_;
    TFormJournal* journal_ = nullptr;
    QLabel* messageAccepted_ = nullptr;
    QString baseCaption_;
    QString updateCaption_;
    bool shown_ = false;
    bool keyPreview_ = false;
    bool closeAllowed_ = false;
    bool closeRequested_ = false;
    GlanceTimes times_;
    // The designed places of the line and the notes (KeepGlanceDesign); GlanceChanged moves them.
    int glanceBottom_ = 0;
    int glanceRowSlot_ = 0;
    QRect rehearsalDesigned_;
    QRect webNoteDesigned_;
    QTimer* waitingShown_ = nullptr; // a non-zero count shows when it runs out
    QTimer* webTick_ = nullptr;
    int waiting_ = 0;           // documents not yet accepted
    int waitingShownCount_ = 0; // what the count shows
    qint64 lastWebSuccess_ = 0; // ms since the epoch; 0: none yet
    WebTrouble webTrouble_ = WebTrouble::None;
    QString webReason_;
    QString lastEndpoint_; // the endpoint of the latest publication judged
    QString linkDown_;     // where and why the link is down; empty while it is up
    bool awaitingData_ = false;
    QString timingTrouble_;
    QString kindsRefused_;
    bool waitCanBeCut_ = false;
    QString sentNowNote_;
    QTimer* sentNowShown_ = nullptr; // the note of "send now" goes when it runs out
    QString setAsideNote_;           // the latest documents set aside, shown while the web has no trouble
    QString settingsFileName_;       // the settings file's name, where the operator mends the web address
};
