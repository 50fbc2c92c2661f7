#pragma once

// The link to the timing PC: one TCP connection to its feed port, kept up by
// itself. A connection attempt that fails is repeated every
// reconnectIntervalMs; a feed silent for watchdogIntervalMs counts as lost and
// is dropped and made again; when the station drops a live link itself it
// pauses reconnectPauseMs, so that the timing PC sees the old link end first.
// Closing ends the link in order and waits at most closeWaitMs for the timing
// PC to let go.

#include "station/chunkparser.h"
#include "station/engineoptions.h"
#include "station/types.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <string>

class QTcpSocket;
class QTimer;

namespace station {

class TimingLink : public QObject {
    Q_OBJECT
public:
    explicit TimingLink(const EngineOptions& options, QObject* parent = nullptr);
    ~TimingLink() override;
    TimingLink(const TimingLink&) = delete;
    TimingLink& operator=(const TimingLink&) = delete;

    // The timing PC's address, as the settings hold it.
    void SetHost(const std::string& host) { host_ = host; }
    bool TimingConnected() const { return timingConnected_; }
    bool ReconnectArmed() const { return reconnectArmed_; }

    // Starts the link with the settings in force: a new connection, or, when
    // the link is already wanted, a restart after reconnectIntervalMs.
    void Start();
    // Drops the link and makes it again (new settings, a cleared web).
    void Restart();
    // The station is closing: the link ends in order; closeAllowed follows.
    void Close();

Q_SIGNALS:
    // What the window shows of the link changed.
    void linkEvent(LinkEvent event);
    void problemReported(const QString& text);
    // The timing PC accepted the connection.
    void connected();
    // The connection is gone (lost, dropped or refused).
    void lost();
    // The link is not up, and why: the timing PC's address with the feed
    // port ("192.168.1.20:5409"; empty without an address) and the reason in
    // the operator's words.
    void notConnected(const QString& address, const QString& reason);
    // A fresh connection is about to be made after the link was dropped.
    void reconnecting();
    // The complete lines at hand after data from the timing PC, each ended
    // with a line feed (possibly none yet); `first` for the first data of a
    // connection. The watchdog waits while the receivers handle them.
    void chunkReceived(const QByteArray& lines, bool first);
    // The close may go ahead: the link is down or did not end in time.
    void closeAllowed();

private:
    bool Connect();
    void OnConnected();
    void OnDisconnected();
    void OnSocketError(int error, const QString& message);
    void ReadFeed();
    void TryReconnect();
    void ReconnectAfterPause();
    void FeedWentSilent();
    void CheckCloseEnded();
    // Nothing followed an unfinished last line within the hold: it is complete.
    void CompleteHeldLine();
    void HandleLines(const std::string& lines, bool first);
    // Drops the socket in use without letting its events start another reconnection.
    void DropSocket();
    void ConnectionLost();
    // Tells the window that the link is down, and why.
    void ExplainDown(const QString& reason);
    void Guard(void (TimingLink::*handler)());

    EngineOptions options_;
    std::string host_;
    bool timingConnected_ = false;
    bool firstChunkPending_ = false;
    FeedLines lines_;
    bool reconnectArmed_ = false;
    bool closing_ = false;
    qint64 closeDeadline_ = 0;

    QTcpSocket* socket_ = nullptr;
    QTimer* reconnectTimer_ = nullptr;
    QTimer* reconnectPause_ = nullptr;
    QTimer* watchdog_ = nullptr;
    QTimer* closeTick_ = nullptr;
    QTimer* lineHold_ = nullptr;
};

} // namespace station
