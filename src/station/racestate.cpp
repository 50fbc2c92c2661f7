/*
 * Turns the lines of the timing feed, and the databases behind them, into documents for the
 * publisher. An online-state read sets the event, heat and codex that later reads and documents
 * use, so it has to come first on a connection. Chunks then lead to sync, start-list, course and
 * result documents. A failed read of the databases starts the clock behind CheckTrouble, and
 * ReadsWork ends it. The retry timer reopens the databases and reads the online state again.
 * Account, folder and columns are fetched from the settings at the moment of use, so saved changes
 * count from the next read.
 */
#include "station/racestate.h"

#include "publish/course.h"
#include "publish/writer.h"
#include "station/guard.h"
#include "station/logcategories.h"
#include "station/settingseditor.h"
#include "text/fields.h"
#include "text/utf8.h"
#include "timingdb/folder.h"

#include <QDebug>
#include <QDir>
#include <QTimer>
#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>

using namespace Qt::StringLiterals;

namespace station {

namespace {

// The error_code form of exists() does not throw on a file-system error: a path that cannot be
// examined counts as missing.
bool Exists(const std::filesystem::path& file) {
    std::error_code ec;
    return std::filesystem::exists(file, ec);
}

// What the reads of the timing databases are for.
constexpr DatabaseRead kOnlineRead{"the online state",
                                   QT_TRANSLATE_NOOP("station::RaceState", "stav závodu")};
// QT_TRANSLATE_NOOP only marks the Czech text for the translation tools. The translation itself
// happens in ReadFailed and ReadLeftOut, which pass `shown` to tr() when they build their message.
constexpr DatabaseRead kStartListsRead{"the start lists",
                                       QT_TRANSLATE_NOOP("station::RaceState", "startovní listiny")};
constexpr DatabaseRead kCourseRead{"the competitors on the course",
                                   QT_TRANSLATE_NOOP("station::RaceState", "závodníci na trati")};
constexpr DatabaseRead kResultsRead{"the result list", QT_TRANSLATE_NOOP("station::RaceState", "výsledky")};

// Steady time does not jump when the computer's clock is set, so differences between two of these
// values are true durations. The value itself means nothing as a time of day.
std::int64_t SteadyMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

// Both timers are single-shot: whoever still needs another attempt has to start them again. The
// retry has one fixed interval, while the trouble check gets a new delay with each start, because
// it serves several waiting times.
RaceState::RaceState(const EngineOptions& options, const SettingsEditor& settings, Publisher& publisher,
                     QObject* parent)
    : QObject(parent), settings_(settings), publisher_(publisher), onlineRetry_(new QTimer(this)),
      troubleCheck_(new QTimer(this)), timingTroubleMs_(options.timingTroubleMs),
      lockedTroubleMs_(options.lockedTroubleMs) {
    troubleCheck_->setSingleShot(true);
    connect(troubleCheck_, &QTimer::timeout, this, &RaceState::CheckTrouble);
    onlineRetry_->setSingleShot(true);
    onlineRetry_->setInterval(options.onlineRetryMs);
    connect(onlineRetry_, &QTimer::timeout, this, [this] {
        // The retry comes from the event loop and not from HandleChunk, so it needs a guard of its
        // own to get its problems to the operator.
        Guarded(
            steps::Online, [this] { RetryOnlineState(); },
            [this](const QString& text) { Q_EMIT problemReported(text); });
    });
}

// Event and heat go back to "0", the value they have before a first read. The announced event and
// heat are kept, so a restart within the same heat does not put that milestone in the journal a
// second time.
void RaceState::Reset() {
    linkUp_ = false;
    onlineRetry_->stop();
    currentHeat_ = "0";
    currentEvent_ = "0";
    startListState_.clear();
}

void RaceState::LinkUp() {
    linkUp_ = true;
}

void RaceState::LinkLost() {
    linkUp_ = false;
    onlineRetry_->stop();
    // Nothing is read while the link is down; what was told stays true until a read works.
    troubleCheck_->stop();
    // The next failure is timed from its own start and not from before the break. troubleTold_
    // stays as it is, so that the first read that works can still announce the recovery.
    failingSince_ = 0;
    CloseDatabases();
}

void RaceState::CloseDatabases() {
    db_.CloseEventDb();
    db_.CloseOnlineDb();
}

// Called by the retry timer. A link that went down meanwhile ends the retries here, since LinkUp
// does not start the timer.
void RaceState::RetryOnlineState() {
    onlineRetry_->stop();
    if (!linkUp_) {
        return;
    }
    // The databases are closed first so that the next read opens the files afresh. The cleared
    // signal has to come before the read, because a successful read emits the new codex and heat
    // from within.
    CloseDatabases();
    Q_EMIT onlineStateCleared();
    PublishOnlineState();
}

// Success ends a running trouble; failure notes the reason, starts the trouble clock and arms the
// next attempt. The loop runs over the timer, with RetryOnlineState calling back here, so the
// thread is not held up between attempts.
void RaceState::PublishOnlineState() {
    if (auto online = ReadOnlineState()) {
        ReadsWork();
        publisher_.Send(settings_.CurrentAccount(), std::move(online.value), publish::Endpoint::Online);
    } else {
        lastFailure_ = online.reason;
        ReadsFailing();
        // Tried again every second; the timing software may be writing its
        // files still, so this is detail, not a problem.
        qCDebug(lcRace).noquote() << u"the online state cannot be read yet (%1); trying again"_s.arg(
            QString::fromStdString(online.reason));
        onlineRetry_->start();
    }
}

// For reads that fail in the middle of the race, where the operator hears of it at once.
// Restarting the retry timer leads to RetryOnlineState, which reopens the databases. Several
// failures in a row push that retry back, since start() begins the interval anew.
void RaceState::ReadFailed(const DatabaseRead& what, const std::string& reason) {
    const QString told = tr("Databáze měření: %1 nelze přečíst (%2), zkouším znovu")
                             .arg(tr(what.shown), QString::fromStdString(reason));
    qCWarning(lcRace).noquote() << OperatorLine(
        told, u"reading the timing databases for %1 failed (%2); the online state is read again"_s.arg(
                  QString::fromUtf8(what.english), QString::fromStdString(reason)));
    Q_EMIT problemReported(told);
    lastFailure_ = reason;
    ReadsFailing();
    onlineRetry_->start();
}

void RaceState::ReadsFailing() {
    // Only the first failure of a row sets the time; later ones must leave it alone, or the
    // duration that CheckTrouble measures would start over with every retry.
    if (failingSince_ == 0) {
        failingSince_ = SteadyMs();
    }
    // A check already waiting is not restarted. With retries coming more often than
    // timingTroubleMs_, each would otherwise put the check off again and the operator would not be
    // told.
    if (!troubleCheck_->isActive()) {
        troubleCheck_->start(timingTroubleMs_);
    }
}

// Called after a read that worked. The recovery is announced only if a trouble had been told, so a
// short failure that ended before CheckTrouble spoke leaves no message behind. The empty text in
// the signal means that the trouble is over.
void RaceState::ReadsWork() {
    failingSince_ = 0;
    troubleCheck_->stop();
    if (!troubleTold_.isEmpty()) {
        troubleTold_.clear();
        qCInfo(lcRace).noquote() << OperatorLine(tr("Databáze měření se opět dají číst"),
                                                 u"the timing databases can be read again"_s);
        Q_EMIT timingTrouble(QString());
    }
}

// Runs when failures have lasted for a while. It examines the folder itself for the cause, because
// the reason of a failed read does not tell the operator what to do, and it keeps running until
// ReadsWork or LinkLost stops it.
void RaceState::CheckTrouble() {
    if (failingSince_ == 0) {
        return;
    }
    // A locked file is given more time than other causes. With lockedTroubleMs_ at 30000 and 12000
    // ms of failure so far, the check comes back in 18000 ms, just when the longer limit is
    // reached.
    const std::int64_t failingMs = SteadyMs() - failingSince_;
    const timingdb::FolderCheck check = timingdb::CheckFolder(settings_.Config().Dir, currentEvent_);
    if (check.problem == timingdb::FolderProblem::Locked && failingMs < lockedTroubleMs_) {
        // The timing software may be writing a commit: not a trouble yet.
        troubleCheck_->start(static_cast<int>(lockedTroubleMs_ - failingMs));
        return;
    }
    const QString folder = QDir::toNativeSeparators(QString::fromStdString(settings_.Config().Dir));
    const QString file = QString::fromStdString(check.file);
    QString told;
    QString english;
    switch (check.problem) {
    case timingdb::FolderProblem::NoFolder:
        told = tr("Složka měřicího programu %1 neexistuje: vyberte složku měřicího programu").arg(folder);
        english = u"the timing folder %1 does not exist"_s.arg(folder);
        break;
    case timingdb::FolderProblem::NoOnline:
        told = tr("Ve složce %1 chybí Online.scdb: vyberte složku měřicího programu").arg(folder);
        english = u"Online.scdb is missing in %1"_s.arg(folder);
        break;
    case timingdb::FolderProblem::NoEvent:
    case timingdb::FolderProblem::NoCompanion:
        told = tr("Ve složce %1 chybí %2 (závod %3): zkontrolujte závod v měřicím programu")
                   .arg(folder, file, QString::fromStdString(currentEvent_));
        english =
            u"%1 of event %2 is missing in %3"_s.arg(file, QString::fromStdString(currentEvent_), folder);
        break;
    case timingdb::FolderProblem::Locked:
        told = tr("%1 ve složce %2 drží měřicí program zamčený: závod se nepublikuje").arg(file, folder);
        // The growing number of seconds stands in the English line alone. In the operator's text
        // it would make `told` differ at every check and so repeat the message each second.
        english = u"%1 in %2 is locked by the timing software for %3 s (%4)"_s.arg(file, folder)
                      .arg(failingMs / 1000)
                      .arg(QString::fromStdString(check.detail));
        break;
    case timingdb::FolderProblem::Unreadable:
        told = tr("%1 ve složce %2 nelze přečíst: vyberte složku měřicího programu").arg(file, folder);
        english = u"%1 in %2 cannot be read (%3)"_s.arg(file, folder, QString::fromStdString(check.detail));
        break;
    case timingdb::FolderProblem::None:
        told = tr("Databáze měření ve složce %1 nejdou přečíst, zkouším znovu").arg(folder);
        english = u"the timing databases in %1 cannot be read"_s.arg(folder);
        break;
    }
    // The check repeats every second, but journal and signal get a text only when it differs from
    // the last one told, for example when a missing folder turns into a locked file.
    if (told != troubleTold_) {
        troubleTold_ = told;
        qCWarning(lcRace).noquote() << OperatorLine(told, u"%1: nothing of the race is published (%2)"_s.arg(
                                                              english, QString::fromStdString(lastFailure_)));
        Q_EMIT timingTrouble(told);
    }
    // Looked at again while the reads fail: the cause may change.
    troubleCheck_->start(1000);
}

// Does nothing for an empty reason, so callers can pass on the reason of any read without looking
// at it. It leaves the trouble clock and the retry timer alone, because the read as a whole
// brought data.
void RaceState::ReadLeftOut(const DatabaseRead& what, const std::string& reason) {
    if (!reason.empty()) {
        qCWarning(lcRace).noquote() << OperatorLine(
            tr("Databáze měření: %1 – něco nelze přečíst, zbytek se publikuje").arg(tr(what.shown)),
            u"reading the timing databases for %1 left something out: %2"_s.arg(
                QString::fromUtf8(what.english), QString::fromStdString(reason)));
    }
}

// The path without its ending; HandleChunk adds ".scdb". It follows currentEvent_, so it changes
// as soon as an online-state read names another event.
std::string RaceState::EventDbBaseName() const {
    return timingdb::EventBaseName(settings_.Config().Dir, currentEvent_);
}

// Sync lines and the start lists go ahead of the file check, so they are handled even while the
// event's file is missing. Course and finish come after it, since their reads need that file.
void RaceState::HandleChunk(const ParsedChunk& chunk, std::int64_t arrived) {
    const ProblemSink report = [this](const QString& text) { Q_EMIT problemReported(text); };
    // Each step of the chunk stands on its own: a line that cannot be handled
    // is reported and skipped, the later lines are handled all the same.
    for (const std::string& line : chunk.syncLines) {
        Guarded(
            steps::Sync, [&] { PublishSync(line); }, report);
        Guarded(
            steps::StartList, [this] { PublishStartLists(); }, report);
    }
    if (!Exists(text::PathFromUtf8(EventDbBaseName() + ".scdb"))) {
        // A chunk with sync lines alone does not count as a failed read, since nothing it asked
        // for was lost. Otherwise the reason is noted and the trouble clock starts, without a
        // message for each chunk.
        if (chunk.lastRun || chunk.lastFinish) {
            // The course and the finishes of this event cannot be published.
            lastFailure_ = EventDbBaseName() + ".scdb: no such file";
            ReadsFailing();
        }
        return;
    }
    if (chunk.lastRun) {
        Guarded(
            steps::Course, [&] { PublishCourse(*chunk.lastRun); }, report);
    }
    if (chunk.lastFinish) {
        Guarded(
            steps::Finish, [&] { PublishFinish(*chunk.lastFinish, arrived); }, report);
    }
}

// Updates the event, heat and codex as it goes and emits codexRead and heatRead on the way. The
// document is returned and not sent, so PublishOnlineState and RepublishAll can each deal with a
// failure in their own way.
orvana::Result<publish::WireDocument> RaceState::ReadOnlineState() {
    race::OnlineState state;
    state.event = currentEvent_;
    state.heat = currentHeat_;
    const orvana::Status read = db_.GetOnlineState(settings_.Config().Dir, state);
    // What was read holds, also up to a failure: the event whose heat could not
    // be read names the event file that the chunks look for meanwhile.
    currentEvent_ = state.event;
    currentHeat_ = state.heat;
    if (!read) {
        return orvana::Result<publish::WireDocument>::Failure(read.reason);
    }
    // A read can succeed and still carry a reason; that reason then tells what was left out.
    ReadLeftOut(kOnlineRead, read.reason);
    std::string label;
    // CleanCodex gives two values: the returned one goes into the documents and is kept for the
    // later ones, while `label` is what the window is told.
    currentCodex_ = publish::CleanCodex(state.codex, label);
    Q_EMIT codexRead(QString::fromStdString(label));
    auto document = publish::WriteOnline(state, currentCodex_);
    // This counts as a failed read for the caller, although the databases were readable. Event,
    // heat and codex are already taken over by then, but heatRead is not emitted and the heat is
    // not announced.
    if (!document) {
        return orvana::Result<publish::WireDocument>::Failure("the event or the heat is not a number");
    }
    Q_EMIT heatRead(QString::fromStdString(state.heat));
    AnnounceHeat();
    return orvana::Result<publish::WireDocument>::Success(std::move(*document));
}

// A line for which WriteSync gives no document is passed over without a message.
void RaceState::PublishSync(const std::string& line) {
    if (auto document = publish::WriteSync(currentCodex_, line)) {
        publisher_.Send(settings_.CurrentAccount(), std::move(*document), publish::Endpoint::Sync);
    }
}

// Called after each sync line. GetStartListChanges brings the record up to date and marks what
// changed; without a mark nothing is sent. The record must be tested for emptiness before that
// call, because the call fills it.
void RaceState::PublishStartLists() {
    // After a reconnect every list is new to the station, not changed in the race.
    const bool known = !startListState_.empty();
    const orvana::Status changes = db_.GetStartListChanges(startListState_);
    if (!changes) {
        qCDebug(lcRace).noquote() << u"the start-list record cannot be read (%1)"_s.arg(
            QString::fromStdString(changes.reason));
        return;
    }
    ReadLeftOut(kStartListsRead, changes.reason);
    const auto changed = [](const race::StartListEntry& entry) { return entry.changed; };
    if (std::none_of(startListState_.begin(), startListState_.end(), changed)) {
        return;
    }
    // One change publishes every start list of the event.
    std::vector<race::StartList> tables;
    for (const race::StartListEntry& entry : startListState_) {
        auto rows = db_.GetStartList(entry.table);
        ReadLeftOut(kStartListsRead, rows.reason);
        // A list that cannot be read or has no rows is left out, and the others still go. The key
        // made from the table's name tells the lists apart in the document.
        if (rows && !rows.value.empty()) {
            tables.push_back({publish::HeatKeyOf(entry.table), std::move(rows.value)});
        }
    }
    // The marks go once the outbox has the start lists: it delivers them
    // whatever the network does, so they are not sent twice.
    if (publisher_.Send(settings_.CurrentAccount(),
                        publish::WriteStartLists(currentCodex_, tables, settings_.Columns()),
                        publish::Endpoint::StartList)) {
        // The announcement picks the lists by their `changed` marks, so it has to run before the
        // loop clears them. If Send refuses, the marks stay and the next sync line tries again.
        AnnounceStartLists(known);
        for (race::StartListEntry& entry : startListState_) {
            entry.changed = false;
        }
    }
}

// The lookup fills in a competitor for a start number. A number the database does not know still
// returns true with `c` untouched, while a failed read returns false and leaves its reason in
// readFailure.
void RaceState::PublishCourse(const std::string& line) {
    std::string readFailure;
    const auto lookup = [this, &readFailure](const std::string& startNumber, race::CourseCompetitor& c) {
        auto found = db_.GetCourseCompetitor(currentHeat_, startNumber, settings_.Columns());
        if (!found) {
            readFailure = found.reason;
            return false;
        }
        ReadLeftOut(kCourseRead, found.reason);
        if (found.value) {
            c = std::move(*found.value);
        }
        return true;
    };
    const auto grid = publish::FillCourseGrid(line, lookup);
    if (!grid) {
        // The line itself could not be used, so this says nothing about the databases: neither
        // ReadsWork nor ReadFailed is called.
        ReportSkipped(steps::Course, grid.reason,
                      [this](const QString& text) { Q_EMIT problemReported(text); });
        return;
    }
    // A failed lookup starts the retry, but the grid is sent all the same with what it holds, so
    // the course on the web keeps moving.
    if (!readFailure.empty()) {
        ReadFailed(kCourseRead, readFailure);
    } else {
        ReadsWork();
    }
    publisher_.Send(settings_.CurrentAccount(), publish::WriteCourse(currentCodex_, grid.value),
                    publish::Endpoint::Course);
}

// One read fills both lists of resultList_: the finishes for the "finish" document and the results
// for the "result" document. A failed read sends neither.
void RaceState::PublishFinish(const std::string& line, std::int64_t arrived) {
    const auto fields = text::SplitFields(line, ';');
    race::ResultList& list = resultList_;
    const orvana::Status read = db_.GetResultList(currentHeat_, fields, list);
    if (!read) {
        ReadFailed(kResultsRead, read.reason);
        return;
    }
    ReadLeftOut(kResultsRead, read.reason);
    ReadsWork();
    AnnounceFirstFinish(fields);
    if (auto finish = publish::WriteResultRows(currentCodex_, list.finishes, settings_.Columns())) {
        publisher_.Send(settings_.CurrentAccount(), std::move(*finish), publish::Endpoint::Finish);
    }
    if (auto result = publish::WriteResultRows(currentCodex_, list.results, settings_.Columns())) {
        // Only the result document carries the arrival time; the publisher expects it for that
        // kind alone.
        publisher_.Send(settings_.CurrentAccount(), std::move(*result), publish::Endpoint::Result, arrived);
    }
}

// The race's milestones, each a line of its own in the journal.

void RaceState::AnnounceHeat() {
    // The online state is read again after every retry, so an unchanged pair must return early or
    // the journal would repeat it.
    if (currentEvent_ == announcedEvent_ && currentHeat_ == announcedHeat_) {
        return;
    }
    const QString event = QString::fromStdString(currentEvent_);
    const QString heat = QString::fromStdString(currentHeat_);
    const QString english = announcedEvent_.empty()
                                ? u"timing event %1, heat %2"_s.arg(event, heat)
                                : u"timing event %1, heat %2 (was event %3, heat %4)"_s.arg(
                                      event, heat, QString::fromStdString(announcedEvent_),
                                      QString::fromStdString(announcedHeat_));
    // The operator's line speaks of a new heat only within the same event: from event 12, heat 1
    // to event 12, heat 2 it is "Nové kolo". Another event, or the first one, gets the plain
    // wording.
    const QString shown = currentEvent_ == announcedEvent_
                              ? tr("Nové kolo: závod %1, kolo %2").arg(event, heat)
                              : tr("Závod %1, kolo %2").arg(event, heat);
    qCInfo(lcRace).noquote() << OperatorLine(shown, english);
    announcedEvent_ = currentEvent_;
    announcedHeat_ = currentHeat_;
}

void RaceState::AnnounceStartLists(bool known) {
    // The operator knows the lists by their heats; the log keeps the tables' names.
    QStringList tables;
    QStringList lists;
    for (const race::StartListEntry& entry : startListState_) {
        if (entry.changed) {
            const std::string heat = publish::HeatKeyOf(entry.table);
            // The key counts as a heat number if it is not empty and has digits only; otherwise
            // the table's name is shown. The lambda takes an unsigned char because isdigit is
            // undefined for negative values.
            const bool numbered = !heat.empty() && std::all_of(heat.begin(), heat.end(), [](unsigned char c) {
                return std::isdigit(c) != 0;
            });
            tables << QString::fromStdString(entry.table);
            lists << (numbered ? tr("startovní listina %1. kola").arg(QString::fromStdString(heat))
                               : tr("startovní listina %1").arg(QString::fromStdString(entry.table)));
        }
    }
    const QString names = tables.join(u", "_s);
    const QString shown = lists.join(u", "_s);
    if (known) {
        qCInfo(lcRace).noquote() << OperatorLine(tr("Změněno: %1").arg(shown),
                                                 u"start lists changed: %1"_s.arg(names));
    } else {
        qCInfo(lcRace).noquote() << OperatorLine(tr("Odesláno: %1").arg(shown),
                                                 u"start lists published: %1"_s.arg(names));
    }
}

// Only the latest heat is remembered, so going back to an earlier one announces its next finish as
// a first again. The call comes after a successful read, which means that a failed one leaves the
// milestone to the next finish line.
void RaceState::AnnounceFirstFinish(const std::vector<std::string>& fields) {
    const std::string heat = currentEvent_ + "/" + currentHeat_;
    if (heat == firstFinishHeat_) {
        return;
    }
    firstFinishHeat_ = heat;
    // The start number is the second field of the finish line; a line without one shows "?".
    const QString number = fields.size() > 1 ? QString::fromStdString(fields[1]) : u"?"_s;
    qCInfo(lcRace).noquote() << OperatorLine(
        tr("První dojezd v kole %1: č. %2").arg(QString::fromStdString(currentHeat_), number),
        u"first finish of event %1, heat %2: start number %3"_s.arg(
            QString::fromStdString(currentEvent_), QString::fromStdString(currentHeat_), number));
}

// The message goes out under the codex of the last online state read, which is still empty before
// the first one.
void RaceState::PublishMessage(const std::string& text) {
    publisher_.Send(settings_.CurrentAccount(), publish::WriteMessage(currentCodex_, text),
                    publish::Endpoint::Message);
}

void RaceState::ClearWeb() {
    publisher_.Send(settings_.CurrentAccount(), publish::WriteDelete(), publish::Endpoint::Delete);
}

// Works on freshly opened databases, in the order the later steps need: the online state sets
// event, heat and codex, then come the start lists and the results. If that first read fails,
// nothing is sent and the operator has to ask again, since no retry is started.
void RaceState::RepublishAll() {
    qCInfo(lcRace).noquote() << OperatorLine(tr("Publikuji znovu vše z databáze měření"),
                                             u"publishing everything again, as the operator asked"_s);
    CloseDatabases();
    auto online = ReadOnlineState();
    if (!online) {
        const QString told = tr("Publikovat znovu: stav závodu nelze z databáze měření přečíst (%1)")
                                 .arg(QString::fromStdString(online.reason));
        qCWarning(lcRace).noquote() << OperatorLine(
            told, u"publishing everything again: the online state cannot be read (%1)"_s.arg(
                      QString::fromStdString(online.reason)));
        Q_EMIT problemReported(told);
        return;
    }
    publisher_.Send(settings_.CurrentAccount(), std::move(online.value), publish::Endpoint::Online);
    // With an empty record all lists count as new, so PublishStartLists sends them and the journal
    // says "published" instead of "changed".
    ForgetStartLists();
    PublishStartLists();
    race::ResultList& list = resultList_;
    // No finish line stands behind this read, so the fields are empty, no "finish" document is
    // written and no arrival time is given.
    const orvana::Status read = db_.GetResultList(currentHeat_, {}, list);
    if (!read) {
        ReadFailed(kResultsRead, read.reason);
        return;
    }
    ReadLeftOut(kResultsRead, read.reason);
    if (auto result = publish::WriteResultRows(currentCodex_, list.results, settings_.Columns())) {
        publisher_.Send(settings_.CurrentAccount(), std::move(*result), publish::Endpoint::Result);
    }
}

} // namespace station
