#include "station/engine.h"

#include "station/chunkparser.h"
#include "station/feedwatch.h"
#include "station/guard.h"
#include "station/journal.h"
#include "station/link.h"
#include "station/logcategories.h"
#include "station/publisher.h"
#include "station/racestate.h"
#include "station/translated.h"
#include "station/updater.h"
#include "text/fields.h"

#include <QDebug>
#include <QMetaObject>
#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <utility>

using namespace Qt::StringLiterals;
using station::Guarded;
namespace steps = station::steps;

namespace {

// The live-results service used when the settings file names none.
constexpr const char* kDefaultServerUrl = "https://live.orvana.cz/";

QString Q(const std::string& text) {
    return QString::fromStdString(text);
}

std::string Trim(const std::string& text) {
    return std::string(text::TrimBlanks(text));
}

std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

std::filesystem::path SettingsFile(const EngineOptions& options) {
    return options.settingsFile.empty() ? settings::SettingsFilePath() : options.settingsFile;
}

} // namespace

Engine::Engine(EngineOptions options, QObject* parent)
    : QObject(parent), Options_(std::move(options)), publisher_(new station::Publisher(Options_, this)),
      race_(new station::RaceState(Options_, *publisher_, this)),
      link_(new station::TimingLink(Options_, this)), updater_(new station::StationUpdater(Options_)) {
    qRegisterMetaType<Entries>();
    qRegisterMetaType<StatusLabel>();
    qRegisterMetaType<Tone>();

    connect(publisher_, &station::Publisher::problemReported, this, &Engine::problemReported);
    connect(race_, &station::RaceState::problemReported, this, &Engine::problemReported);
    connect(link_, &station::TimingLink::problemReported, this, &Engine::problemReported);
    connect(updater_, &station::StationUpdater::problemReported, this, &Engine::problemReported);
    // Every problem the operator is told of goes to the journal too, in the operator's words.
    connect(this, &Engine::problemReported, this,
            [](const QString& text) { qCWarning(lcRace).noquote() << u"problem: %1"_s.arg(text); });

    feedWatch_ = new station::FeedWatch(
        Options_.feedSilenceWarningMs,
        [this] { return race_->CurrentHeat() != "0" && !race_->CurrentHeat().empty(); }, this);
    connect(feedWatch_, &station::FeedWatch::dataAt, this, &Engine::feedDataAt);
    connect(feedWatch_, &station::FeedWatch::silenceChanged, this, &Engine::feedSilent);
    connect(link_, &station::TimingLink::connected, feedWatch_, &station::FeedWatch::LinkUp);
    connect(link_, &station::TimingLink::lost, feedWatch_, &station::FeedWatch::LinkLost);
    connect(publisher_, &station::Publisher::statusChanged, this, &Engine::statusChanged);
    connect(publisher_, &station::Publisher::published, this, &Engine::published);
    connect(publisher_, &station::Publisher::waitingChanged, this, &Engine::waitingChanged);
    connect(publisher_, &station::Publisher::finishDelivered, this, &Engine::finishDelivered);
    connect(race_, &station::RaceState::statusChanged, this, &Engine::statusChanged);

    connect(link_, &station::TimingLink::statusChanged, this, &Engine::statusChanged);
    connect(link_, &station::TimingLink::closeAllowed, this, &Engine::closeAllowed);
    connect(link_, &station::TimingLink::connected, this, [this] {
        race_->LinkUp();
        // Every new connection asks the server again: a new version may be out.
        const std::string url = race_->Config().URL;
        QMetaObject::invokeMethod(updater_, [updater = updater_, url] { updater->GetVersion(url, false); });
    });
    connect(link_, &station::TimingLink::lost, race_, &station::RaceState::LinkLost);
    connect(link_, &station::TimingLink::reconnecting, race_, &station::RaceState::ForgetStartLists);
    connect(link_, &station::TimingLink::chunkReceived, this, &Engine::ChunkReceived);

    // The updater's thread: a download of many minutes holds nothing else up.
    updaterThread_.setObjectName(u"updater"_s);
    updater_->moveToThread(&updaterThread_);
    connect(updater_, &station::StationUpdater::versionChecked, this, &Engine::VersionChecked);
    connect(updater_, &station::StationUpdater::updateProgress, this, &Engine::updateProgress);
    connect(updater_, &station::StationUpdater::updateAbandoned, this, &Engine::UpdateAbandoned);
    connect(updater_, &station::StationUpdater::handedOver, this, [this] {
        qCInfo(lcUpdate) << "update handed over to the new version; the station ends";
        Q_EMIT terminateRequested(QString());
    });
    updaterThread_.start();
}

