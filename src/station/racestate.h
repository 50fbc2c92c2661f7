#pragma once

// The race as the station knows it: the settings record, the password, the
// event and heat being timed with the event's codex, the start-list record,
// and the timing databases they are read from. Its operations turn lines of
// the feed into documents and hand them to the publisher.

#include "publish/writer.h"
#include "race/records.h"
#include "settings/settings.h"
#include "station/chunkparser.h"
#include "station/engineoptions.h"
#include "station/publisher.h"
#include "station/types.h"
#include "timingdb/uSQLiteComm.h"

#include <QObject>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class QTimer;

namespace station {

class RaceState : public QObject {
    Q_OBJECT
public:
    RaceState(const EngineOptions& options, Publisher& publisher, QObject* parent = nullptr);

    settings::TConfig& Config() { return Config_; }
    const settings::TConfig& Config() const { return Config_; }
    const std::string& UserPassword() const { return UserPassword_; }
    void SetUserPassword(std::string password) { UserPassword_ = std::move(password); }
    const std::string& CurrentEvent() const { return CurrentEvent_; }
    const std::string& CurrentHeat() const { return CurrentHeat_; }
    const std::string& CurrentCodex() const { return CurrentCodex_; }
    const std::vector<std::string>& StartListState() const { return StartListState_; }

    // Where and as whom the documents go: the settings and the password.
    Account CurrentAccount() const;

    // The start-up forgets what an earlier run knew of the race.
    void Reset();
    // Every start list is published again with the next sync line.
    void ForgetStartLists() { StartListState_.clear(); }

    // The link to the timing PC is up, or lost: no more online retries then,
    // and the databases are closed.
    void LinkUp();
    void LinkLost();
    void CloseDatabases();

    // The first chunk of a connection: reads the online state and publishes
    // it, or retries every recDbIntervalMs until it can.
    void ReadOnlineState();
    // The lines of one chunk, which arrived at `arrived` (steady clock, ms):
    // every sync line at once, then the last run line and the last finish
    // line, each step on its own.
    void HandleChunk(const ParsedChunk& chunk, std::int64_t arrived = 0);
    void Update_Text(const std::string& text);
    // Clears every race of this user on the web.
    void ClearWeb();
    // Publishes again what the timing files hold now: the online state,
    // every start list and the current heat's result list, for a web service
    // that lost them or a new account. False when the online state cannot
    // be read (the operator is told why).
    bool RepublishAll();

Q_SIGNALS:
    void statusChanged(StatusLabel label, const QString& text, Tone tone);
    void problemReported(const QString& text);

private:
    std::string EventDbBaseName() const;
    void timerRecDbTimer();
    // Reads the online state and writes its document; nothing when it cannot
    // be read (the caller retries).
    std::optional<publish::WireDocument> SQL_GET_ONLINE();
    // The NAT/CLUB column as the operator's switches have it.
    race::ListColumns Columns() const;
    void Send_Sync(const std::string& line);
    void Send_StartList();
    void Update_Trat(const std::string& line);
    void Update_Finish(const std::string& line, std::int64_t arrived);
    // A read of the timing databases failed: the operator is told why, and
    // the online state is read again shortly.
    void ReadFailed(const char* what);
    void SetStatus(StatusLabel label, const std::string& text, Tone tone);
    // The race's milestones in the journal: the event and heat being timed
    // when they change, start lists changed (or, `known` false, first
    // published), the first finish line of a heat.
    void AnnounceHeat();
    void AnnounceStartLists(bool known);
    void AnnounceFirstFinish(const std::vector<std::string>& fields);

    Publisher& publisher_;
    settings::TConfig Config_;
    std::string UserPassword_;
    std::string CurrentEvent_ = "0";
    std::string CurrentHeat_ = "0";
    std::string CurrentCodex_;
    std::vector<std::string> StartListState_;
    uSQLiteComm::SQLiteComm Db_;
    bool linkUp_ = false;
    std::string announcedEvent_;
    std::string announcedHeat_;
    std::string firstFinishHeat_; // "<event>/<heat>" of the last first finish announced
    QTimer* timerRecDb_ = nullptr;
};

} // namespace station
