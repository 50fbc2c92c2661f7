/*
 * Builds the station's parts, joins their signals, and passes the window's requests on to the part
 * that can carry them out. Feed data comes in from the link, is parsed here and goes to the race
 * state, which publishes through the publisher; saved settings travel the other way, to the link
 * and the publisher. Operator actions run inside Guarded, with ReportProblem as the one outlet for
 * what goes wrong. The updater alone is moved to another thread here, so ordinary work for it is
 * queued, while Abort is called on it directly.
 */
#include "station/engine.h"

#include "station/chunkparser.h"
#include "station/feedwatch.h"
#include "station/guard.h"
#include "station/link.h"
#include "station/logcategories.h"
#include "station/publisher.h"
#include "station/racestate.h"
#include "station/settingseditor.h"
#include "station/startup.h"
#include "station/updateoffer.h"
#include "station/updater.h"

#include <QDebug>
#include <QMetaObject>
#include <chrono>
#include <cstdint>
#include <utility>

using namespace Qt::StringLiterals;

namespace station {

// The initializers follow the order of the fields in the class, and that order matters: race_
// takes references to the editor and the publisher, and startUp_ to four earlier parts. The
// updater gets no parent, because Qt refuses to move an object with a parent to another thread.
// The offer gets a function instead of a URL, so each call reads the address then in the settings.
Engine::Engine(EngineOptions options, QObject* parent)
    : QObject(parent), options_(std::move(options)), publisher_(new Publisher(options_, this)),
      editor_(new SettingsEditor(options_, this)),
      race_(new RaceState(options_, *editor_, *publisher_, this)), link_(new TimingLink(options_, this)),
      updater_(new StationUpdater(options_)), offer_(new UpdateOffer(
                                                  *updater_, [this] { return editor_->Config().URL; }, this)),
      startUp_(new StartUp(options_, *editor_, *race_, *updater_, *offer_, this)),
      feedWatch_(new FeedWatch(options_.feedSilenceWarningMs, this)) {
    // A queued signal stores copies of its arguments, which Qt can do only for types known to its
    // meta-type system.
    qRegisterMetaType<Entries>();
    qRegisterMetaType<LinkEvent>();
    qRegisterMetaType<Ending>();
    qRegisterMetaType<WebTrouble>();

    connect(race_, &RaceState::problemReported, this, &Engine::ReportProblem);
    connect(link_, &TimingLink::problemReported, this, &Engine::ReportProblem);
    connect(editor_, &SettingsEditor::problemReported, this, &Engine::ReportProblem);
    connect(startUp_, &StartUp::problemReported, this, &Engine::ReportProblem);
    connect(offer_, &UpdateOffer::problemReported, this, &Engine::ReportProblem);
    connect(&Deliveries(), &Courier::problemReported, this, &Engine::ReportProblem);
    connect(updater_, &StationUpdater::problemReported, this, &Engine::ReportProblem);

    connect(link_, &TimingLink::connected, feedWatch_, &FeedWatch::LinkUp);
    connect(link_, &TimingLink::lost, feedWatch_, &FeedWatch::LinkLost);

    connect(link_, &TimingLink::connected, this, [this] {
        race_->LinkUp();
        // Every new connection asks the server again: a new version may be out.
        const std::string url = editor_->Config().URL;
        // Queued to the updater's thread, so the engine does not wait for the answer. The URL is
        // captured as a copy, since the settings may change on this thread before the call runs.
        QMetaObject::invokeMethod(updater_, [updater = updater_, url] { updater->GetVersion(url, false); });
    });
    connect(link_, &TimingLink::lost, race_, &RaceState::LinkLost);
    connect(link_, &TimingLink::reconnecting, race_, &RaceState::ForgetStartLists);
    connect(link_, &TimingLink::chunkReceived, this, &Engine::ChunkReceived);

    connect(editor_, &SettingsEditor::connectionSaved, this, &Engine::ConnectionSaved);
    connect(editor_, &SettingsEditor::folderChosen, this, [this] {
        // The address is handed over before the restart, so that it is already in place when the
        // link connects again.
        link_->SetHost(editor_->Config().IP);
        link_->Restart();
    });
    connect(editor_, &SettingsEditor::columnsChanged, race_, &RaceState::ForgetStartLists);

    // The updater's thread: a download of many minutes holds nothing else up.
    updaterThread_.setObjectName(u"updater"_s);
    updater_->moveToThread(&updaterThread_);
    updaterThread_.start();
}

Engine::~Engine() {
    // quit() takes effect only once the thread is back in its event loop, so a running download is
    // aborted first; otherwise wait() could last as long as the download. The updater has no
    // parent to free it, and is deleted only after its thread has ended.
    updater_->Abort();
    updaterThread_.quit();
    updaterThread_.wait();
    delete updater_;
}

Courier& Engine::Deliveries() {
    return publisher_->Deliveries();
}

const settings::TConfig& Engine::Config() const {
    return editor_->Config();
}
const std::string& Engine::UserPassword() const {
    return editor_->Password();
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
const race::StartListRecord& Engine::StartListState() const {
    return race_->StartListState();
}
bool Engine::TimingConnected() const {
    return link_->TimingConnected();
}
bool Engine::ReconnectArmed() const {
    return link_->ReconnectArmed();
}

void Engine::ReportProblem(const QString& text) {
    // Every problem the operator is told of is in the journal already: where
    // it happened, in the operator's words with the technical detail.
    Q_EMIT problemReported(text);
}

void Engine::ConnectionSaved(bool start) {
    link_->SetHost(editor_->Config().IP);
    // Documents waiting from a former run, or refused for the former
    // entries, go out with these.
    publisher_->SetAccount(editor_->CurrentAccount());
    // Without `start` the new address and account are still handed over, but the link is not
    // started here.
    if (start) {
        link_->Start();
    }
}

void Engine::SendMessage(const QString& text) {
    Guarded(
        steps::Message, [&] { race_->PublishMessage(text.toStdString()); },
        [this](const QString& problem) { ReportProblem(problem); });
}

void Engine::AskClearWeb() {
    Q_EMIT clearWebAsked(QString::fromStdString(editor_->Config().User));
}

void Engine::ClearWeb() {
    Guarded(
        steps::ClearWeb,
        [this] {
            // Clearing comes first: the restart leads to new documents, which a later clearing
            // would wipe out again. If the clearing throws, the restart is not reached.
            race_->ClearWeb();
            // The link restarts, so that the online state and every start list are published again.
            link_->Restart();
        },
        [this](const QString& text) { ReportProblem(text); });
}

void Engine::AskRepublish() {
    Q_EMIT republishAsked();
}

void Engine::Republish() {
    // Unlike after a clearing, the link stays up.
    Guarded(
        steps::Republish, [this] { race_->RepublishAll(); },
        [this](const QString& text) { ReportProblem(text); });
}

void Engine::AbortTransfers() {
    publisher_->Cancel();
    // Called directly and not queued: a queued call would wait behind the very download it is
    // meant to end.
    updater_->Abort();
}

void Engine::Close() {
    Guarded(
        steps::Close,
        [this] {
            // The offer and the transfers end before the databases and the link are closed, so
            // closing those does not wait behind a web exchange.
            offer_->Close();
            AbortTransfers();
            race_->CloseDatabases();
            link_->Close();
        },
        [this](const QString& text) { ReportProblem(text); });
}

void Engine::ChunkReceived(const QByteArray& bytes, bool first) {
    // Taken before any other work, so that the time spent publishing and parsing below counts
    // towards the delay measured from the arrival. It is a steady-clock reading in ms, as
    // Clock::SteadyMs gives by default.
    const std::int64_t arrived = std::chrono::duration_cast<std::chrono::milliseconds>(
                                     std::chrono::steady_clock::now().time_since_epoch())
                                     .count();
    feedWatch_->DataArrived();
    if (first) {
        Guarded(
            steps::Online, [this] { race_->PublishOnlineState(); },
            [this](const QString& text) { ReportProblem(text); });
    }
    // The view points into `bytes` without a copy, so it is good only during this call. The size
    // is passed along, so a zero byte in the feed does not cut the chunk short.
    race_->HandleChunk(
        ParseChunk(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size()))), arrived);
}

} // namespace station
