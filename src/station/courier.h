#pragma once

// The courier delivers the outbox to the live-results service, on a thread
// of its own, so that neither a slow uplink nor a service that is away ever
// holds up the feed: the race goes on being read and turned into documents,
// and the latest of each kind goes out as soon as the service takes it.
//
// - One kept-alive connection carries the documents one after another.
// - The service is unreachable (no connection, no answer in time): every
//   document waits, and the next try comes after retryFirstMs, doubling up
//   to retryMaxMs.
// - The service refuses one document with 408, 429 or 5xx: that document
//   gets its own such retry, the others go on.
// - The service refuses one for good (401, 404, other 4xx): it waits until
//   the operator saves new entries or a newer document replaces it.
// - A post that is accepted sends every waiting document at once: the
//   service is back.
// - The outbox is written to its file at every change (atomically; synced
//   to the disk while documents wait; a document that goes out at once is
//   written with its outcome), and read back at start: what a station ended
//   during an outage had not delivered goes out after its next start.

#include "publish/request.h"
#include "station/engineoptions.h"
#include "station/outbox.h"
#include "station/types.h"

#include <QObject>
#include <QString>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <string>

class QTimer;

namespace station {

// Where and as whom the documents go.
struct Account {
    std::string url;      // the server's base URL, ending with "/"
    std::string user;     // the user ID
    std::string password; // the password in plain form; nothing is sent while it is blank

    bool operator==(const Account&) const = default;
};

// The outbox file of the options: outboxFile, or "outbox.json" in the
// per-user data folder.
std::filesystem::path OutboxFilePath(const EngineOptions& options);

class Courier : public QObject {
    Q_OBJECT
public:
    // `cancel` ends the exchange in progress and every later one when set.
    Courier(const EngineOptions& options, const std::atomic<bool>* cancel, QObject* parent = nullptr);
    ~Courier() override;
    Courier(const Courier&) = delete;
    Courier& operator=(const Courier&) = delete;

    // All of these run on the courier's thread.

    // Reads the outbox a former run left. A file that cannot be read as an
    // outbox is set aside (renamed beside it) with a warning.
    void Load();
    // The entries the operator saved: documents held for a refusal go again.
    void SetAccount(const Account& account);
    // A newly made document for the account it was made with.
    void Take(Letter letter, const Account& account);
    // The documents not yet accepted.
    int Waiting() const { return static_cast<int>(outbox_.Size()); }

Q_SIGNALS:
    void statusChanged(StatusLabel label, const QString& text, Tone tone);
    void problemReported(const QString& text);
    // One publication was judged: its endpoint and the web status caption.
    void published(const QString& endpoint, const QString& caption);
    void waitingChanged(int waiting);
    // The result document of a finish line was accepted this long after the line arrived.
    void finishDelivered(qint64 latencyMs);

private:
    // Sends the next document that may go, then plans the next step.
    void Pump();
    // Starts the timer for the next thing to do: a document that may go, the
    // end of a pause, a letter's own retry, a course document's expiry.
    void Plan();
    // Writes the outbox file and tells the count; `durable`: synced to the disk.
    void Changed(bool durable = false);
    void Report(const QString& text);
    static std::int64_t Now();

    EngineOptions options_;
    const std::atomic<bool>* cancel_;
    publish::TransportOptions transport_;
    std::filesystem::path file_;
    Outbox outbox_;
    Account account_;
    publish::Connection connection_;
    QTimer* timer_ = nullptr;
    std::int64_t pausedUntil_ = 0; // the service is unreachable: nothing goes before this
    std::int64_t pauseMs_ = 0;     // the pause in force; 0 while the service answers
    bool saveFailing_ = false;
    bool synced_ = false; // the file as written is on the disk
    QString lastProblem_; // the latest problem told; the same one is not told again
};

} // namespace station
