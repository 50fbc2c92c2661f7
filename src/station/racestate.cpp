#include "station/racestate.h"

#include "publish/course.h"
#include "publish/documents.h"
#include "publish/writer.h"
#include "station/guard.h"
#include "station/logcategories.h"
#include "text/fields.h"
#include "text/utf8.h"

#include <QDebug>
#include <QTimer>
#include <algorithm>
#include <filesystem>

using namespace Qt::StringLiterals;

namespace station {

namespace {

// The event number filled on the left with "0" to at least three characters.
std::string PadZero(const std::string& number) {
    return number.size() >= 3 ? number : std::string(3 - number.size(), '0') + number;
}

bool Exists(const std::filesystem::path& file) {
    std::error_code ec;
    return std::filesystem::exists(file, ec);
}

} // namespace

RaceState::RaceState(const EngineOptions& options, Publisher& publisher, QObject* parent)
    : QObject(parent), publisher_(publisher), timerRecDb_(new QTimer(this)) {
    timerRecDb_->setSingleShot(true);
    timerRecDb_->setInterval(options.recDbIntervalMs);
    connect(timerRecDb_, &QTimer::timeout, this, [this] {
        Guarded(
            steps::Online, [this] { timerRecDbTimer(); },
            [this](const QString& text) { Q_EMIT problemReported(text); });
    });
}

void RaceState::SetStatus(StatusLabel label, const std::string& text, Tone tone) {
    Q_EMIT statusChanged(label, QString::fromStdString(text), tone);
}

Account RaceState::CurrentAccount() const {
    return Account{Config_.URL, Config_.User, UserPassword_};
}

void RaceState::Reset() {
    linkUp_ = false;
    timerRecDb_->stop();
    CurrentHeat_ = "0";
    CurrentEvent_ = "0";
    StartListState_.clear();
}

void RaceState::LinkUp() {
    linkUp_ = true;
}

void RaceState::LinkLost() {
    linkUp_ = false;
    timerRecDb_->stop();
    CloseDatabases();
}

void RaceState::CloseDatabases() {
    Db_.CloseEventDb();
    Db_.CloseOnlineDb();
}

void RaceState::timerRecDbTimer() {
    timerRecDb_->stop();
    if (!linkUp_) {
        return;
    }
    CloseDatabases();
    SetStatus(StatusLabel::Run, {}, Tone::Default);
    SetStatus(StatusLabel::Codex, {}, Tone::Default);
    ReadOnlineState();
}

void RaceState::ReadOnlineState() {
    if (auto online = SQL_GET_ONLINE()) {
        publisher_.Send(CurrentAccount(), *online, "online");
    } else {
        timerRecDb_->start();
    }
}

// What a failed read was for, as ReadFailed is told it (the texts are translated).
[[maybe_unused]] constexpr const char* kReadsForTranslation[] = {
    QT_TRANSLATE_NOOP("station::RaceState", "závodníci na trati"),
    QT_TRANSLATE_NOOP("station::RaceState", "výsledky")};

void RaceState::ReadFailed(const char* what) {
    const QString told = tr("Databáze měření: %1 nelze přečíst, zkouším znovu").arg(tr(what));
    qCWarning(lcRace).noquote() << OperatorLine(
        told, u"reading the timing databases for %1 failed (%2); the online state is read again"_s.arg(
                  QString::fromUtf8(what), QString::fromStdString(Db_.LastError())));
    Q_EMIT problemReported(told);
    timerRecDb_->start();
}

std::string RaceState::EventDbBaseName() const {
    return text::Utf8(text::PathFromUtf8(Config_.Dir) / ("Event" + PadZero(CurrentEvent_)));
}

void RaceState::HandleChunk(const ParsedChunk& chunk, std::int64_t arrived) {
    const ProblemSink report = [this](const QString& text) { Q_EMIT problemReported(text); };
    // Each step of the chunk stands on its own: a line that cannot be handled
    // is reported and skipped, the later lines are handled all the same.
    for (const std::string& line : chunk.syncLines) {
        Guarded(
            steps::Sync, [&] { Send_Sync(line); }, report);
        Guarded(
            steps::StartList, [this] { Send_StartList(); }, report);
    }
    if (!Exists(text::PathFromUtf8(EventDbBaseName() + ".scdb"))) {
        return;
    }
    if (chunk.lastRun) {
        Guarded(
            steps::Course, [&] { Update_Trat(*chunk.lastRun); }, report);
    }
    if (chunk.lastFinish) {
        Guarded(
            steps::Finish, [&] { Update_Finish(*chunk.lastFinish, arrived); }, report);
    }
}

std::optional<publish::WireDocument> RaceState::SQL_GET_ONLINE() {
    std::string event = CurrentEvent_;
    std::string heat = CurrentHeat_;
    std::string codex;
    std::string title = std::string(text::kPlaceholder);
    std::string title1 = title;
    std::string title2 = title;

    const std::filesystem::path online = text::PathFromUtf8(Config_.Dir) / "Online.scdb";
    if (!Exists(online)) {
        return std::nullopt;
    }
    if (!Db_.OpenOnlineDb(text::Utf8(online)) || !Db_.GetOnlineParam("TPARAMETERS", "EVENT", event)) {
        return std::nullopt;
    }
    // The event number names a file: it is taken only when it is a whole number.
    if (!text::ParseDecimal(event)) {
        return std::nullopt;
    }
    CurrentEvent_ = event;
    if (!Db_.GetOnlineParam("TPARAMETERS", "HEAT", heat) || !text::ParseDecimal(heat)) {
        return std::nullopt;
    }
    CurrentHeat_ = heat;
    const std::string base = EventDbBaseName();
    if (!Exists(text::PathFromUtf8(base + ".scdb"))) {
        return std::nullopt;
    }
    if (!Db_.OpenEventDb(base) || !Db_.GetEventTitles("TPARAMETERS", title, title1, title2)) {
        return std::nullopt;
    }
    if (!Db_.GetEventParam("TPARAMETERS", "CODEX", codex)) {
        return std::nullopt;
    }
    std::string label;
    CurrentCodex_ = publish::CleanCodex(codex, label);
    SetStatus(StatusLabel::Codex, label, Tone::Default);
    auto document = publish::WriteOnline(CurrentEvent_, heat, title, CurrentCodex_, title1, title2);
    if (document) {
        SetStatus(StatusLabel::Run, heat, Tone::Default);
        AnnounceHeat();
    }
    return document;
}

race::ListColumns RaceState::Columns() const {
    race::ListColumns columns;
    columns.nation = Config_.NAT == "1";
    columns.club = Config_.CLUB == "1";
    return columns;
}

void RaceState::Send_Sync(const std::string& line) {
    if (auto document = publish::WriteSync(CurrentCodex_, line)) {
        publisher_.Send(CurrentAccount(), *document, "sync");
    }
}

void RaceState::Send_StartList() {
    // After a reconnect every list is new to the station, not changed in the race.
    const bool known = !StartListState_.empty();
    if (!Db_.GetStartListChanges(StartListState_)) {
        return;
    }
    const auto marked = [](const std::string& entry) { return entry.find("NEW") != std::string::npos; };
    if (std::none_of(StartListState_.begin(), StartListState_.end(), marked)) {
        return;
    }
    std::vector<race::StartList> tables;
    for (const std::string& entry : StartListState_) {
        const std::string table = entry.substr(0, entry.find('='));
        std::vector<race::StartListRow> rows;
        if (Db_.GetStartList(table, rows) && !rows.empty()) {
            tables.push_back({publish::HeatKeyOf(table), std::move(rows)});
        }
    }
    // The markers go once the outbox has the start lists: it delivers them
    // whatever the network does, so they are not sent twice.
    if (publisher_.Send(CurrentAccount(), publish::WriteStartLists(CurrentCodex_, tables, Columns()),
                        "startlist")) {
        AnnounceStartLists(known);
        for (std::string& entry : StartListState_) {
            for (auto at = entry.find("NEW"); at != std::string::npos; at = entry.find("NEW")) {
                entry.erase(at, 3);
            }
        }
    }
}

void RaceState::Update_Trat(const std::string& line) {
    bool readFailed = false;
    const auto lookup = [this, &readFailed](const std::string& startNumber, race::CourseCompetitor& c) {
        if (Db_.GetCourseCompetitor(CurrentHeat_, startNumber, Config_.NAT, Config_.CLUB, c)) {
            return true;
        }
        readFailed = true;
        return false;
    };
    const publish::CourseGrid grid = publish::FillCourseGrid(line, lookup);
    if (readFailed) {
        ReadFailed("závodníci na trati");
    }
    publisher_.Send(CurrentAccount(), publish::WriteCourse(CurrentCodex_, grid), "course");
}

void RaceState::Update_Finish(const std::string& line, std::int64_t arrived) {
    const auto fields = text::SplitFields(line, ';');
    race::ResultList list;
    if (!Db_.GetResultList(CurrentHeat_, fields, list)) {
        ReadFailed("výsledky");
        return;
    }
    AnnounceFirstFinish(fields);
    if (auto finish = publish::WriteResultRows(CurrentCodex_, list.finishes, Columns())) {
        publisher_.Send(CurrentAccount(), *finish, "finish");
    }
    if (auto result = publish::WriteResultRows(CurrentCodex_, list.results, Columns())) {
        publisher_.Send(CurrentAccount(), *result, "result", arrived);
    }
}

// The race's milestones, each a line of its own in the journal.

void RaceState::AnnounceHeat() {
    if (CurrentEvent_ == announcedEvent_ && CurrentHeat_ == announcedHeat_) {
        return;
    }
    const QString event = QString::fromStdString(CurrentEvent_);
    const QString heat = QString::fromStdString(CurrentHeat_);
    const QString english = announcedEvent_.empty()
                                ? u"timing event %1, heat %2"_s.arg(event, heat)
                                : u"timing event %1, heat %2 (was event %3, heat %4)"_s.arg(
                                      event, heat, QString::fromStdString(announcedEvent_),
                                      QString::fromStdString(announcedHeat_));
    const QString shown = CurrentEvent_ == announcedEvent_
                              ? tr("Nové kolo: závod %1, kolo %2").arg(event, heat)
                              : tr("Závod %1, kolo %2").arg(event, heat);
    qCInfo(lcRace).noquote() << OperatorLine(shown, english);
    announcedEvent_ = CurrentEvent_;
    announcedHeat_ = CurrentHeat_;
}

void RaceState::AnnounceStartLists(bool known) {
    QStringList changed;
    for (const std::string& entry : StartListState_) {
        if (entry.find("NEW") != std::string::npos) {
            changed << QString::fromStdString(entry.substr(0, entry.find('=')));
        }
    }
    const QString tables = changed.join(u", "_s);
    if (known) {
        qCInfo(lcRace).noquote() << OperatorLine(tr("Startovní listiny změněny (%1)").arg(tables),
                                                 u"start lists changed: %1"_s.arg(tables));
    } else {
        qCInfo(lcRace).noquote() << u"start lists published: %1"_s.arg(tables);
    }
}

void RaceState::AnnounceFirstFinish(const std::vector<std::string>& fields) {
    const std::string heat = CurrentEvent_ + "/" + CurrentHeat_;
    if (heat == firstFinishHeat_) {
        return;
    }
    firstFinishHeat_ = heat;
    const QString number = fields.size() > 1 ? QString::fromStdString(fields[1]) : u"?"_s;
    qCInfo(lcRace).noquote() << OperatorLine(
        tr("První dojezd v kole %1: č. %2").arg(QString::fromStdString(CurrentHeat_), number),
        u"first finish of event %1, heat %2: start number %3"_s.arg(
            QString::fromStdString(CurrentEvent_), QString::fromStdString(CurrentHeat_), number));
}

void RaceState::Update_Text(const std::string& text) {
    publisher_.Send(CurrentAccount(), publish::WriteMessage(CurrentCodex_, text), "Message");
}

void RaceState::ClearWeb() {
    publisher_.Send(CurrentAccount(), publish::WriteDelete(), "delete");
}

bool RaceState::RepublishAll() {
    qCInfo(lcRace) << "publishing everything again, as the operator asked";
    CloseDatabases();
    auto online = SQL_GET_ONLINE();
    if (!online) {
        qCWarning(lcRace).noquote() << u"publishing everything again: the online state cannot be read (%1)"_s
                                           .arg(QString::fromStdString(Db_.LastError()));
        Q_EMIT problemReported(tr("Publikovat znovu: stav závodu nelze z databáze měření přečíst"));
        return false;
    }
    publisher_.Send(CurrentAccount(), *online, "online");
    ForgetStartLists();
    Send_StartList();
    race::ResultList list;
    if (!Db_.GetResultList(CurrentHeat_, {}, list)) {
        ReadFailed("výsledky");
        return false;
    }
    if (auto result = publish::WriteResultRows(CurrentCodex_, list.results, Columns())) {
        publisher_.Send(CurrentAccount(), *result, "result");
    }
    return true;
}

} // namespace station
