/*
 * Carries race data from the timing PC to the results web service and tells the window about it
 * through signals. A chunk arriving on the socket drives the work: the current event, heat and
 * codex are read from the databases, then sync, start list, course and finish documents are built
 * and posted. Those three values are shared state, so the online state has to be read before the
 * other documents mean anything. Single-shot timers restart a lost or silent link and retry
 * databases that are not ready. Timer and socket handlers run inside Guarded, which turns an
 * exception into a report.
 */
#include "app/engine.h"

#include "platform/paths.h"
#include "publish/documents.h"
#include "text/fields.h"
#include "text/utf8.h"
#include "update/names.h"
#include "update/selfupdate.h"
#include "update/signature.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>
#include <cctype>
#include <exception>
#include <fstream>
#include <utility>

using namespace Qt::StringLiterals;
using nlohmann::ordered_json;

namespace {

// The live-results service used when the settings file names none.
constexpr const char* kDefaultServerUrl = "https://live.orvana.cz/";

QString Q(const std::string& text) { return QString::fromStdString(text); }

std::string Trim(const std::string& text) { return std::string(text::TrimBlanks(text)); }

// Works byte by byte, which is enough for comparing with plain ASCII words. The unsigned char
// parameter matters: std::tolower is undefined for negative values, and bytes of UTF-8 letters can
// be negative as char.
std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

std::filesystem::path SettingsFile(const EngineOptions& options) {
    return options.settingsFile.empty() ? settings::SettingsFilePath() : options.settingsFile;
}

// The event number filled on the left with "0" to at least three characters.
std::string PadZero(const std::string& number) {
    // "7" becomes "007", while "1234" is left as it is.
    return number.size() >= 3 ? number : std::string(3 - number.size(), '0') + number;
}

// The timer belongs to parent and is returned stopped. Calling start() on one that is already
// running begins its interval again, so several requests close together end in a single timeout.
QTimer* OneShot(QObject* parent, int intervalMs) {
    auto* timer = new QTimer(parent);
    timer->setSingleShot(true);
    timer->setInterval(intervalMs);
    return timer;
}

} // namespace

// The timers read their intervals from Options_, so Options_ has to be declared before them in the
// class: members are initialised in the order of declaration. QuitTime_ is the one repeating
// timer.
Engine::Engine(EngineOptions options, QObject* parent)
    : QObject(parent), Options_(std::move(options)), TimerReconnect_(OneShot(this, Options_.reconnectIntervalMs)),
      ReconnectPause_(OneShot(this, Options_.reconnectPauseMs)), watchdog_(OneShot(this, Options_.watchdogIntervalMs)),
      timerRecDb_(OneShot(this, Options_.recDbIntervalMs)), QuitTime_(new QTimer(this)) {
    // Registration lets these types travel as signal arguments through queued connections.
    qRegisterMetaType<Entries>();
    qRegisterMetaType<StatusLabel>();
    qRegisterMetaType<Tone>();
    Transport_.answerTimeoutMs = Options_.answerTimeoutMs;
    Transport_.connectTimeoutMs = Options_.connectTimeoutMs;
    Transport_.caBundle = Options_.caBundle;
    QuitTime_->setInterval(Options_.quitTickMs);
    connect(TimerReconnect_, &QTimer::timeout, this, [this] { Guarded("TimerReconnect", [this] { TimerReconnectTimer(); }); });
    connect(ReconnectPause_, &QTimer::timeout, this, [this] { Guarded("TimerReconnect", [this] { ReconnectAfterPause(); }); });
    connect(watchdog_, &QTimer::timeout, this, [this] { Guarded("watchdog", [this] { watchdogTimer(); }); });
    connect(timerRecDb_, &QTimer::timeout, this, [this] { Guarded("timerRecDb", [this] { timerRecDbTimer(); }); });
    connect(QuitTime_, &QTimer::timeout, this, [this] { Guarded("QuitTime", [this] { QuitTimeTimer(); }); });
}

Engine::~Engine() = default;

// Exceptions must not pass through Qt's signal delivery, so they end here. Calls can be nested:
// the inner one reports the problem and returns normally, and the outer work goes on with its next
// statement. TCPclientReceive relies on this to keep its steps independent.
void Engine::Guarded(const char* what, const std::function<void()>& work) {
    try {
        work();
    } catch (const std::exception& e) {
        Q_EMIT problemReported(u"%1: %2"_s.arg(QString::fromUtf8(what), QString::fromUtf8(e.what())));
    } catch (...) {
        Q_EMIT problemReported(u"%1: neznámá chyba"_s.arg(QString::fromUtf8(what)));
    }
}