Engine::~Engine() {
    updater_->Abort();
    updaterThread_.quit();
    updaterThread_.wait();
    delete updater_;
}

const settings::TConfig& Engine::Config() const {
    return race_->Config();
}
const std::string& Engine::UserPassword() const {
    return race_->UserPassword();
}
const std::string& Engine::CurrentEvent() const {
    return race_->CurrentEvent();
}
const std::string& Engine::CurrentHeat() const {
    return race_->CurrentHeat();
}
const std::string& Engine::CurrentCodex() const {
    return race_->CurrentCodex();
}
const std::vector<std::string>& Engine::StartListState() const {
    return race_->StartListState();
}
bool Engine::TimingConnected() const {
    return link_->TimingConnected();
}
bool Engine::ReconnectArmed() const {
    return link_->ReconnectArmed();
}

void Engine::ReportProblem(const QString& text) {
    Q_EMIT problemReported(text);
}

void Engine::SetPassword(const std::string& password) {
    race_->SetUserPassword(password);
    // The journal never shows it, whatever a diagnostic carries.
    station::Journal::Redact(Q(password));
}

// ---------------------------------------------------------------------------
// The window's commands

void Engine::FormShow() {
    Guarded(
        steps::ShowForm,
        [this] {
            if (!StartUpWork_) {
                return;
            }
            // What an update left behind goes before anything else is read.
            station::StationUpdater::CleanUp(station::StationUpdater::ProgramDir(Options_));
            settings::TConfig& config = race_->Config();
            settings::LoadConfig(config, SettingsFile(Options_));
            qCInfo(lcSettings).noquote() << u"settings read from %1"_s.arg(
                QString::fromStdU16String(SettingsFile(Options_).u16string()));
            if (config.URL.empty()) {
                // The default is used for this run only and never written to the file.
                config.URL = kDefaultServerUrl;
            }
            // The start-up goes on once the server has answered (or could not).
            const std::string url = config.URL;
            QMetaObject::invokeMethod(updater_,
                                      [updater = updater_, url] { updater->GetVersion(url, true); });
        },
        [this](const QString& text) { ReportProblem(text); });
}

void Engine::VersionChecked(const update::VersionAnswer& answer, bool atStartUp) {
    Guarded(
        steps::Update,
        [&] {
            if (Closing_) {
                return;
            }
            if (answer.valid) {
                qCInfo(lcUpdate).noquote()
                    << u"version check: the server offers \"%1\" %2, run switch \"%3\""_s.arg(
                           Q(answer.version), Q(answer.sizeText), Q(answer.runSwitch));
            } else if (!answer.terminate) {
                qCInfo(lcUpdate) << "version check: no valid answer; the station runs on";
            }
            if (answer.terminate) {
                qCWarning(lcUpdate) << "the server's run switch ends the station";
                // The run switch's message; in Czech exactly update::kTerminateMessage.
                Q_EMIT terminateRequested(tr("Aplikace bude ukončena."));
                return;
            }
            const std::string own = update::GetProgramVersion(true);
            if (atStartUp ? update::OfferAtStartup(answer, own) : update::OfferOnConnection(answer, own)) {
                Offer_ = answer;
                qCInfo(lcUpdate).noquote()
                    << u"update offered: version %1 (running %2)"_s.arg(Q(answer.version), Q(own));
                // In Czech exactly update::UpdateButtonCaption.
                Q_EMIT updateOffered(
                    tr("Aktualizovat na verzi %1 %2").arg(Q(answer.version), Q(answer.sizeText)));
            }
            if (atStartUp && update::StartupContinues(answer)) {
                ContinueStartUp();
            } else if (atStartUp) {
                qCWarning(lcUpdate) << "the server's run switch stops the start-up; the window stays inert";
            }
            // Otherwise the server does not let the station run: the window stays inert.
        },
        [this](const QString& text) { ReportProblem(text); });
}

