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
#include "timingdb/reader.h"

#include <QObject>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class QTimer;

namespace station {

class SettingsEditor;

// What a read of the timing databases is for, in English for the log and in
// the operator's words (translated in the context "station::RaceState").
struct DatabaseRead {
    const char* english;
    const char* shown;
};

class RaceState : public QObject {
    Q_OBJECT
public:
    // The settings (the timing folder, the account, the list columns) are
    // read from `settings`, their one owner.
    RaceState(const EngineOptions& options, const SettingsEditor& settings, Publisher& publisher,
              QObject* parent = nullptr);

    const std::string& CurrentEvent() const { return currentEvent_; }
    const std::string& CurrentHeat() const { return currentHeat_; }
    const std::string& CurrentCodex() const { return currentCodex_; }
    const race::StartListRecord& StartListState() const { return startListState_; }

    // The start-up forgets what an earlier run knew of the race.
    void Reset();
    // Every start list is published again with the next sync line.
    void ForgetStartLists() { startListState_.clear(); }

    // The link to the timing PC is up, or lost: no more online retries then,
    // and the databases are closed.
    void LinkUp();
    void LinkLost();
    void CloseDatabases();

    // The first chunk of a connection: reads the online state and publishes
    // it, or retries every onlineRetryMs until it can.
    void PublishOnlineState();
    // The lines of one chunk, which arrived at `arrived` (steady clock, ms):
    // every sync line at once, then the last run line and the last finish
    // line, each step on its own.
    void HandleChunk(const ParsedChunk& chunk, std::int64_t arrived = 0);
    // The operator's text message, to the web.
    void PublishMessage(const std::string& text);
    // Clears every race of this user on the web.
    void ClearWeb();
    // Publishes again what the timing files hold now: the online state,
    // every start list and the current heat's result list, for a web service
    // that lost them or a new account. What cannot be read is told to the
    // operator.
    void RepublishAll();

Q_SIGNALS:
    // The online state was read: the event's codex as the timing software
    // has it ("0" when it has none), then the heat being timed.
    void codexRead(const QString& codex);
    void heatRead(const QString& heat);
    // The online state is read anew: neither is known until it has been.
    void onlineStateCleared();
    void problemReported(const QString& text);
    // The timing databases cannot be read, and why, in the operator's words
    // (naming the folder and the file, and what to do); empty once they can
    // be read again. Said when a read has failed for timingTroubleMs (a file
    // the timing software holds locked: lockedTroubleMs).
    void timingTrouble(const QString& text);

private:
    std::string EventDbBaseName() const;
    // The retry timer ran out: the databases are opened anew and the online
    // state is read again, as long as the link is up.
    void RetryOnlineState();
    // Reads the online state and writes its document; the reason when it
    // cannot be read (the caller retries).
    orvana::Result<publish::WireDocument> ReadOnlineState();
    void PublishSync(const std::string& line);
    void PublishStartLists();
    void PublishCourse(const std::string& line);
    void PublishFinish(const std::string& line, std::int64_t arrived);
    // A read of the timing databases failed: the operator is told why, and
    // the online state is read again shortly.
    void ReadFailed(const DatabaseRead& what, const std::string& reason);
    // A read did its work but left something out (`reason`, when there is
    // one): the journal hears of it.
    static void ReadLeftOut(const DatabaseRead& what, const std::string& reason);
    // The race's milestones in the journal: the event and heat being timed
    // when they change, start lists changed (or, `known` false, first
    // published), the first finish line of a heat.
    void AnnounceHeat();
    void AnnounceStartLists(bool known);
    void AnnounceFirstFinish(const std::vector<std::string>& fields);
    // Reads of the timing databases fail, or work again: the operator is told
    // why once a failure has lasted (CheckTrouble), and that it is over.
    void ReadsFailing();
    void ReadsWork();
    void CheckTrouble();

    const SettingsEditor& settings_;
    Publisher& publisher_;
    std::string currentEvent_ = "0";
    std::string currentHeat_ = "0";
    std::string currentCodex_;
    race::StartListRecord startListState_;
    timingdb::Reader db_;
    // The last result list read, kept so that the next one reuses its room.
    race::ResultList resultList_;
    bool linkUp_ = false;
    std::string announcedEvent_;
    std::string announcedHeat_;
    std::string firstFinishHeat_; // "<event>/<heat>" of the last first finish announced
    QTimer* onlineRetry_ = nullptr;
    QTimer* troubleCheck_ = nullptr;
    int timingTroubleMs_ = 0;
    int lockedTroubleMs_ = 0;
    std::int64_t failingSince_ = 0; // steady ms of the first failed read in a row; 0: reads work
    std::string lastFailure_;       // the reason of the latest failed read
    QString troubleTold_;           // the trouble the operator was told of; empty: none
};

} // namespace station