void Engine::SetStatus(StatusLabel label, const std::string& text, Tone tone) {
    Q_EMIT statusChanged(label, Q(text), tone);
}

// ---------------------------------------------------------------------------
// The window's commands

void Engine::FormShow() {
    Guarded("FormShow", [this] {
        if (!StartUpWork_) {
            return;
        }
        // What an update left behind goes before anything else is read.
        update::RunCleanUp(ProgramDir());
        settings::LoadConfig(Config_, SettingsFile(Options_));
        if (Config_.URL.empty()) {
            // The default is used for this run only and never written to the file.
            Config_.URL = kDefaultServerUrl;
        }

        // The URL must be settled before this call, because GetVersion puts it in front of its
        // request. A terminate answer ends the start at once. The offer comes before the check
        // whether the station may run, so that a station held back by the server can still be
        // updated.
        const update::VersionAnswer version = GetVersion();
        if (version.terminate) {
            Q_EMIT terminateRequested(Q(std::string(update::kTerminateMessage)));
            return;
        }
        if (update::OfferAtStartup(version, update::GetProgramVersion(true))) {
            // Kept because GetFileupdate later needs the announced size to work out the
            // percentage.
            Offer_ = version;
            Q_EMIT updateOffered(Q(update::UpdateButtonCaption(version)));
        }
        if (!update::StartupContinues(version)) {
            // The server does not let the station run: the window stays inert.
            return;
        }

        Q_EMIT keyPreviewEnabled();
        TimingConnected_ = false;
        OnlinePending_ = false;
        timerRecDb_->stop();
        Q_EMIT captionSuffixChanged(Q(update::GetProgramVersion(false)));
        // Both stay "0" until SQL_GET_ONLINE has read real numbers from the online database.
        CurrentHeat_ = "0";
        CurrentEvent_ = "0";
        for (auto label : {StatusLabel::Codex, StatusLabel::ConChronyx, StatusLabel::Run, StatusLabel::ConWeb}) {
            SetStatus(label, {}, Tone::Default);
        }
        StartListState_.clear();
        Q_EMIT togglesChanged(Config_.NAT != "0", Config_.CLUB != "0");

        // The readable password lives in UserPassword_ only; Config_ holds the encoded form that
        // goes to the file.
        UserPassword_ = settings::DecodePassword(Config_);
        Entries shown{Q(Config_.User), Q(UserPassword_), Q(Config_.IP), Q(Config_.Dir)};
        if (Config_.IP == "127.0.0.1") {
            shown.ip = u"localhost"_s;
        }
        if (Lower(Trim(shown.ip.toStdString())) == "localhost") {
            // Set so that Save sees a difference and stores the name as typed.
            Config_.IP = "127.0.0.1";
        }
        Q_EMIT entriesShown(shown);
        Q_EMIT startEnabledChanged(false);
        // The start takes the same path as the button, so with a folder already set the station
        // connects without a click.
        btnStartClick(shown);
    });
}

// Each entry is compared as typed and stored trimmed: " abc" against a stored "abc" counts as a
// change, and "abc" is saved again. The file is written once at most, after all four entries have
// been looked at.
void Engine::btnStartClick(const Entries& entries) {
    Guarded("Save", [&] {
        bool changed = false;
        const std::string user = entries.user.toStdString();
        if (user != Config_.User) {
            Config_.User = Trim(user);
            changed = true;
        }
        const std::string ip = entries.ip.toStdString();
        if (ip != Config_.IP) {
            const auto dots = std::count(ip.begin(), ip.end(), '.');
            if (dots == 3 || Lower(Trim(ip)) == "localhost") {
                Config_.IP = Trim(ip);
                changed = true;
            } else {
                Q_EMIT ipRestored(Q(Config_.IP));
            }
        }
        const std::string dir = entries.dir.toStdString();
        if (dir != Config_.Dir) {
            Config_.Dir = Trim(dir);
            changed = true;
        }
        const std::string password = entries.password.toStdString();
        if (password != UserPassword_) {
            UserPassword_ = Trim(password);
            // Both forms must change together, since the file gets Code while requests use
            // UserPassword_.
            Config_.Code = settings::EncodePassword(UserPassword_);
            changed = true;
        }
        if (changed) {
            SaveConnectionReported();
        }
        // Without a folder there are no databases to read, so no link is started.
        if (!Config_.Dir.empty()) {
            Q_EMIT startEnabledChanged(false);
            // The first start connects directly. Later ones go through the timer, whose handler
            // ends a live link and waits for the pause before it connects again.
            if (ReconnectArmed_) {
                // The link restarts with the new settings.
                TimerReconnect_->start();
            } else if (TCPConn()) {
                ReconnectArmed_ = true;
            }
        }
    });
}

