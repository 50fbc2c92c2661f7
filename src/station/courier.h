#pragma once

// The courier delivers the outbox to the live-results service. Its own
// thread keeps the outbox and the outbox file; the exchanges with the
// service run on a sender thread beside it, so that neither a slow uplink
// nor a service that is away ever holds up the feed or the outbox file: the
// race goes on being read and turned into documents, and the latest of each
// kind goes out as soon as the service takes it.
//
// - One kept-alive connection carries the documents one after another.
// - Every document goes only to the service and account it was made for.
//   Documents made for another (a rehearsal's, before the address or the user
//   ID changed) are never sent: they are set aside in a file of their own
//   beside the outbox, and the operator is told how many and for which.
// - What follows an exchange is the retry rule's (retryrule.h): accepted,
//   this document again after a wait, everything paused, or held for new
//   entries. Every wait runs on the steady clock, so a PC's clock set back or
//   forward changes nothing.
// - A post that is accepted sends every waiting document at once: the
//   service is back.
// - The outbox file: a document the service takes at once never touches the
//   disk. One not accepted within outboxSaveMs (still in flight, or waiting)
//   is in the file by then, synced to the disk, so that a station ended at
//   any moment, even by a power cut, sends it after its next start. Once a
//   document is accepted, the file no longer holds it or anything older of
//   its endpoint before the next exchange begins; a file that cannot be
//   rewritten then (a full disk) is removed rather than left to send old
//   documents after newer ones. With nothing waiting there is no file.
// - One writer per outbox file: every station of this Windows user meets the
//   same file, so whoever reads or writes it holds the lock beside it
//   (`<file>.lock`, released once nothing waits). A station that finds it held
//   by another says so and keeps its documents in memory until it is free;
//   a lock left by a killed station is free at once.

#include "publish/endpoint.h"
#include "publish/request.h"
#include "station/engineoptions.h"
#include "station/outbox.h"
#include "station/retryrule.h"
#include "station/types.h"

#include <QObject>
#include <QString>
#include <QThread>
#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

class QLockFile;
class QTimer;

namespace station {

// Where and as whom the documents go.
struct Account {
    std::string url;      // the server's base URL, ending with "/"
    std::string user;     // the user ID
    std::string password; // the password in plain form; nothing is sent while it is blank

    Target Where() const { return Target{url, user}; }
    bool operator==(const Account&) const = default;
};

// The operator's words for why an exchange failed ("server nenalezen",
// "spojení odmítnuto", "certifikát serveru neplatný", "vypršel čas", ...) or,
// for an answer that is not a success, for what the service said.
QString OperatorReason(const publish::Outcome& outcome);

// The outbox file of the options: outboxFile, or "outbox.json" in the
// per-user data folder.
std::filesystem::path OutboxFilePath(const EngineOptions& options);

class Sender;

class Courier : public QObject {
    Q_OBJECT
public:
    // `cancel` ends the exchange in progress and every later one when set
    // (Stop() does the same).
    Courier(const EngineOptions& options, const std::atomic<bool>* cancel, QObject* parent = nullptr);
    // Ends the exchange in flight and writes what waits to the outbox file.
    ~Courier() override;
    Courier(const Courier&) = delete;
    Courier& operator=(const Courier&) = delete;

    // These run on the courier's thread.

    // Reads the outbox a former run left; removes the temporary files of a
    // write that a former run did not finish, and what was set aside more
    // than a week ago. A file that cannot be read as an outbox is set aside
    // (renamed beside it) with a warning.
    void Load();
    // The entries the operator saved: documents held for a refusal go again;
    // documents made for another service or account are set aside.
    void SetAccount(const Account& account);
    // A newly made document for the account it was made with.
    void Take(Letter letter, const Account& account);
    // The documents not yet accepted.
    int Waiting() const { return static_cast<int>(outbox_.Size()); }

    // The operator asked to try at once: the pause after an unreachable
    // service and every document's own retry wait end now.
    void SendNow();

