#include "station/link.h"

#include "station/guard.h"
#include "station/logcategories.h"
#include "text/fields.h"

#include <QDateTime>
#include <QDebug>
#include <QMetaObject>
#include <QTcpSocket>
#include <QTimer>

using namespace Qt::StringLiterals;

namespace station {

namespace {

constexpr qint64 kReadBufferBytes = 256 * 1024;
// What one receive handles at most before it lets other events in.
constexpr qint64 kReadBatchBytes = 1024 * 1024;

// The operator's words for why the timing PC could not be reached.
QString DownReason(QAbstractSocket::SocketError error, const QString& message) {
    switch (error) {
    case QAbstractSocket::ConnectionRefusedError:
        return TimingLink::tr("spojení odmítnuto");
    case QAbstractSocket::HostNotFoundError:
        return TimingLink::tr("počítač nenalezen");
    case QAbstractSocket::SocketTimeoutError:
        return TimingLink::tr("neodpovídá");
    case QAbstractSocket::NetworkError:
        return TimingLink::tr("síť nedostupná");
    case QAbstractSocket::RemoteHostClosedError:
        return TimingLink::tr("měřící PC ukončilo spojení");
    default:
        return message;
    }
}

QTimer* OneShot(QObject* parent, int intervalMs) {
    auto* timer = new QTimer(parent);
    timer->setSingleShot(true);
    timer->setInterval(intervalMs);
    return timer;
}

} // namespace

TimingLink::TimingLink(const EngineOptions& options, QObject* parent)
    : QObject(parent), options_(options), TimerReconnect_(OneShot(this, options.reconnectIntervalMs)),
      ReconnectPause_(OneShot(this, options.reconnectPauseMs)),
      watchdog_(OneShot(this, options.watchdogIntervalMs)), QuitTime_(new QTimer(this)),
      lineHold_(OneShot(this, options.lineHoldMs)) {
    QuitTime_->setInterval(options.quitTickMs);
    connect(lineHold_, &QTimer::timeout, this, [this] { Guard(&TimingLink::lineHoldTimer); });
    connect(TimerReconnect_, &QTimer::timeout, this, [this] { Guard(&TimingLink::TimerReconnectTimer); });
    connect(ReconnectPause_, &QTimer::timeout, this, [this] { Guard(&TimingLink::ReconnectAfterPause); });
    connect(watchdog_, &QTimer::timeout, this, [this] { Guard(&TimingLink::watchdogTimer); });
    connect(QuitTime_, &QTimer::timeout, this, [this] { Guard(&TimingLink::QuitTimeTimer); });
}

TimingLink::~TimingLink() = default;

void TimingLink::Guard(void (TimingLink::*handler)()) {
    Guarded(
        steps::Link, [this, handler] { (this->*handler)(); },
        [this](const QString& text) { Q_EMIT problemReported(text); });
}

void TimingLink::SetStatus(StatusLabel label, const char* text, Tone tone) {
    Q_EMIT statusChanged(label, *text == '\0' ? QString() : tr(text), tone);
}

void TimingLink::Start() {
    if (ReconnectArmed_) {
        // The link restarts with the new settings.
        TimerReconnect_->start();
    } else if (TCPConn()) {
        ReconnectArmed_ = true;
    }
}

void TimingLink::Restart() {
    TimerReconnect_->start();
}

void TimingLink::Close() {
    ReconnectArmed_ = false;
    Closing_ = true;
    TimerReconnect_->stop();
    ReconnectPause_->stop();
    if (!TimingConnected_) {
        qCInfo(lcLink) << "closing: the link is down";
        Q_EMIT closeAllowed();
        return;
    }
    qCInfo(lcLink) << "closing: ending the link to the timing PC";
    // The link is up: it is ended gracefully. The window waits for the
    // disconnect, but never longer than closeWaitMs, so a timing PC that never
    // answers cannot keep the station from closing.
    CloseDeadline_ = QDateTime::currentMSecsSinceEpoch() + options_.closeWaitMs;
    TCPclient_->disconnectFromHost();
    QuitTime_->start();
}

void TimingLink::QuitTimeTimer() {
    if (!TimingConnected_ || QDateTime::currentMSecsSinceEpoch() >= CloseDeadline_) {
        if (TimingConnected_) {
            qCWarning(lcLink) << "the timing PC did not end the link in time; closing anyway";
        }
        QuitTime_->stop();
        DropSocket();
        Q_EMIT closeAllowed();
    }
}

void TimingLink::DropSocket() {
    if (TCPclient_ == nullptr) {
        return;
    }
    // Whatever the old connection still reports belongs to a link the station
    // no longer wants: it must not start yet another reconnection.
    TCPclient_->disconnect(this);
    TCPclient_->abort();
    TCPclient_->deleteLater();
    TCPclient_ = nullptr;
}

bool TimingLink::TCPConn() {
    SetStatus(StatusLabel::Run, "", Tone::Default);
    SetStatus(StatusLabel::Codex, "", Tone::Default);
    // A connect on a link that still has a connection drops that one first.
    DropSocket();
    const std::string host(text::TrimBlanks(host_));
    if (host.empty()) {
        ExplainDown(tr("adresa měřícího PC není zadána"));
        return false;
    }
    TCPclient_ = new QTcpSocket(this);
    // Qt reads no further ahead than this, so a flood from the timing PC
    // waits in the system's buffers, not in the station's memory.
    TCPclient_->setReadBufferSize(kReadBufferBytes);
    lines_ = FeedLines(options_.maxLineBytes);
    lineHold_->stop();
    connect(TCPclient_, &QTcpSocket::connected, this, [this] { Guard(&TimingLink::TCPclientConnect); });
    connect(TCPclient_, &QTcpSocket::disconnected, this, [this] { Guard(&TimingLink::TCPclientDisconnect); });
    connect(TCPclient_, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError error) {
        const QString message = TCPclient_ != nullptr ? TCPclient_->errorString() : QString();
        Guarded(
            steps::Link, [this, error, message] { TCPclientError(error, message); },
            [this](const QString& text) { Q_EMIT problemReported(text); });
    });
    connect(TCPclient_, &QTcpSocket::readyRead, this, [this] { Guard(&TimingLink::TCPclientReceive); });
    qCDebug(lcLink).noquote()
        << u"connecting to %1:%2"_s.arg(QString::fromStdString(host)).arg(options_.feedPort);
    // IPv4 only, as the timing PC listens.
    TCPclient_->connectToHost(QString::fromStdString(host), options_.feedPort, QIODevice::ReadOnly,
                              QAbstractSocket::IPv4Protocol);
    firstChunkPending_ = true;
    ReconnectArmed_ = true;
    return true;
}