void Engine::bbtnSelectClick(const QString& chosenFolder) {
    Guarded("bbtnSelect", [&] {
        // An empty name stands for a cancelled dialog and leaves the stored folder alone.
        if (!chosenFolder.isEmpty()) {
            Config_.Dir = Trim(chosenFolder.toStdString());
            SaveConnectionReported();
        }
        // Chosen or cancelled, the link is (re)started with what is set now.
        TimerReconnect_->start();
    });
}

void Engine::ToggleFlag(std::string& flag) {
    // Any value other than "1", an empty one included, turns into "1". The flag is a reference
    // into Config_, so it must be changed before the save that follows, which writes Config_ as a
    // whole.
    flag = flag == "1" ? "0" : "1";
    SaveSettingsReported();
    // The next sync line publishes every start list again, with the new columns.
    StartListState_.clear();
    Q_EMIT togglesChanged(Config_.NAT == "1", Config_.CLUB == "1");
}

void Engine::btnNatClick() {
    Guarded("NAT", [this] { ToggleFlag(Config_.NAT); });
}

void Engine::btnCLUBClick() {
    Guarded("CLUB", [this] { ToggleFlag(Config_.CLUB); });
}

// A settings file that cannot be written must not stop the race: the operator
// is told, and the station goes on with the values it holds in memory.
void Engine::SaveConnectionReported() {
    try {
        // Only a SaveError is handled here; any other exception goes on to the caller's Guarded
        // and ends the rest of that command.
        settings::SaveConnection(Config_, SettingsFile(Options_));
    } catch (const settings::SaveError& e) {
        Q_EMIT operatorWarning(u"Orvana Ruru"_s, QString::fromUtf8(e.what()));
    }
}

void Engine::SaveSettingsReported() {
    try {
        settings::SaveSettings(Config_, SettingsFile(Options_));
    } catch (const settings::SaveError& e) {
        Q_EMIT operatorWarning(u"Orvana Ruru"_s, QString::fromUtf8(e.what()));
    }
}

void Engine::btnTextSendClick(const QString& text) {
    Guarded("Poslat", [&] { Update_Text(text.toStdString()); });
}

void Engine::btnClearWebClick() {
    // Nothing is deleted yet: the window asks the question, and ClearWebConfirmed does the work
    // after a yes.
    Q_EMIT confirmClearWeb(u"Smazat WEB"_s, u"Opravdu smazat všechny závody z webu pro ID: "_s + Q(Config_.User) + u"?"_s);
}

void Engine::ClearWebConfirmed() {
    Guarded("Smazat WEB", [this] {
        // The outcome is not examined, so the link restarts after a failed delete too. On the way
        // ReconnectAfterPause clears StartListState_ and TCPConn sets OnlinePending_, which is
        // what brings the publishing about.
        SendObjRequest(publish::DeleteObject(UserPassword_), "delete");
        // The link restarts, so that the online state and every start list are published again.
        TimerReconnect_->start();
    });
}

void Engine::FormClose() {
    Guarded("FormClose", [this] {
        // Cleared before anything is disconnected, because TCPclientDisconnect would otherwise
        // start the reconnect timer. Closing_ likewise stops ReconnectAfterPause from opening a
        // new link.
        ReconnectArmed_ = false;
        Closing_ = true;
        TimerReconnect_->stop();
        ReconnectPause_->stop();
        if (!TimingConnected_) {
            Q_EMIT closeAllowed();
            return;
        }
        // The link is up: the databases are closed and the link is ended
        // gracefully. The window waits for the disconnect, but never longer
        // than closeWaitMs, so a timing PC that never answers cannot keep the
        // station from closing.
        Db_.CloseEventDb();
        Db_.CloseOnlineDb();
        CloseDeadline_ = QDateTime::currentMSecsSinceEpoch() + Options_.closeWaitMs;
        TCPclient_->disconnectFromHost();
        // The disconnected signal clears TimingConnected_ through ConnectionLost; the repeating
        // timer looks at that flag on each tick, so the window is released on the first tick after
        // the link has ended.
        QuitTime_->start();
    });
}

