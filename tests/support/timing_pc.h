#pragma once

// The timing PC as a script: a listening socket on 127.0.0.1 that keeps the
// station's connections, throws away what the station sends, and notes when
// the connections came and when the station ended them. The test writes the
// feed itself with Send and can end the link from this side with Drop. Needs
// the application's event loop (the test's waits run it).

#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QTcpServer>

class QTcpSocket;

namespace testsupport {

class TimingPc : public QObject {
public:
    QTcpServer server;
    QList<QTcpSocket*> connections;
    // When each connection came and when the station ended one, on `clock`
    // (started with the object).
    QList<qint64> connectedAt;
    QList<qint64> closedByStationAt;
    QElapsedTimer clock;

    TimingPc();
    ~TimingPc() override;
    TimingPc(const TimingPc&) = delete;
    TimingPc& operator=(const TimingPc&) = delete;

    // Listens on `port`, or on a port the system picks.
    bool Listen(quint16 port = 0);
    quint16 Port() const { return server.serverPort(); }
    // The newest connection, or nullptr before the first.
    QTcpSocket* Last() const { return connections.isEmpty() ? nullptr : connections.last(); }
    // Writes to the newest connection.
    void Send(const QByteArray& bytes) const;
    // The timing PC ends the newest link itself (not counted as closed by the station).
    void Drop();

private:
    QList<QTcpSocket*> dropped_;
};

} // namespace testsupport
