#include "station/link.h"

#include "station/guard.h"
#include "station/logcategories.h"
#include "text/fields.h"

#include <QDateTime>
#include <QDebug>
#include <QLocale>
#include <QMetaEnum>
#include <QMetaObject>
#include <QTcpSocket>
#include <QTimer>

using namespace Qt::StringLiterals;

namespace station {

namespace {

constexpr qint64 kReadBufferBytes = 256 * 1024;
// What one receive handles at most before it lets other events in.
constexpr qint64 kReadBatchBytes = 1024 * 1024;

// Why the timing PC could not be reached: in the operator's words, and in
// English for the log (Qt's own message speaks the window's language once
// its translation is installed).
struct DownWords {
    QAbstractSocket::SocketError error;
    const char* shown;
    const char* english;
};
constexpr DownWords kDownWords[] = {
    {QAbstractSocket::ConnectionRefusedError, QT_TRANSLATE_NOOP("station::TimingLink", "spojení odmítnuto"),
     "connection refused"},
    {QAbstractSocket::HostNotFoundError, QT_TRANSLATE_NOOP("station::TimingLink", "počítač nenalezen"),
     "host not found"},
    {QAbstractSocket::SocketTimeoutError, QT_TRANSLATE_NOOP("station::TimingLink", "neodpovídá"),
     "no answer in time"},
    {QAbstractSocket::NetworkError, QT_TRANSLATE_NOOP("station::TimingLink", "síť nedostupná"),
     "network unreachable"},
    {QAbstractSocket::RemoteHostClosedError,
     QT_TRANSLATE_NOOP("station::TimingLink", "měřící PC ukončilo spojení"),
     "the timing PC closed the connection"},
};

QString DownReason(QAbstractSocket::SocketError error, const QString& message) {
    for (const DownWords& words : kDownWords) {
        if (words.error == error) {
            return TimingLink::tr(words.shown);
        }
    }
    return message;
}

QString EnglishDownReason(QAbstractSocket::SocketError error) {
    for (const DownWords& words : kDownWords) {
        if (words.error == error) {
            return QString::fromLatin1(words.english);
        }
    }
    return QString::fromLatin1(QMetaEnum::fromType<QAbstractSocket::SocketError>().valueToKey(error));
}

QTimer* OneShot(QObject* parent, int intervalMs) {
    auto* timer = new QTimer(parent);
    timer->setSingleShot(true);
    timer->setInterval(intervalMs);
    return timer;
}

} // namespace

TimingLink::TimingLink(const EngineOptions& options, QObject* parent)
    : QObject(parent), options_(options), reconnectTimer_(OneShot(this, options.reconnectIntervalMs)),
      reconnectPause_(OneShot(this, options.reconnectPauseMs)),
      watchdog_(OneShot(this, options.watchdogIntervalMs)), closeTick_(new QTimer(this)),
      lineHold_(OneShot(this, options.lineHoldMs)) {
    closeTick_->setInterval(options.closeTickMs);
    connect(lineHold_, &QTimer::timeout, this, [this] { Guard(&TimingLink::CompleteHeldLine); });
    connect(reconnectTimer_, &QTimer::timeout, this, [this] { Guard(&TimingLink::TryReconnect); });
    connect(reconnectPause_, &QTimer::timeout, this, [this] { Guard(&TimingLink::ReconnectAfterPause); });
    connect(watchdog_, &QTimer::timeout, this, [this] { Guard(&TimingLink::FeedWentSilent); });
    connect(closeTick_, &QTimer::timeout, this, [this] { Guard(&TimingLink::CheckCloseEnded); });
}

TimingLink::~TimingLink() = default;

void TimingLink::Guard(void (TimingLink::*handler)()) {
    Guarded(
        steps::Link, [this, handler] { (this->*handler)(); },
        [this](const QString& text) { Q_EMIT problemReported(text); });
}

void TimingLink::Start() {
    if (reconnectArmed_) {
        // The link restarts with the new settings.
        reconnectTimer_->start();
    } else if (Connect()) {
        reconnectArmed_ = true;
    }
}

void TimingLink::Restart() {
    reconnectTimer_->start();
}

void TimingLink::Close() {
    reconnectArmed_ = false;
    closing_ = true;
    reconnectTimer_->stop();
    reconnectPause_->stop();
    if (!timingConnected_) {
        qCInfo(lcLink).noquote() << OperatorLine(tr("Stanice končí, spojení s měřícím PC není navázáno"),
                                                 u"closing: the link is down"_s);
        Q_EMIT closeAllowed();
        return;
    }
    qCInfo(lcLink).noquote() << OperatorLine(tr("Stanice končí, ukončuji spojení s měřícím PC"),
                                             u"closing: ending the link to the timing PC"_s);
    // The link is up: it is ended gracefully. The window waits for the
    // disconnect, but never longer than closeWaitMs, so a timing PC that never
    // answers cannot keep the station from closing.
    closeDeadline_ = QDateTime::currentMSecsSinceEpoch() + options_.closeWaitMs;
    socket_->disconnectFromHost();
    closeTick_->start();
}

void TimingLink::CheckCloseEnded() {
    if (!timingConnected_ || QDateTime::currentMSecsSinceEpoch() >= closeDeadline_) {
        if (timingConnected_) {
            qCWarning(lcLink).noquote()
                << OperatorLine(tr("Měřící PC spojení včas neukončilo, stanice končí i tak"),
                                u"the timing PC did not end the link in time; closing anyway"_s);
        }
        closeTick_->stop();
        DropSocket();
        Q_EMIT closeAllowed();
    }
}

void TimingLink::DropSocket() {
    if (socket_ == nullptr) {
        return;
    }
    // Whatever the old connection still reports belongs to a link the station
    // no longer wants: it must not start yet another reconnection.
    socket_->disconnect(this);
    socket_->abort();
    socket_->deleteLater();
    socket_ = nullptr;
}

bool TimingLink::Connect() {
    Q_EMIT linkEvent(LinkEvent::Connecting);
    // A connect on a link that still has a connection drops that one first.
    DropSocket();
    const std::string host(text::TrimBlanks(host_));
    if (host.empty()) {
        ExplainDown(tr("adresa měřícího PC není zadána"));
        return false;
    }
    socket_ = new QTcpSocket(this);
    // Qt reads no further ahead than this, so a flood from the timing PC
    // waits in the system's buffers, not in the station's memory.
    socket_->setReadBufferSize(kReadBufferBytes);
    lines_ = FeedLines(options_.maxLineBytes);
    lineHold_->stop();
    connect(socket_, &QTcpSocket::connected, this, [this] { Guard(&TimingLink::OnConnected); });
    connect(socket_, &QTcpSocket::disconnected, this, [this] { Guard(&TimingLink::OnDisconnected); });
    connect(socket_, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError error) {
        const QString message = socket_ != nullptr ? socket_->errorString() : QString();
        Guarded(
            steps::Link, [this, error, message] { OnSocketError(error, message); },
            [this](const QString& text) { Q_EMIT problemReported(text); });
    });
    connect(socket_, &QTcpSocket::readyRead, this, [this] { Guard(&TimingLink::ReadFeed); });
    qCDebug(lcLink).noquote()
        << u"connecting to %1:%2"_s.arg(QString::fromStdString(host)).arg(options_.feedPort);
    // IPv4 only, as the timing PC listens.
    socket_->connectToHost(QString::fromStdString(host), options_.feedPort, QIODevice::ReadOnly,
                           QAbstractSocket::IPv4Protocol);
    firstChunkPending_ = true;
    reconnectArmed_ = true;
    return true;
}

