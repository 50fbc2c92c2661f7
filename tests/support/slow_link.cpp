/*
 * Relays TCP connections through a worker object that lives on its own thread with a Qt event
 * loop. Accepting a client opens a matching connection to the server; bytes read on one side are
 * cut into pieces, stamped with a due time and queued in a lane, and one timer per pair has them
 * written to the other side when due. Sockets, lanes and timers belong to the worker's thread, so
 * start, stop and the outage switch reach them through blocking queued calls. The port and the
 * atomic connection count are read directly.
 */
#include "slow_link.h"

#include <QElapsedTimer>
#include <QHostAddress>
#include <QObject>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <deque>
#include <list>
#include <stdexcept>

namespace testsupport {

namespace {

// Pieces are cut this small, so that a large body trickles as it would.
constexpr qint64 kPiece = 8 * 1024;

// One direction of one connection: what was read, and when it may go on.
struct Lane {
    struct Piece {
        qint64 dueMs;
        QByteArray bytes;
    };
    std::deque<Piece> pieces;
    qint64 busyUntilMs = 0; // the link carries the earlier pieces until then
    // Set when the reading side disconnects: pieces still queued are delivered before the other
    // side is closed.
    bool closeWhenEmpty = false;
};

// The QPointers turn null when Qt deletes a socket, which the code below tests for. A pair stays
// in the list until the worker stops, even after both its connections ended.
struct Pair {
    QPointer<QTcpSocket> client;
    QPointer<QTcpSocket> server;
    Lane up;   // client -> server
    Lane down; // server -> client
    QTimer* timer = nullptr;
};

} // namespace

class SlowLinkWorker : public QObject {
public:
    SlowLinkWorker(int serverPort, SlowLink::Shape shape) : serverPort_(serverPort), shape_(shape) {
        // Must come before the first queued call, which runs on the thread the object lives in.
        moveToThread(&thread_);
        thread_.start();
        bool listening = false;
        // Blocking keeps the captured local `listening` alive while the lambda uses it, and has
        // port_ set before the constructor returns.
        QMetaObject::invokeMethod(
            this,
            [this, &listening] {
                clock_.start();
                listener_ = new QTcpServer(this);
                listening = listener_->listen(QHostAddress::LocalHost, 0);
                port_ = listener_->serverPort();
                connect(listener_, &QTcpServer::newConnection, this, [this] { Accept(); });
            },
            Qt::BlockingQueuedConnection);
        if (!listening) {
            // A throwing constructor skips the destructor, and a QThread must not be destroyed
            // while it runs.
            Stop();
            throw std::runtime_error("the slow link cannot listen on 127.0.0.1");
        }
    }

    ~SlowLinkWorker() override { Stop(); }
    SlowLinkWorker(const SlowLinkWorker&) = delete;
    SlowLinkWorker& operator=(const SlowLinkWorker&) = delete;

    int Port() const { return port_; }
    std::size_t Connections() const { return connections_.load(); }

    // Returns only after the existing connections are cut. It must not be called from the worker's
    // own thread, where the blocking call would deadlock.
    void SetDown(bool down) {
        QMetaObject::invokeMethod(
            this,
            [this, down] {
                down_ = down;
                if (down) {
                    for (Pair& pair : pairs_) {
                        Cut(pair);
                    }
                }
            },
            Qt::BlockingQueuedConnection);
    }

private:
    void Stop() {
        // Without a running event loop the blocking call below would wait forever.
        if (!thread_.isRunning()) {
            return;
        }
        QMetaObject::invokeMethod(
            this,
            [this] {
                // Cut first, clear second: aborting a socket can emit disconnected at once, and
                // that handler still uses the pair's address.
                for (Pair& pair : pairs_) {
                    Cut(pair);
                }
                pairs_.clear();
                delete listener_;
                listener_ = nullptr;
                // An object can only be moved away by the thread it lives in, so this happens
                // before the loop quits. The remaining children, the server sockets and timers,
                // move along and are deleted with the worker.
                moveToThread(thread_.thread());
            },
            Qt::BlockingQueuedConnection);
        thread_.quit();
        thread_.wait();
    }

    qint64 Now() const { return clock_.elapsed(); }

    // How long `bytes` take at the rate, in ms.
    static qint64 Carry(qint64 bytes, std::uint64_t bitsPerSecond) {
        if (bitsPerSecond == 0) {
            return 0;
        }
        // Rounds down: 8192 bytes at 1000000 bit/s are 65536000 / 1000000 = 65 ms.
        return static_cast<qint64>(static_cast<std::uint64_t>(bytes) * 8 * 1000 / bitsPerSecond);
    }