void TimingLink::TCPclientConnect() {
    qCInfo(lcLink).noquote()
        << u"connected to the timing PC at %1:%2"_s.arg(QString::fromStdString(host_)).arg(options_.feedPort);
    TimingConnected_ = true;
    firstChunkPending_ = true;
    Q_EMIT connected();
    SetStatus(StatusLabel::ConChronyx, QT_TR_NOOP("připojeno"), Tone::Good);
}

// What every loss of the link does: the watchdog stops and the link shows down.
void TimingLink::ConnectionLost() {
    watchdog_->stop();
    lineHold_->stop();
    TimingConnected_ = false;
    Q_EMIT lost();
}

void TimingLink::TCPclientDisconnect() {
    // The timing PC ends the link itself when the event or the heat changes:
    // news, not a fault; the link is made again at once.
    qCInfo(lcLink) << "the timing PC ended the link; connecting again";
    ConnectionLost();
    ExplainDown(DownReason(QAbstractSocket::RemoteHostClosedError, QString()));
    SetStatus(StatusLabel::ConChronyx, QT_TR_NOOP("nepřipojeno"), Tone::Bad);
    SetStatus(StatusLabel::ConWeb, "", Tone::Default);
    if (ReconnectArmed_) {
        TimerReconnect_->start();
    }
}