void TimingLink::OnConnected() {
    const QString address = u"%1:%2"_s.arg(QString::fromStdString(host_)).arg(options_.feedPort);
    qCInfo(lcLink).noquote() << OperatorLine(tr("Spojeno s měřícím PC %1").arg(address),
                                             u"connected to the timing PC at %1"_s.arg(address));
    timingConnected_ = true;
    firstChunkPending_ = true;
    Q_EMIT connected();
    Q_EMIT linkEvent(LinkEvent::Connected);
}

// What every loss of the link does: the watchdog stops and the link shows down.
void TimingLink::ConnectionLost() {
    watchdog_->stop();
    lineHold_->stop();
    timingConnected_ = false;
    Q_EMIT lost();
}

void TimingLink::OnDisconnected() {
    // The timing PC ends the link itself when the event or the heat changes:
    // news, not a fault; the link is made again at once.
    qCInfo(lcLink).noquote() << OperatorLine(tr("Měřící PC ukončilo spojení, připojuji znovu"),
                                             u"the timing PC ended the link; connecting again"_s);
    ConnectionLost();
    ExplainDown(DownReason(QAbstractSocket::RemoteHostClosedError, QString()));
    Q_EMIT linkEvent(LinkEvent::Closed);
    if (reconnectArmed_) {
        reconnectTimer_->start();
    }
}