void Engine::QuitTimeTimer() {
    if (!TimingConnected_ || QDateTime::currentMSecsSinceEpoch() >= CloseDeadline_) {
        QuitTime_->stop();
        // When the deadline has passed the socket is still open, and this aborts it. The timer is
        // stopped first so that closeAllowed is sent once.
        DropSocket();
        Q_EMIT closeAllowed();
    }
}

// ---------------------------------------------------------------------------
// The timing-PC link

void Engine::DropSocket() {
    if (TCPclient_ == nullptr) {
        return;
    }
    // Whatever the old connection still reports belongs to a link the station
    // no longer wants: it must not start yet another reconnection.
    TCPclient_->disconnect(this);
    // abort() can emit disconnected at once, which is why the signals are cut before it.
    // deleteLater leaves the freeing to the event loop, so the socket does not vanish under a call
    // that is still using it.
    TCPclient_->abort();
    TCPclient_->deleteLater();
    TCPclient_ = nullptr;
}

// True means that an attempt has begun, not that the link is up: the result comes later through
// connected or errorOccurred. False means that no address is set, and then no socket exists
// afterwards.
bool Engine::TCPConn() {
    SetStatus(StatusLabel::Run, {}, Tone::Default);
    SetStatus(StatusLabel::Codex, {}, Tone::Default);
    // A connect on a link that still has a connection drops that one first.
    DropSocket();
    const std::string host = Trim(Config_.IP);
    if (host.empty()) {
        return false;
    }
    TCPclient_ = new QTcpSocket(this);
    connect(TCPclient_, &QTcpSocket::connected, this, [this] { Guarded("TCPclientConnect", [this] { TCPclientConnect(); }); });
    connect(TCPclient_, &QTcpSocket::disconnected, this,
            [this] { Guarded("TCPclientDisconnect", [this] { TCPclientDisconnect(); }); });
    connect(TCPclient_, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError) {
        const QString message = TCPclient_ != nullptr ? TCPclient_->errorString() : QString();
        Guarded("TCPclientError", [this, message] { TCPclientError(message); });
    });
    connect(TCPclient_, &QTcpSocket::readyRead, this, [this] { Guarded("TCPclientReceive", [this] { TCPclientReceive(); }); });
    // IPv4 only, as the timing PC listens.
    TCPclient_->connectToHost(Q(host), Options_.feedPort, QIODevice::ReadOnly, QAbstractSocket::IPv4Protocol);
    // Makes the first chunk of the new link read the online state before its lines are handled.
    OnlinePending_ = true;
    ReconnectArmed_ = true;
    return true;
}

void Engine::TCPclientConnect() {
    TimingConnected_ = true;
    OnlinePending_ = true;
    // The version is asked for on each connection as well as at the start, so a station that runs
    // for days still learns of an update or a stop. A terminate answer returns before the link is
    // shown as connected.
    const update::VersionAnswer version = GetVersion();
    if (version.terminate) {
        Q_EMIT terminateRequested(Q(std::string(update::kTerminateMessage)));
        return;
    }
    if (update::OfferOnConnection(version, update::GetProgramVersion(true))) {
        Offer_ = version;
        Q_EMIT updateOffered(Q(update::UpdateButtonCaption(version)));
    }
    SetStatus(StatusLabel::ConChronyx, "připojeno", Tone::Good);
}

// What every loss of the link does: no more online retries, the databases
// closed, the link shown down.
void Engine::ConnectionLost() {
    // One loss can bring both errorOccurred and disconnected, so this has to bear being run twice.
    // Stopping the watchdog keeps it from asking for a restart of a link that is already known to
    // be down.
    timerRecDb_->stop();
    watchdog_->stop();
    Db_.CloseEventDb();
    Db_.CloseOnlineDb();
    TimingConnected_ = false;
}

void Engine::TCPclientDisconnect() {
    ConnectionLost();
    SetStatus(StatusLabel::ConChronyx, "nepřipojeno", Tone::Bad);
    SetStatus(StatusLabel::ConWeb, {}, Tone::Default);
    // Not armed means that the station is closing or has never connected, and then the link stays
    // down.
    if (ReconnectArmed_) {
        TimerReconnect_->start();
    }
}

