#include "station/instance.h"

#include "platform/process.h"

#include <QCryptographicHash>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QStandardPaths>
#include <QSysInfo>
#include <chrono>
#include <system_error>

using namespace Qt::StringLiterals;

namespace station {

namespace {

// What a later start writes, and what the running station answers once its
// window is in front.
constexpr QByteArrayView kShowRequest = "show\n";
constexpr QByteArrayView kShown = "shown\n";

QString Q(const std::filesystem::path& path) {
    return QString::fromStdU16String(path.u16string());
}

// A file or folder as one name, however it was reached: absolute, without
// "." and "..", links resolved as far as it exists, one kind of separator.
QString CanonicalName(const std::filesystem::path& file) {
    std::error_code error;
    std::filesystem::path canonical = std::filesystem::weakly_canonical(file, error);
    if (error) {
        canonical = std::filesystem::absolute(file, error);
    }
    QString name = QDir::cleanPath(Q(error ? file : canonical));
#ifdef Q_OS_WIN
    // One file has one name whatever the letter case the operator used.
    name = name.toLower();
#endif
    return name;
}

} // namespace

std::filesystem::path DataFolder() {
    return std::filesystem::path(
        QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation).toStdU16String());
}

InstallNames NamesOfInstall(const std::filesystem::path& settingsFile,
                            const std::filesystem::path& dataFolder) {
    // The data folder is the user's own: the same install run by two users
    // of one computer is two stations, each with its own outbox.
    const QByteArray key = (CanonicalName(settingsFile) + u'\n' + CanonicalName(dataFolder)).toUtf8();
    const QString hash =
        QString::fromLatin1(QCryptographicHash::hash(key, QCryptographicHash::Sha256).toHex().left(16));
    InstallNames names;
    names.lockFile = dataFolder / ("station-" + hash.toStdString() + ".lock");
    names.serverName = u"orvana-ruru-"_s + hash;
    return names;
}

std::optional<qint64> LockHolder(const std::filesystem::path& lockFile) {
    // Read, never taken: a station that asks for its own lock at this moment
    // must not find it held by the one who only looks.
    const QLockFile lock(Q(lockFile));
    qint64 pid = 0;
    QString host;
    QString application;
    if (!lock.getLockInfo(&pid, &host, &application)) {
        return std::nullopt;
    }
    if (!host.isEmpty() && host != QSysInfo::machineHostName()) {
        return pid; // another computer's station, on a shared folder
    }
    if (pid > 0 && platform::WaitForProcessEnd(pid, std::chrono::milliseconds(0))) {
        return std::nullopt; // left by a station that is gone: stale
    }
    return pid;
}

StationInstance::StationInstance(const std::filesystem::path& settingsFile, QObject* parent)
    : QObject(parent), names_(NamesOfInstall(settingsFile)),
      lock_(std::make_unique<QLockFile>(Q(names_.lockFile))) {
    if (!QDir().mkpath(Q(names_.lockFile.parent_path()))) {
        problem_ = u"the data folder %1 cannot be made"_s.arg(Q(names_.lockFile.parent_path()));
        return;
    }
    // A station holds its lock for as long as it runs: the lock is stale
    // when its process is gone, never because it is old.
    lock_->setStaleLockTime(0);
    if (lock_->tryLock(0)) {
        claim_ = Claim::Ours;
        Listen();
        return;
    }
    if (lock_->error() == QLockFile::LockFailedError) {
        claim_ = Claim::Running;
        QString host;
        QString application;
        if (!lock_->getLockInfo(&holder_, &host, &application)) {
            holder_ = 0;
        }
        return;
    }
    problem_ = u"the lock file %1 cannot be made (%2)"_s.arg(
        Q(names_.lockFile),
        lock_->error() == QLockFile::PermissionError ? u"no permission"_s : u"unknown error"_s);
}

StationInstance::~StationInstance() = default;

void StationInstance::Listen() {
    server_ = new QLocalServer(this);
    // Only this user's own programs may ask for the window.
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    // A socket file that a killed station left behind; the lock says no
    // station of this install runs now.
    QLocalServer::removeServer(names_.serverName);
    if (!server_->listen(names_.serverName)) {
        problem_ = u"later starts cannot reach this station (%1: %2)"_s.arg(names_.serverName,
                                                                            server_->errorString());
        return;
    }
    connect(server_, &QLocalServer::newConnection, this, &StationInstance::Answer);
}

void StationInstance::Answer() {
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            if (!socket->canReadLine()) {
                if (socket->bytesAvailable() > kShowRequest.size()) {
                    socket->abort();
                }
                return;
            }
            if (socket->readLine(kShowRequest.size() + 1) == kShowRequest) {
                Q_EMIT showRequested();
                socket->write(kShown.data(), kShown.size());
            }
            socket->disconnectFromServer();
        });
    }
}

bool StationInstance::AskToShowWindow(int boundMs) const {
    QLocalSocket socket;
    socket.connectToServer(names_.serverName);
    if (!socket.waitForConnected(boundMs)) {
        return false;
    }
    socket.write(kShowRequest.data(), kShowRequest.size());
    if (!socket.waitForBytesWritten(boundMs)) {
        return false;
    }
    while (!socket.canReadLine()) {
        if (!socket.waitForReadyRead(boundMs)) {
            return false;
        }
    }
    return socket.readLine(kShown.size() + 1) == kShown;
}

} // namespace station
