/*
 * Accepts connections on loopback and logs their times on one clock, started in the constructor.
 * The accept handler fills the lists, and each socket's own handlers discard its input and log its
 * end. Send and Drop need a connection first.
 */
#include "timing_pc.h"

#include <QHostAddress>
#include <QTcpSocket>

namespace testsupport {

TimingPc::TimingPc() {
    clock.start();
    connect(&server, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket* s = server.nextPendingConnection()) {
            connections << s;
            connectedAt << clock.elapsed();
            connect(s, &QTcpSocket::readyRead, s, [s] { s->readAll(); });
            connect(s, &QTcpSocket::disconnected, this, [this, s] {
                if (!dropped_.contains(s)) {
                    closedByStationAt << clock.elapsed();
                }
            });
        }
    });
}

TimingPc::~TimingPc() {
    // The connections go with the server, after the lists their events write to.
    for (QTcpSocket* s : connections) {
        s->disconnect(this);
    }
}

bool TimingPc::Listen(quint16 port) {
    return server.listen(QHostAddress(QStringLiteral("127.0.0.1")), port);
}

void TimingPc::Send(const QByteArray& bytes) const {
    Last()->write(bytes);
    Last()->flush();
}

void TimingPc::Drop() {
    // Marked first: disconnectFromHost can emit disconnected at once when nothing waits to be
    // written.
    dropped_ << Last();
    Last()->disconnectFromHost();
}

} // namespace testsupport