    void Accept() {
        while (QTcpSocket* client = listener_->nextPendingConnection()) {
            if (down_) {
                client->abort();
                client->deleteLater();
                continue;
            }
            // Counted only past the outage check, so connections closed while down do not appear
            // in the total.
            ++connections_;
            pairs_.emplace_back();
            Pair& pair = pairs_.back();
            pair.client = client;
            pair.server = new QTcpSocket(this);
            pair.timer = new QTimer(this);
            pair.timer->setSingleShot(true);
            pair.timer->setTimerType(Qt::PreciseTimer); // a coarse timer may fire 5 % early
            auto* p = &pair;
            connect(pair.timer, &QTimer::timeout, this, [this, p] { Deliver(*p); });
            connect(client, &QTcpSocket::readyRead, this, [this, p] { Read(*p, *p->client, p->up, true); });
            connect(pair.server, &QTcpSocket::readyRead, this,
                    [this, p] { Read(*p, *p->server, p->down, false); });
            // Pieces the client sent before this connection was up wait in the up lane; this call
            // sends those already due and plans the rest.
            connect(pair.server, &QTcpSocket::connected, this, [this, p] { Deliver(*p); });
            connect(client, &QTcpSocket::disconnected, this, [this, p] {
                p->up.closeWhenEmpty = true;
                Deliver(*p);
            });
            connect(pair.server, &QTcpSocket::disconnected, this, [this, p] {
                p->down.closeWhenEmpty = true;
                Deliver(*p);
            });
            pair.server->connectToHost(QHostAddress::LocalHost, static_cast<quint16>(serverPort_));
        }
    }

    void Read(Pair& pair, QTcpSocket& from, Lane& lane, bool up) {
        const std::uint64_t rate = up ? shape_.upBitsPerSecond : shape_.downBitsPerSecond;
        // Empties the socket's buffer, because readyRead is not repeated for bytes already
        // announced.
        while (from.bytesAvailable() > 0) {
            const QByteArray bytes = from.read(kPiece);
            // An idle link starts carrying now, a busy one after its previous piece. With 65 ms
            // per piece and a 100 ms round trip, two pieces read at 1000 are due at 1065 + 50 =
            // 1115 and 1130 + 50 = 1180. Half the round trip is left out of busyUntilMs, so
            // latency delays pieces without lowering the rate.
            const qint64 start = std::max(Now(), lane.busyUntilMs);
            lane.busyUntilMs = start + Carry(bytes.size(), rate);
            lane.pieces.push_back({lane.busyUntilMs + shape_.roundTrip.count() / 2, bytes});
        }
        Deliver(pair);
    }

    // Writes what is due in both directions, and plans the next delivery.
    void Deliver(Pair& pair) {
        const qint64 now = Now();
        // -1 means that no lane has a piece to plan for.
        qint64 next = -1;
        const auto lane = [&](Lane& l, QTcpSocket* to, QTcpSocket* other) {
            const bool ready = to != nullptr && to->state() == QAbstractSocket::ConnectedState;
            // Due times never decrease within a lane, so looking at the front piece is enough.
            while (ready && !l.pieces.empty() && l.pieces.front().dueMs <= now) {
                to->write(l.pieces.front().bytes);
                l.pieces.pop_front();
            }
            if (!l.pieces.empty()) {
                if (!ready) {
                    return; // delivered once the connection is up
                }
                const qint64 due = l.pieces.front().dueMs;
                next = next < 0 ? due : std::min(next, due);
            } else if (l.closeWhenEmpty) {
                // Cleared before disconnecting, since disconnectFromHost can emit disconnected at
                // once and enter Deliver again for this pair.
                l.closeWhenEmpty = false;
                if (to != nullptr) {
                    to->disconnectFromHost();
                }
                // `other` is the side the lane reads from. Deletion is deferred because this may
                // run inside that socket's own signal.
                if (other != nullptr && other->state() == QAbstractSocket::UnconnectedState) {
                    other->deleteLater();
                }
            }
        };
        lane(pair.up, pair.server, pair.client);
        lane(pair.down, pair.client, pair.server);
        if (next >= 0 && pair.timer != nullptr) {
            // One timer serves both lanes: it is set to the earlier due time, and starting it
            // again replaces the previous plan.
            pair.timer->start(static_cast<int>(std::max<qint64>(0, next - now)));
        }
    }

    void Cut(Pair& pair) {
        // The queues are emptied first, so that the disconnected handlers set off by abort find
        // nothing left to deliver.
        pair.up.pieces.clear();
        pair.down.pieces.clear();
        if (pair.client != nullptr) {
            pair.client->abort();
        }
        if (pair.server != nullptr) {
            pair.server->abort();
        }
        if (pair.timer != nullptr) {
            pair.timer->stop();
        }
    }

    QThread thread_;
    QElapsedTimer clock_;
    QTcpServer* listener_ = nullptr;
    int serverPort_;
    SlowLink::Shape shape_;
    int port_ = 0;
    bool down_ = false;
    std::atomic<std::size_t> connections_{0};
    // A list: the pairs' addresses are captured by their sockets' handlers.
    std::list<Pair> pairs_;
};

SlowLink::SlowLink(int serverPort, Shape shape)
    : worker_(std::make_unique<SlowLinkWorker>(serverPort, shape)) {}

SlowLink::~SlowLink() = default;

int SlowLink::Port() const {
    return worker_->Port();
}

std::string SlowLink::BaseUrl(bool tls) const {
    return std::string(tls ? "https" : "http") + "://127.0.0.1:" + std::to_string(Port());
}

void SlowLink::SetDown(bool down) {
    worker_->SetDown(down);
}

std::size_t SlowLink::ConnectionCount() const {
    return worker_->Connections();
}

} // namespace testsupport