// An attempt that never succeeds emits errorOccurred but not disconnected, so the retry has to be
// started here too. When both signals arrive, the second start only begins the interval again.
void Engine::TCPclientError(const QString& message) {
    ConnectionLost();
    if (!message.isEmpty() && ReconnectArmed_) {
        TimerReconnect_->start();
        SetStatus(StatusLabel::ConChronyx, "nepřipojeno", Tone::Bad);
    }
}

void Engine::TimerReconnectTimer() {
    TimerReconnect_->stop();
    ReconnectPause_->stop();
    if (TimingConnected_) {
        // The station drops the link itself: the old connection's events are
        // cut off so that they cannot ask for another reconnection, and the
        // pause gives the timing PC time to see the link end.
        TCPclient_->disconnect(this);
        TCPclient_->disconnectFromHost();
        // With the signals cut, TCPclientDisconnect will not run for this link, so its clean-up is
        // called directly. The socket object stays in TCPclient_ during the pause, and TCPConn
        // drops it through DropSocket.
        ConnectionLost();
        ReconnectPause_->start();
        return;
    }
    ReconnectAfterPause();
}

void Engine::ReconnectAfterPause() {
    if (Closing_) {
        return;
    }
    SetStatus(StatusLabel::ConWeb, {}, Tone::Default);
    SetStatus(StatusLabel::ConChronyx, "nepřipojeno", Tone::Bad);
    StartListState_.clear();
    // With no address set the timer is started again, so the station keeps trying until one is
    // entered. A failed attempt with an address is repeated through TCPclientError instead.
    if (!TCPConn()) {
        TimerReconnect_->start();
    }
}

// Runs when no further chunk has come within the interval after the last one. A link can be dead
// without any socket error, so silence is treated as a loss and the full restart is taken.
void Engine::watchdogTimer() {
    watchdog_->stop();
    TimerReconnect_->start();
}

void Engine::timerRecDbTimer() {
    timerRecDb_->stop();
    // With the link down the retry is dropped: the next connection sets OnlinePending_, and its
    // first chunk reads the state again.
    if (!TimingConnected_) {
        return;
    }
    // Both databases are closed first so that SQL_GET_ONLINE opens them afresh, possibly for
    // another event than before.
    Db_.CloseEventDb();
    Db_.CloseOnlineDb();
    SetStatus(StatusLabel::Run, {}, Tone::Default);
    SetStatus(StatusLabel::Codex, {}, Tone::Default);
    ReadOnlineState();
}

void Engine::ReadOnlineState() {
    ordered_json OnlineObject = ordered_json::object();
    if (SQL_GET_ONLINE(OnlineObject)) {
        SendObjRequest(OnlineObject, "online");
    } else {
        // The timer calls back into this method through timerRecDbTimer, so the reading repeats
        // until it succeeds or the link is lost.
        timerRecDb_->start();
    }
}

// Event "7" in folder D gives D/Event007, without the extension: callers add ".scdb" when they
// look for the file, while OpenEventDb is given the bare name.
std::string Engine::EventDbBaseName() const {
    return text::Utf8(text::PathFromUtf8(Config_.Dir) / ("Event" + PadZero(CurrentEvent_)));
}

void Engine::TCPclientReceive() {
    if (TCPclient_ == nullptr) {
        return;
    }
    const QByteArray bytes = TCPclient_->readAll();
    if (bytes.isEmpty()) {
        return;
    }
    // Stopped while the chunk is handled and started again at the end, so the time spent on
    // databases and posts does not count as silence.
    watchdog_->stop();
    const std::string chunk = bytes.toStdString();

    // This comes before the lines because the documents built from them carry the codex and use
    // the heat. The flag is cleared even after a failure, since timerRecDb_ then takes over the
    // retries.
    if (OnlinePending_) {
        Guarded("online", [this] { ReadOnlineState(); });
        OnlinePending_ = false;
    }

    std::string lastRun;
    std::string lastFinish;
    bool anyRun = false;
    bool anyFinish = false;
    // Each step of the chunk stands on its own: a line that cannot be handled
    // is reported and skipped, the later lines are handled all the same.
    for (const std::string& line : text::SplitFields(chunk, '\n')) {
        if (line.find("R;") != std::string::npos) {
            lastRun = line;
            anyRun = true;
        }
        if (line.find("F;") != std::string::npos) {
            lastFinish = line;
            anyFinish = true;
        }
        const auto fields = text::SplitFields(line, ';');
        if (!fields.empty() && fields.front() == "SYNC") {
            // Two separate guards, so that a sync line that cannot be posted does not hold back
            // the start lists.
            Guarded("sync", [&] { Send_Sync(line); });
            Guarded("startlist", [this] { Send_StartList(); });
        }
    }

    std::error_code ec;
    // The name follows CurrentEvent_: before any event has been read it is Event000.scdb. If the
    // file is missing, run and finish lines are passed over, and the error_code form keeps a
    // failed lookup from throwing.
    if (std::filesystem::exists(text::PathFromUtf8(EventDbBaseName() + ".scdb"), ec)) {
        // Only the last run line and the last finish line of a chunk are published.
        if (anyRun) {
            Guarded("course", [&] { Update_Trat(lastRun); });
        }
        if (anyFinish) {
            Guarded("finish", [&] { Update_Finish(lastFinish); });
        }
    }
    // The count begins anew after each chunk that had content.
    watchdog_->start();
}