void TimingLink::TCPclientError(int error, const QString& message) {
    const auto socketError = static_cast<QAbstractSocket::SocketError>(error);
    if (socketError == QAbstractSocket::RemoteHostClosedError) {
        // Told as the link's end by TCPclientDisconnect.
        qCInfo(lcLink).noquote() << u"link to the timing PC: %1"_s.arg(message);
    } else {
        // Repeated every second while the timing PC is away; the journal counts the repeats.
        qCWarning(lcLink).noquote() << u"link to the timing PC failed: %1"_s.arg(message);
    }
    ConnectionLost();
    ExplainDown(DownReason(socketError, message));
    if (!message.isEmpty() && ReconnectArmed_) {
        TimerReconnect_->start();
        SetStatus(StatusLabel::ConChronyx, QT_TR_NOOP("nepřipojeno"), Tone::Bad);
    }
}

void TimingLink::TimerReconnectTimer() {
    TimerReconnect_->stop();
    ReconnectPause_->stop();
    if (TimingConnected_) {
        // The station drops the link itself: the old connection's events are
        // cut off so that they cannot ask for another reconnection, and the
        // pause gives the timing PC time to see the link end.
        qCInfo(lcLink) << "dropping the link to connect again";
        TCPclient_->disconnect(this);
        TCPclient_->disconnectFromHost();
        ConnectionLost();
        ExplainDown(tr("připojuji znovu"));
        ReconnectPause_->start();
        return;
    }
    ReconnectAfterPause();
}

void TimingLink::ReconnectAfterPause() {
    if (Closing_) {
        return;
    }
    SetStatus(StatusLabel::ConWeb, "", Tone::Default);
    SetStatus(StatusLabel::ConChronyx, QT_TR_NOOP("nepřipojeno"), Tone::Bad);
    Q_EMIT reconnecting();
    if (!TCPConn()) {
        TimerReconnect_->start();
    }
}

void TimingLink::ExplainDown(const QString& reason) {
    const std::string host(text::TrimBlanks(host_));
    Q_EMIT notConnected(host.empty() ? QString()
                                     : u"%1:%2"_s.arg(QString::fromStdString(host)).arg(options_.feedPort),
                        reason);
}

void TimingLink::watchdogTimer() {
    qCWarning(lcLink).noquote() << u"watchdog: no data from the timing PC for %1 ms; reconnecting"_s.arg(
        options_.watchdogIntervalMs);
    watchdog_->stop();
    TimerReconnect_->start();
}

void TimingLink::TCPclientReceive() {
    if (TCPclient_ == nullptr) {
        return;
    }
    std::string complete;
    qint64 taken = 0;
    QByteArray piece;
    while (taken < kReadBatchBytes && !(piece = TCPclient_->read(kReadBufferBytes)).isEmpty()) {
        taken += piece.size();
        complete += lines_.Take(std::string_view(piece.constData(), static_cast<std::size_t>(piece.size())));
    }
    if (taken == 0) {
        return;
    }
    if (const std::size_t dropped = lines_.TakeDropped(); dropped > 0) {
        const QString told = tr("Měřící PC poslalo příliš dlouhý řádek (víc než %1 bajtů), řádek byl zahozen")
                                 .arg(options_.maxLineBytes);
        qCWarning(lcLink).noquote() << OperatorLine(
            told, u"a feed line longer than %1 bytes was dropped"_s.arg(options_.maxLineBytes));
        Q_EMIT problemReported(told);
    }
    if (lines_.HasPending()) {
        lineHold_->start(lines_.EndsItsLines() ? options_.lineRestMs : options_.lineHoldMs);
    } else {
        lineHold_->stop();
    }
    const bool first = firstChunkPending_;
    firstChunkPending_ = false;
    HandleLines(complete, first);
    if (TCPclient_ != nullptr && TCPclient_->bytesAvailable() > 0) {
        // More is waiting: it is handled next, after the events queued meanwhile.
        QMetaObject::invokeMethod(
            this, [this] { Guard(&TimingLink::TCPclientReceive); }, Qt::QueuedConnection);
    }
}

void TimingLink::lineHoldTimer() {
    if (TCPclient_ != nullptr && TimingConnected_) {
        HandleLines(lines_.Flush(), false);
    }
}

void TimingLink::HandleLines(const std::string& lines, bool first) {
    watchdog_->stop();
    Q_EMIT chunkReceived(QByteArray(lines.data(), static_cast<qsizetype>(lines.size())), first);
    watchdog_->start();
}

} // namespace station