void Engine::ContinueStartUp() {
    Q_EMIT keyPreviewEnabled();
    race_->Reset();
    Q_EMIT captionSuffixChanged(Q(update::GetProgramVersion(false)));
    for (auto label : {StatusLabel::Codex, StatusLabel::ConChronyx, StatusLabel::Run, StatusLabel::ConWeb}) {
        Q_EMIT statusChanged(label, QString(), Tone::Default);
    }
    settings::TConfig& config = race_->Config();
    Q_EMIT togglesChanged(settings::IsOn(config.NAT), settings::IsOn(config.CLUB));

    SetPassword(settings::DecodePassword(config));
    Entries shown{Q(config.User), Q(race_->UserPassword()), Q(config.IP), Q(config.Dir)};
    if (config.IP == "127.0.0.1") {
        shown.ip = u"localhost"_s;
    }
    if (Lower(Trim(shown.ip.toStdString())) == "localhost") {
        // Set so that Save sees a difference and stores the name as typed.
        config.IP = "127.0.0.1";
    }
    Q_EMIT entriesShown(shown);
    Q_EMIT startEnabledChanged(false);
    btnStartClick(shown);
}

void Engine::btnStartClick(const Entries& entries) {
    Guarded(
        steps::Save,
        [&] {
            settings::TConfig& config = race_->Config();
            bool changed = false;
            const std::string user = entries.user.toStdString();
            if (user != config.User) {
                config.User = Trim(user);
                changed = true;
            }
            const std::string ip = entries.ip.toStdString();
            if (ip != config.IP) {
                const auto dots = std::count(ip.begin(), ip.end(), '.');
                if (dots == 3 || Lower(Trim(ip)) == "localhost") {
                    config.IP = Trim(ip);
                    changed = true;
                } else {
                    Q_EMIT ipRestored(Q(config.IP));
                }
            }
            const std::string dir = entries.dir.toStdString();
            if (dir != config.Dir) {
                config.Dir = Trim(dir);
                changed = true;
            }
            const std::string password = entries.password.toStdString();
            if (password != race_->UserPassword()) {
                SetPassword(Trim(password));
                config.Code = settings::EncodePassword(race_->UserPassword());
                changed = true;
            }
            if (changed) {
                SaveConnectionReported();
            }
            link_->SetHost(config.IP);
            // Documents waiting from a former run, or refused for the former
            // entries, go out with these.
            publisher_->SetAccount(race_->CurrentAccount());
            if (!config.Dir.empty()) {
                Q_EMIT startEnabledChanged(false);
                link_->Start();
            }
        },
        [this](const QString& text) { ReportProblem(text); });
}

void Engine::bbtnSelectClick(const QString& chosenFolder) {
    Guarded(
        steps::Save,
        [&] {
            if (!chosenFolder.isEmpty()) {
                race_->Config().Dir = Trim(chosenFolder.toStdString());
                SaveConnectionReported();
            }
            // Chosen or cancelled, the link is (re)started with what is set now.
            link_->SetHost(race_->Config().IP);
            link_->Restart();
        },
        [this](const QString& text) { ReportProblem(text); });
}

void Engine::ToggleFlag(std::string& flag) {
    flag = settings::IsOn(flag) ? "0" : "1";
    SaveSettingsReported();
    // The next sync line publishes every start list again, with the new columns.
    race_->ForgetStartLists();
    Q_EMIT togglesChanged(settings::IsOn(race_->Config().NAT), settings::IsOn(race_->Config().CLUB));
}

void Engine::btnNatClick() {
    Guarded(
        steps::Toggle, [this] { ToggleFlag(race_->Config().NAT); },
        [this](const QString& text) { ReportProblem(text); });
}