// ---------------------------------------------------------------------------
// Version check and self-update

std::filesystem::path Engine::ProgramDir() const {
    return Options_.programDir.empty() ? platform::ExecutableDir() : Options_.programDir;
}

update::VersionAnswer Engine::GetVersion() {
    constexpr std::size_t kMaxVersionAnswer = 64 * 1024;
    const publish::GetAnswer answer =
        publish::GetRequest(Config_.URL + "file.php?get_version", Transport_, kMaxVersionAnswer);
    // An exchange that broke off is passed on as code 0, which no HTTP answer carries, so a
    // partial body is not judged under a success code.
    return update::ParseVersionAnswer(answer.complete ? static_cast<int>(answer.code) : 0, answer.body);
}

// Streams the archive to disk instead of holding it in memory. True means that the whole file was
// received and written; after a failed transfer the partial file is removed.
bool Engine::GetFileupdate(const std::filesystem::path& programDir) {
    const std::filesystem::path archive = update::ArchivePath(programDir);
    std::ofstream out(archive, std::ios::binary | std::ios::trunc);
    if (!out) {
        return false;
    }
    publish::TransportOptions transport = Transport_;
    // Set on a copy, so the longer limit applies to the download alone and the other requests keep
    // theirs.
    transport.exchangeTimeoutMs = Options_.downloadTimeoutMs;
    std::uint64_t received = 0;
    int shown = -1;
    bool written = true;
    const publish::GetAnswer answer = publish::GetRequest(
        Config_.URL + "file.php?get_file", transport, [&](long status, std::string_view chunk) {
            // Keeps the body of an error answer out of the archive.
            if (status < 100 || status > 299) {
                return false;
            }
            out.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
            // Once a write has failed this stays false, whatever later chunks do.
            written = written && static_cast<bool>(out);
            received += chunk.size();
            if (Offer_.sizeBytes > 0) {
                // 1500 bytes of 4000 give 37. The minimum holds the value at 100 if more arrives
                // than was announced, and a size of 0 is kept out of the division by the check
                // above.
                const int percent = static_cast<int>(std::min<std::uint64_t>(100, received * 100 / Offer_.sizeBytes));
                // A percentage is sent only when it changes, not for each chunk. Starting from -1
                // lets 0 be sent as well.
                if (percent != shown) {
                    shown = percent;
                    Q_EMIT updateProgress(percent);
                }
            }
            return written;
        });
    // Closing writes out what is still buffered, and that can fail too, so it must come before out
    // is tested. Windows also refuses to remove a file that is still open.
    out.close();
    if (!answer.complete || answer.code < 100 || answer.code > 299 || !written || !out) {
        std::error_code ec;
        std::filesystem::remove(archive, ec);
        return false;
    }
    return true;
}

