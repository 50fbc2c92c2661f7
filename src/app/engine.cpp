#include "app/engine.h"

#include "platform/version.h"

#include <QDateTime>
#include <QTimer>

#include <algorithm>
#include <cctype>
#include <exception>
#include <utility>

using namespace Qt::StringLiterals;

namespace {

// The live-results service used when the settings file names none.
constexpr const char* kDefaultServerUrl = "https://live.orvana.cz/";

QString Q(const std::string& text) { return QString::fromStdString(text); }

// Trimming as the operator expects it: blanks and control characters at both ends go.
std::string Trim(const std::string& text) {
    const auto isSpace = [](unsigned char c) { return c <= ' '; };
    auto first = std::find_if_not(text.begin(), text.end(), isSpace);
    auto last = std::find_if_not(text.rbegin(), text.rend(), isSpace).base();
    return first < last ? std::string(first, last) : std::string();
}

std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// The version's bare form: the four numbers joined by ".".
std::string BareVersion() {
    const auto v = platform::ProgramFileVersion();
    return std::to_string(v[0]) + "." + std::to_string(v[1]) + "." + std::to_string(v[2]) + "." +
           std::to_string(v[3]);
}

std::filesystem::path SettingsFile(const EngineOptions& options) {
    return options.settingsFile.empty() ? settings::SettingsFilePath() : options.settingsFile;
}

} // namespace

Engine::Engine(EngineOptions options, QObject* parent)
    : QObject(parent), Options_(std::move(options)), QuitTime_(new QTimer(this)) {
    qRegisterMetaType<Entries>();
    qRegisterMetaType<StatusLabel>();
    qRegisterMetaType<Tone>();
    QuitTime_->setInterval(Options_.quitTickMs);
    connect(QuitTime_, &QTimer::timeout, this, [this] { Guarded("QuitTime", [this] { QuitTimeTimer(); }); });
}

Engine::~Engine() = default;

void Engine::Guarded(const char* what, const std::function<void()>& work) {
    try {
        work();
    } catch (const std::exception& e) {
        Q_EMIT operatorWarning(u"Orvana Ruru"_s,
                               u"Chyba při zpracování (%1): %2"_s.arg(QString::fromUtf8(what), QString::fromUtf8(e.what())));
    } catch (...) {
        Q_EMIT operatorWarning(u"Orvana Ruru"_s, u"Neznámá chyba při zpracování (%1)."_s.arg(QString::fromUtf8(what)));
    }
}

void Engine::FormShow() {
    Guarded("FormShow", [this] {
        settings::LoadConfig(Config_, SettingsFile(Options_));
        if (Config_.URL.empty()) {
            // The default is used for this run only and never written to the file.
            Config_.URL = kDefaultServerUrl;
        }

        Q_EMIT keyPreviewEnabled();
        TimingConnected_ = false;
        OnlinePending_ = false;
        Q_EMIT captionSuffixChanged(Q(" v" + BareVersion()));
        CurrentHeat_ = "0";
        CurrentEvent_ = "0";
        for (auto label : {StatusLabel::Codex, StatusLabel::ConChronyx, StatusLabel::Run, StatusLabel::ConWeb}) {
            Q_EMIT statusChanged(label, QString(), Tone::Default);
        }
        StartListState_.clear();
        Q_EMIT togglesChanged(Config_.NAT != "0", Config_.CLUB != "0");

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
        btnStartClick(shown);
    });
}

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
            Config_.Code = settings::EncodePassword(UserPassword_);
            changed = true;
        }
        if (changed) {
            SaveConnectionReported();
        }
        if (!Config_.Dir.empty()) {
            Q_EMIT startEnabledChanged(false);
            Q_EMIT linkRequested();
        }
    });
}

void Engine::bbtnSelectClick(const QString& chosenFolder) {
    Guarded("bbtnSelect", [&] {
        if (!chosenFolder.isEmpty()) {
            Config_.Dir = Trim(chosenFolder.toStdString());
            SaveConnectionReported();
        }
        // Chosen or cancelled, the link is (re)started with what is set now.
        Q_EMIT linkRequested();
    });
}

void Engine::ToggleFlag(std::string& flag) {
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

void Engine::FormClose() {
    Guarded("FormClose", [this] {
        ReconnectArmed_ = false;
        if (!TimingConnected_) {
            Q_EMIT closeAllowed();
            return;
        }
        // The link is up: it is ended gracefully and the window waits for the
        // disconnect, but never longer than closeWaitMs, so that a timing PC
        // that never answers cannot keep the station from closing.
        Closing_ = true;
        CloseDeadline_ = QDateTime::currentMSecsSinceEpoch() + Options_.closeWaitMs;
        QuitTime_->start();
    });
}

void Engine::QuitTimeTimer() {
    if (!TimingConnected_ || QDateTime::currentMSecsSinceEpoch() >= CloseDeadline_) {
        QuitTime_->stop();
        Closing_ = false;
        Q_EMIT closeAllowed();
    }
}
