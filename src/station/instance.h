#pragma once

// One station per install. Two stations of one install (one settings file)
// would both connect to the timing PC, which keeps one link and drops the
// other, publish the same race twice and write one outbox file. So the first
// start holds a lock file in the per-user data folder, named for the
// settings file; a later start finds it held, asks the running station
// through a local socket of the same name to bring its window to the front,
// and ends before it has connected, published or written anything.
//
// The lock is stale as soon as the process that took it is gone: a station
// that was killed, or crashed and is started again by its supervisor, never
// blocks the next start. Stations of other installs (other settings files,
// as rehearsals and tests run them side by side) each have a lock of their own.

#include <QObject>
#include <QString>
#include <filesystem>
#include <memory>
#include <optional>

class QLocalServer;
class QLockFile;

namespace station {

// The per-user data folder of the station ("<local app data>/Orvana Ruru"),
// where its lock files, outbox and log files are.
std::filesystem::path DataFolder();

// The lock file and the local socket's name of the install whose settings
// file is `settingsFile`, for the user whose data folder is `dataFolder`.
struct InstallNames {
    std::filesystem::path lockFile;
    QString serverName;
};
InstallNames NamesOfInstall(const std::filesystem::path& settingsFile,
                            const std::filesystem::path& dataFolder = DataFolder());

// The process that holds the lock file `lockFile` (a QLockFile) now, this
// process included; nothing when none does (no lock file, or one whose
// process is gone). The lock is only read, never taken, so that looking
// never keeps its owner from it. A process id of 0: held by a process that
// could not be named.
std::optional<qint64> LockHolder(const std::filesystem::path& lockFile);

class StationInstance : public QObject {
    Q_OBJECT
public:
    enum class Claim {
        Ours,     // this start is the install's station
        Running,  // another process is: this one must end
        Unlocked, // the lock could not be made (a data folder that cannot be written): the station runs all
                  // the same
    };

    // Claims the install of `settingsFile`: takes its lock and listens for
    // later starts of the same install.
    explicit StationInstance(const std::filesystem::path& settingsFile, QObject* parent = nullptr);
    ~StationInstance() override;
    StationInstance(const StationInstance&) = delete;
    StationInstance& operator=(const StationInstance&) = delete;

    Claim Claimed() const { return claim_; }
    // The running station's process id (Running; 0 when it could not be read).
    qint64 Holder() const { return holder_; }
    // Why the lock could not be made or the later starts cannot be heard
    // (English, for the journal); empty when all is well.
    const QString& Problem() const { return problem_; }
    const InstallNames& Names() const { return names_; }

    // Running: asks the running station to bring its window to the front.
    // True when it said it did within boundMs.
    bool AskToShowWindow(int boundMs) const;

Q_SIGNALS:
    // A later start of this install asks for the window (Ours only).
    void showRequested();

private:
    void Listen();
    void Answer();

    InstallNames names_;
    std::unique_ptr<QLockFile> lock_;
    QLocalServer* server_ = nullptr;
    Claim claim_ = Claim::Unlocked;
    qint64 holder_ = 0;
    QString problem_;
};

} // namespace station