void TimingLink::OnSocketError(int error, const QString& message) {
    const auto socketError = static_cast<QAbstractSocket::SocketError>(error);
    const QString why = DownReason(socketError, message);
    if (socketError == QAbstractSocket::RemoteHostClosedError) {
        // Told as the link's end by OnDisconnected.
        qCInfo(lcLink).noquote() << OperatorLine(
            tr("Spojení s měřícím PC: %1").arg(why),
            u"link to the timing PC: %1"_s.arg(EnglishDownReason(socketError)));
    } else {
        // Repeated every second while the timing PC is away; the journal counts the repeats.
        qCWarning(lcLink).noquote() << OperatorLine(
            tr("Spojení s měřícím PC selhalo: %1").arg(why),
            u"link to the timing PC failed: %1"_s.arg(EnglishDownReason(socketError)));
    }
    ConnectionLost();
    ExplainDown(why);
    if (!message.isEmpty() && reconnectArmed_) {
        reconnectTimer_->start();
        Q_EMIT linkEvent(LinkEvent::Failed);
    }
}

void TimingLink::TryReconnect() {
    reconnectTimer_->stop();
    reconnectPause_->stop();
    if (timingConnected_) {
        // The station drops the link itself: the old connection's events are
        // cut off so that they cannot ask for another reconnection, and the
        // pause gives the timing PC time to see the link end.
        qCInfo(lcLink).noquote() << OperatorLine(tr("Připojuji se k měřícímu PC znovu"),
                                                 u"dropping the link to connect again"_s);
        socket_->disconnect(this);
        socket_->disconnectFromHost();
        ConnectionLost();
        ExplainDown(tr("připojuji znovu"));
        reconnectPause_->start();
        return;
    }
    ReconnectAfterPause();
}

void TimingLink::ReconnectAfterPause() {
    if (closing_) {
        return;
    }
    Q_EMIT linkEvent(LinkEvent::Reconnecting);
    Q_EMIT reconnecting();
    if (!Connect()) {
        reconnectTimer_->start();
    }
}

void TimingLink::ExplainDown(const QString& reason) {
    const std::string host(text::TrimBlanks(host_));
    Q_EMIT notConnected(host.empty() ? QString()
                                     : u"%1:%2"_s.arg(QString::fromStdString(host)).arg(options_.feedPort),
                        reason);
}

void TimingLink::FeedWentSilent() {
    qCWarning(lcLink).noquote() << OperatorLine(
        tr("Měřící PC %1 s neposlalo žádná data, připojuji znovu")
            .arg(QLocale().toString(options_.watchdogIntervalMs / 1000.0, 'g', 3)),
        u"watchdog: no data from the timing PC for %1 ms; reconnecting"_s.arg(options_.watchdogIntervalMs));
    watchdog_->stop();
    reconnectTimer_->start();
}

void TimingLink::ReadFeed() {
    if (socket_ == nullptr) {
        return;
    }
    std::string complete;
    qint64 taken = 0;
    QByteArray piece;
    while (taken < kReadBatchBytes && !(piece = socket_->read(kReadBufferBytes)).isEmpty()) {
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
    if (socket_ != nullptr && socket_->bytesAvailable() > 0) {
        // More is waiting: it is handled next, after the events queued meanwhile.
        QMetaObject::invokeMethod(
            this, [this] { Guard(&TimingLink::ReadFeed); }, Qt::QueuedConnection);
    }
}

void TimingLink::CompleteHeldLine() {
    if (socket_ != nullptr && timingConnected_) {
        HandleLines(lines_.Flush(), false);
    }
}

void TimingLink::HandleLines(const std::string& lines, bool first) {
    watchdog_->stop();
    Q_EMIT chunkReceived(QByteArray(lines.data(), static_cast<qsizetype>(lines.size())), first);
    watchdog_->start();
}

} // namespace station