// The steps build on each other: download, signature, preparation, start of the update instance,
// end of this program. A failure at one of them sends updateAbandoned and leaves the station
// running.
void Engine::btnUpdateClick() {
    Guarded("Aktualizace", [this] {
        const std::filesystem::path dir = ProgramDir();
        if (!GetFileupdate(dir)) {
            // A failed download changes nothing; a later click tries again.
            Q_EMIT updateAbandoned();
            return;
        }
        constexpr std::size_t kMaxSignature = 16 * 1024;
        const publish::GetAnswer signature =
            publish::GetRequest(Config_.URL + "file.php?get_signature", Transport_, kMaxSignature);
        // The body counts as a signature only if the answer is complete and its code is in the 200
        // range; an error page is not handed to PrepareUpdate.
        const bool signatureArrived = signature.complete && signature.code >= 200 && signature.code <= 299;
        const update::PrepareResult prepared = update::PrepareUpdate(
            dir, signatureArrived ? signature.body : std::string(), update::LoadTrustedKey(SettingsFile(Options_)));
        if (!prepared.ok) {
            Q_EMIT updateAbandoned();
            Q_EMIT operatorWarning(u"Aktualizace"_s, Q(prepared.reason));
            return;
        }
        const std::string ownName = text::Utf8(platform::ExecutablePath().filename());
        // The process id tells the new instance which program's end it has to wait for.
        if (!update::StartUpdateInstance(dir, ownName, QCoreApplication::applicationPid())) {
            update::RunCleanUp(dir);
            Q_EMIT updateAbandoned();
            Q_EMIT operatorWarning(u"Aktualizace"_s, u"Aktualizaci se nepodařilo spustit. Stanice běží dál."_s);
            return;
        }
        // The update instance takes over once this program has ended.
        Q_EMIT terminateRequested(QString());
    });
}

// ---------------------------------------------------------------------------
// Publishing

publish::Outcome Engine::Post(const ordered_json& document, const std::string& endpoint) {
    return Judged(publish::PostDocument(Config_.URL, Config_.User, UserPassword_, endpoint, document, Transport_),
                  endpoint);
}

// For rows that are already serialised text; the overload for JSON goes through Post. Both end in
// Judged, so the window hears of them in the same way.
publish::Outcome Engine::SendArrayRequest(const std::string& wire, const std::string& endpoint) {
    return Judged(publish::PostWire(Config_.URL, Config_.User, UserPassword_, endpoint, wire, Transport_), endpoint);
}

publish::Outcome Engine::Judged(publish::Outcome outcome, const std::string& endpoint) {
    // When nothing was sent, the web label keeps its last text and no signal goes out. The outcome
    // is returned unchanged for callers that depend on it, as Send_StartList does.
    if (outcome.sent) {
        SetStatus(StatusLabel::ConWeb, outcome.caption, outcome.success ? Tone::Good : Tone::Bad);
        Q_EMIT published(Q(endpoint), Q(outcome.caption));
    }
    return outcome;
}

publish::Outcome Engine::SendArrayRequest(const ordered_json& document, const std::string& endpoint) {
    return Post(document, endpoint);
}

publish::Outcome Engine::SendObjRequest(const ordered_json& object, const std::string& endpoint) {
    return Post(object, endpoint);
}

// Reads the event and heat from Online.scdb, then the titles and codex from that event's own
// database. Any missing piece returns false, and OnlineObject is then left untouched;
// ReadOnlineState takes false as a reason to try again later.
bool Engine::SQL_GET_ONLINE(ordered_json& OnlineObject) {
    std::string event = CurrentEvent_;
    std::string heat = CurrentHeat_;
    std::string codex;
    std::string title = std::string(text::kPlaceholder);
    std::string title1 = title;
    std::string title2 = title;

    const std::filesystem::path online = text::PathFromUtf8(Config_.Dir) / "Online.scdb";
    std::error_code ec;
    if (!std::filesystem::exists(online, ec)) {
        return false;
    }
    if (!Db_.OpenOnlineDb(text::Utf8(online)) || !Db_.GetOnlineParam("TPARAMETERS", "EVENT", event)) {
        return false;
    }
    // The event number names a file: it is taken only when it is a whole number.
    if (!text::ParseDecimal(event)) {
        return false;
    }
    // Taken over now because EventDbBaseName builds the file name from it. If a later step fails,
    // the new event stays set and the next try goes on from it.
    CurrentEvent_ = event;
    if (!Db_.GetOnlineParam("TPARAMETERS", "HEAT", heat) || !text::ParseDecimal(heat)) {
        return false;
    }
    CurrentHeat_ = heat;
    const std::string base = EventDbBaseName();
    if (!std::filesystem::exists(text::PathFromUtf8(base + ".scdb"), ec)) {
        return false;
    }
    if (!Db_.OpenEventDb(base) || !Db_.GetEventTitles("TPARAMETERS", title, title1, title2)) {
        return false;
    }
    if (!Db_.GetEventParam("TPARAMETERS", "CODEX", codex)) {
        return false;
    }
    std::string label;
    // One call gives two results: the codex used in the documents and, through label, the text
    // shown in the window.
    CurrentCodex_ = publish::CleanCodex(codex, label);
    SetStatus(StatusLabel::Codex, label, Tone::Default);
    auto object = publish::OnlineObject(CurrentEvent_, UserPassword_, heat, title, CurrentCodex_, title1, title2);
    if (!object) {
        return false;
    }
    OnlineObject = std::move(*object);
    SetStatus(StatusLabel::Run, heat, Tone::Default);
    return true;
}