void Engine::btnCLUBClick() {
    Guarded(
        steps::Toggle, [this] { ToggleFlag(race_->Config().CLUB); },
        [this](const QString& text) { ReportProblem(text); });
}

// A settings file that cannot be written must not stop the race: the operator
// is told, and the station goes on with the values it holds in memory.
void Engine::SaveConnectionReported() {
    const settings::TConfig& config = race_->Config();
    if (const auto saved = settings::SaveConnection(config, SettingsFile(Options_)); saved) {
        qCInfo(lcSettings).noquote()
            << u"connection settings saved: user \"%1\", password %2, timing PC \"%3\", folder \"%4\""_s.arg(
                   Q(config.User), race_->UserPassword().empty() ? u"empty"_s : u"set"_s, Q(config.IP),
                   Q(config.Dir));
    } else {
        qCWarning(lcSettings).noquote() << u"saving the connection settings failed: %1"_s.arg(
            QString::fromStdString(saved.reason.Czech()));
        Q_EMIT operatorWarning(tr("Orvana Ruru"), station::Translated(saved.reason));
    }
}

void Engine::SaveSettingsReported() {
    if (const auto saved = settings::SaveSettings(race_->Config(), SettingsFile(Options_)); saved) {
        qCInfo(lcSettings).noquote() << u"list columns saved: NAT=%1, CLUB=%2"_s.arg(Q(race_->Config().NAT),
                                                                                     Q(race_->Config().CLUB));
    } else {
        qCWarning(lcSettings).noquote()
            << u"saving the list columns failed: %1"_s.arg(QString::fromStdString(saved.reason.Czech()));
        Q_EMIT operatorWarning(tr("Orvana Ruru"), station::Translated(saved.reason));
    }
}

void Engine::btnTextSendClick(const QString& text) {
    Guarded(
        steps::Message, [&] { race_->PublishMessage(text.toStdString()); },
        [this](const QString& problem) { ReportProblem(problem); });
}

void Engine::btnClearWebClick() {
    Q_EMIT confirmClearWeb(
        tr("Smazat WEB"),
        tr("Opravdu smazat všechny závody z webu pro ID: %1?").arg(Q(race_->Config().User)));
}

void Engine::ClearWebConfirmed() {
    Guarded(
        steps::ClearWeb,
        [this] {
            race_->ClearWeb();
            // The link restarts, so that the online state and every start list are published again.
            link_->Restart();
        },
        [this](const QString& text) { ReportProblem(text); });
}

void Engine::btnUpdateClick() {
    const std::string url = race_->Config().URL;
    qCInfo(lcUpdate).noquote() << u"update: downloading version %1"_s.arg(Q(Offer_.version));
    QMetaObject::invokeMethod(updater_,
                              [updater = updater_, url, offer = Offer_] { updater->Update(url, offer); });
}

void Engine::UpdateAbandoned(const QString& why) {
    qCWarning(lcUpdate).noquote() << u"update abandoned%1"_s.arg(why.isEmpty() ? QString() : u": "_s + why);
    Q_EMIT updateAbandoned();
    if (!why.isEmpty()) {
        Q_EMIT operatorWarning(tr("Aktualizace"), why);
    }
}

void Engine::AbortTransfers() {
    publisher_->Cancel();
    updater_->Abort();
}

void Engine::FormClose() {
    Guarded(
        steps::Close,
        [this] {
            Closing_ = true;
            AbortTransfers();
            race_->CloseDatabases();
            link_->Close();
        },
        [this](const QString& text) { ReportProblem(text); });
}

// ---------------------------------------------------------------------------
// The feed

void Engine::ChunkReceived(const QByteArray& bytes, bool first) {
    const std::int64_t arrived = std::chrono::duration_cast<std::chrono::milliseconds>(
                                     std::chrono::steady_clock::now().time_since_epoch())
                                     .count();
    feedWatch_->DataArrived();
    if (first) {
        Guarded(
            steps::Online, [this] { race_->PublishOnlineState(); },
            [this](const QString& text) { ReportProblem(text); });
    }
    race_->HandleChunk(
        station::ParseChunk(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size()))),
        arrived);
}