    // Ends the exchange in flight and every later one; from any thread.
    void Stop() { stop_ = true; }

Q_SIGNALS:
    void problemReported(const QString& text);
    // One publication was judged: its endpoint and the exchange's outcome as
    // the request layer states it ("OK", "<code> <reason>", "500 " when no
    // answer came). webTrouble follows with what it means.
    void published(const QString& endpoint, const QString& caption);
    void waitingChanged(int waiting);
    // The result document of a finish line was accepted this long after the line arrived.
    void finishDelivered(qint64 latencyMs);
    // After every exchange: what keeps the documents from the service, with
    // the reason in the operator's words (empty for None; the address a
    // redirect points to for Redirect).
    void webTrouble(WebTrouble trouble, const QString& reason);
    // Documents made for another service or account were set aside, unsent:
    // how many, and for which, in the operator's words.
    void documentsSetAside(const QString& text);
    // Kinds of documents the service has refused for stuckKindMs while it
    // takes others, and why, in the operator's words; empty once it takes
    // them again.
    void kindsRefused(const QString& text);
    // Whether documents wait for a pause or a retry that SendNow would cut
    // short; said when that changes.
    void waitCanBeCut(bool can);
    // What SendNow did, in the operator's words.
    void sentNow(const QString& text);

private:
    // Hands the next document that may go to the sender.
    void Pump();
    // The sender's outcome for a letter (as it was when it went).
    // `accountChange` is the count of account changes when it went.
    void Judge(const Letter& sent, std::uint64_t accountChange, const publish::Outcome& outcome,
               qint64 tookMs, std::size_t bytes);
    // What an accepted document sets going; what a refused one leads to.
    void Accepted(const Letter& letter, std::int64_t now);
    void Refused(const Letter& letter, const publish::Outcome& outcome, const RetryDecision& decision,
                 std::int64_t now);
    // Starts the timer for the next thing to do: a document that may go, the
    // end of a pause, a letter's own retry, a course document's expiry.
    void Plan();
    // The outbox file holds what waits (synced to the disk), or is removed
    // when nothing waits. A file that cannot be written stays as it was,
    // unless `stale`: then it is removed.
    void Save(bool stale);
    // Save() when the file does not hold what waits; the outbox-save timer.
    void SaveIfBehind();
    // Arms the outbox-save timer for a letter that may not be accepted in time.
    void SaveSoon(int ms);
    // Takes the lock of the outbox file when this station does not hold it
    // yet, and then takes in what the file holds. False when another station
    // holds it (said once).
    bool OwnFile();
    // Reads the outbox file into the outbox (its letters before this run's own).
    void ReadFile();
    void ReleaseFile();
    // The letters not made for the current account leave the outbox, unsent,
    // into a file of their own; the operator is told.
    void SetAsideOtherTargets();
    void SetAside(const std::vector<Letter>& letters);
    // A kind of document is refused (since `now`), or taken again; told when
    // the refusal has lasted stuckKindMs.
    void KindRefused(publish::Endpoint endpoint, const QString& reason, std::int64_t now);
    void KindTaken(publish::Endpoint endpoint, std::int64_t now);
    void TellRefusedKinds();
    bool Cancelled() const { return stop_ || (cancel_ != nullptr && cancel_->load()); }
    void Report(const QString& text);
    std::int64_t Now() const { return clock_.SteadyMs(); }

    EngineOptions options_;
    const Clock& clock_;
    const std::atomic<bool>* cancel_;
    std::atomic<bool> stop_{false};
    std::filesystem::path file_;
    std::unique_ptr<QLockFile> lock_;
    bool fileOwned_ = false; // this station holds the lock of the outbox file
    bool lockRefusedSaid_ = false;
    Outbox outbox_;
    Account account_;
    bool accountKnown_ = false;        // the settings' account was given once
    std::uint64_t accountChanges_ = 0; // counts the account's changes, to know which one a post went with
    QTimer* timer_ = nullptr;
    QTimer* saveTimer_ = nullptr;
    QThread senderThread_;
    Sender* sender_ = nullptr;
    bool posting_ = false;         // a letter is with the sender
    std::uint64_t inFlight_ = 0;   // its serial
    std::int64_t pausedUntil_ = 0; // steady clock: nothing goes before this
    std::int64_t pauseMs_ = 0;     // the pause in force; 0 while the service answers
    bool saveFailing_ = false;
    // What the outbox file holds: the serial and endpoint of each of its
    // letters, in the outbox's numbering (empty: no file).
    std::vector<std::pair<std::uint64_t, publish::Endpoint>> inFile_;
    QString lastProblem_; // the latest problem told; the same one is not told again
    // When the service stopped taking documents (steady clock; 0: it takes
    // them), for the journal's line at the end of the outage.
    std::int64_t outageSince_ = 0;
    // Since when each endpoint's documents are refused for now while the
    // service answers (steady clock; 0: they are not), told once at each end.
    std::array<std::int64_t, publish::kEndpoints.size()> refusedSince_{};
    std::array<QString, publish::kEndpoints.size()> refusedWhy_; // the latest reason of each
    QTimer* stuckTimer_ = nullptr;
    QString refusedKindsTold_;  // what kindsRefused said last
    bool waitCanBeCut_ = false; // what waitCanBeCut said last
    bool refusalSaid_ = false;  // the refused ID or password is in the journal
    bool redirectSaid_ = false; // the redirect is in the journal
};

} // namespace station