void Engine::Send_Sync(const std::string& line) {
    // A line that yields no document is passed over without a post.
    if (auto document = publish::SyncDocument(UserPassword_, CurrentCodex_, line)) {
        SendArrayRequest(*document, "sync");
    }
}

void Engine::Send_StartList() {
    if (!Db_.GetStartListChanges(StartListState_)) {
        return;
    }
    const auto marked = [](const std::string& entry) { return entry.find("NEW") != std::string::npos; };
    // One marked entry is enough to send all the lists, since the loop below reads each table
    // again, marked or not. With none marked nothing is posted, which keeps ordinary sync lines
    // cheap.
    if (std::none_of(StartListState_.begin(), StartListState_.end(), marked)) {
        return;
    }
    publish::StartListTables tables;
    for (const std::string& entry : StartListState_) {
        // The table name is the part before "="; an entry without that sign is taken whole.
        const std::string table = entry.substr(0, entry.find('='));
        std::vector<std::string> rows;
        // A table that cannot be read or has no rows is left out of the document, and the others
        // still go.
        if (Db_.GetStartList(Config_.NAT, Config_.CLUB, table, rows) && !rows.empty()) {
            tables.emplace_back(publish::HeatKeyOf(table), std::move(rows));
        }
    }
    const auto outcome =
        SendArrayRequest(publish::StartListDocument(UserPassword_, CurrentCodex_, tables), "startlist");
    // The markers go only once the web service has the start lists: after a
    // failed post the next sync line sends them again.
    if (outcome.sent && outcome.success) {
        for (std::string& entry : StartListState_) {
            // The search starts again after each removal, so an entry with several markers loses
            // them all: "T=5NEW" becomes "T=5".
            for (auto at = entry.find("NEW"); at != std::string::npos; at = entry.find("NEW")) {
                entry.erase(at, 3);
            }
        }
    }
}

void Engine::Update_Trat(const std::string& line) {
    const auto lookup = [this](const std::string& startNumber, publish::CourseCompetitor& c) {
        if (Db_.GetCourseCompetitor(CurrentHeat_, startNumber, Config_.NAT, Config_.CLUB, c.lastName, c.firstName,
                                    c.category, c.club, c.nation, c.runTime)) {
            return true;
        }
        // A competitor who cannot be read may mean a stale database, so both are reopened after
        // the interval. The grid is still filled and posted, with false telling FillCourseGrid
        // that this start number had no data.
        timerRecDb_->start();
        return false;
    };
    const publish::CourseGrid grid = publish::FillCourseGrid(line, lookup);
    SendArrayRequest(publish::CourseDocument(UserPassword_, CurrentCodex_, grid), "course");
}

void Engine::Update_Finish(const std::string& line) {
    const auto fields = text::SplitFields(line, ';');
    std::vector<std::string> resultRows;
    std::vector<std::string> finishRows;
    // One query fills both row sets, so the finish and result documents come from the same
    // reading. If it fails neither is posted, and the databases are reopened later.
    if (!Db_.GetResultList(CurrentHeat_, Config_.NAT, Config_.CLUB, fields, resultRows, finishRows)) {
        timerRecDb_->start();
        return;
    }
    // The finish goes out before the result, and each is skipped on its own when RowsWire yields
    // nothing.
    if (auto finish = publish::RowsWire(UserPassword_, CurrentCodex_, finishRows)) {
        SendArrayRequest(*finish, "finish");
    }
    if (auto result = publish::RowsWire(UserPassword_, CurrentCodex_, resultRows)) {
        SendArrayRequest(*result, "result");
    }
}

void Engine::Update_Text(const std::string& text) {
    // Sent under the codex that is current at this moment. The outcome shows in the web label
    // only: a failed message is not kept or repeated.
    SendArrayRequest(publish::MessageDocument(UserPassword_, CurrentCodex_, text), "Message");
}
