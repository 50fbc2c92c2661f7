#include "app/dialogs.h"
#include "app/formjournal.h"
#include "app/formmain.h"
#include "app/language.h"
#include "app/program.h"
#include "info/formhelp.h"
#include "platform/crashdump.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "publish/request.h"
#include "settings/settings.h"
#include "station/engine.h"
#include "station/instance.h"
#include "station/journal.h"
#include "station/link.h"
#include "station/logcategories.h"
#include "station/startup.h"
#include "station/supervision.h"
#include "update/selfupdate.h"
#include "update/version.h"

#include <QApplication>
#include <QDebug>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>

#ifdef Q_OS_WIN
#include <windows.h>
#endif
#ifdef Q_OS_UNIX
#include <csignal>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <cstdio>
#include <exception>

using namespace Qt::StringLiterals;

#ifdef Q_OS_UNIX
namespace {

int signalPipe[2] = {-1, -1};

void OnTerminationSignal(int /*signal*/) {
    const char byte = 1;
    // Only async-signal-safe work here: the event loop does the rest.
    [[maybe_unused]] const auto written = ::write(signalPipe[1], &byte, 1);
}

// SIGTERM and SIGINT (a service stop, Ctrl+C in a terminal) close the window
// as the operator would, so that the link to the timing PC ends in order.
void CloseOnTerminationSignals(QWidget& window) {
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, signalPipe) != 0) {
        return;
    }
    auto* notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, &window);
    QObject::connect(notifier, &QSocketNotifier::activated, &window, [&window] {
        char byte = 0;
        [[maybe_unused]] const auto read = ::read(signalPipe[0], &byte, 1);
        window.close();
    });
    struct sigaction action {};
    action.sa_handler = OnTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
    // Output whose reader went away (the terminal or the program that started
    // the station, when the supervisor started it again) is no reason to end.
    ::signal(SIGPIPE, SIG_IGN);
}

} // namespace
#endif

namespace {

// The station's whole run; every object of it is gone when it returns.
int RunStation(int argc, char* argv[]) {
    platform::AttachParentConsole();

    // Started under the name "Update" by an earlier version's update: put the
    // new version in place, start it and end, before any Qt object exists
    // (the hand-over writes what it did to the report the next start logs).
    // Without its parameter the window opens, and nothing else is done.
    bool startUp = true;
    // As started, before Qt takes its own options out: a start after a crash gets the same.
    const std::vector<std::string> programArguments = platform::ProgramArguments(argc, argv);
    const std::filesystem::path self = platform::ExecutablePath();
    if (update::IsHandOverDue(self)) {
        const update::HandOverResult result = update::RunHandOver(self.parent_path(), programArguments);
        if (result.outcome != update::HandOverOutcome::NoParameter) {
            if (!result.problem.empty()) {
                std::fprintf(stderr, "orvana_ruru: %s (%s)\n", result.problem.c_str(), result.detail.c_str());
            }
            return result.outcome == update::HandOverOutcome::Installed ? 0 : 1;
        }
        startUp = false;
    }

    // `--check`: the check before the race, printed; no window, no station.
    if (IsReadinessCheckRun(argc, argv)) {
        return RunReadinessCheck(argc, argv);
    }
    QApplication::setHighDpiScaleFactorRoundingPolicy(Qt::HighDpiScaleFactorRoundingPolicy::PassThrough);
    QApplication app(argc, argv);
    QApplication::setApplicationName(u"Orvana Ruru"_s);

    // The station has no options for normal use. Rehearsals and tests may
    // start it with `--engine-options <file.json>` to shorten its timers,
    // move the feed port or trust their own certificate authority, and ask
    // for more or less detail in the journal with `--log-level <level>`.
    const QStringList arguments = QApplication::arguments();
    const auto options = EngineOptionsOf(arguments);
    if (!options) {
        return 2;
    }

    // What the windows and the journal need before anything else: the
    // language and the journal's detail, from the settings file.
    const std::filesystem::path settingsFile = station::SettingsFileOf(*options);
    const settings::Presentation presentation = settings::LoadPresentation(settingsFile);
    const language::Choice language = language::Choose(presentation.language, QLocale::system());
    const language::Translations translations(language.language);

    // One station per install: a second start of it shows the running
    // station's window and ends here, before it has made or written anything.
    station::StationInstance instance(settingsFile);
    if (instance.Claimed() == station::StationInstance::Claim::Running) {
        return EndSecondStart(instance, *options);
    }

    // The journal first, so that every later step is in the log files.
    station::JournalOptions journalOptions;
    journalOptions.folder = station::Journal::DefaultFolder();
    station::Journal journal(journalOptions);
    journal.Install();
    // A crash leaves a minidump beside the log files (Windows); the newest are
    // kept, room made for the next.
    constexpr std::size_t kCrashDumpsKept = 5;
    if (std::error_code error; std::filesystem::create_directories(journal.Folder(), error) || !error) {
        platform::PruneCrashDumps(journal.Folder(), "orvana_ruru", kCrashDumpsKept - 1);
        platform::InstallCrashDumps(journal.Folder(), "orvana_ruru");
    }
    std::string levelWord = presentation.logLevel;
    const char* levelSource = "[Log] Level";
    if (const auto at = arguments.indexOf(u"--log-level"_s); at > 0 && at + 1 < arguments.size()) {
        levelWord = arguments.at(at + 1).toStdString();
        levelSource = "--log-level";
    }
    const auto level = station::ParseLogLevel(levelWord);
    journal.SetLevel(level.value_or(station::LogLevel::Info));
    qCInfo(lcApp).noquote() << u"Orvana Ruru %1 starts; log files in %2"_s.arg(
        QString::fromStdString(update::GetProgramVersion(true)),
        QString::fromStdU16String(journal.Folder().u16string()));
    if (!level && !levelWord.empty()) {
        qCWarning(lcApp).noquote()
            << u"unknown log level \"%1\" in %2 (debug, info, warning or error); using info"_s.arg(
                   QString::fromStdString(levelWord), QString::fromLatin1(levelSource));
    }
    if (!language.problem.isEmpty()) {
        qCWarning(lcApp).noquote() << language.problem;
    }
    if (!translations.Loaded()) {
        qCWarning(lcApp) << "the English translation could not be loaded; the window stays Czech";
    }
    if (!instance.Problem().isEmpty()) {
        qCWarning(lcApp).noquote() << u"one station per install is not ensured: %1"_s.arg(instance.Problem());
    }

    // From here on the station runs: it is started again after an abnormal end.
    station::Supervision supervision(*options);
    const QString lastRun = startUp ? supervision.Begin(programArguments) : QString();
    QObject::connect(&app, &QCoreApplication::aboutToQuit, [&supervision] { supervision.End(); });
    if (options->crashAfterMs > 0) {
        QTimer::singleShot(options->crashAfterMs, [] { platform::CrashForTest(); });
    }

    // Before any thread makes a web request.
    publish::GlobalInit();
    QApplication::setQuitOnLastWindowClosed(false);

    // The engine runs on a thread of its own: whatever it waits for, the window stays responsive.
    QThread engineThread;
    engineThread.setObjectName(u"engine"_s);
    auto* engine = new station::Engine(*options);
    if (!startUp) {
        engine->StartUpSequence().Disable();
    }
    engine->moveToThread(&engineThread);
    QObject::connect(&engineThread, &QThread::finished, engine, &QObject::deleteLater);
    engineThread.start();

    QtDialogs dialogs;
    TFormHelp formHelp(language::InfoPage(platform::ExecutableDir() / "info.htm", language.language));
    TFormMain formMain(dialogs, formHelp);
    TFormJournal formJournal(journal);
    formMain.AttachEngine(*engine);
    formMain.AttachJournal(formJournal);
    formMain.ShowNotice(lastRun, options->restartNoticeMs);
#ifdef Q_OS_UNIX
    CloseOnTerminationSignals(formMain);
#endif
    QObject::connect(&engine->Link(), &station::TimingLink::closeAllowed, &app, &QApplication::quit,
                     Qt::QueuedConnection);
    QObject::connect(&formMain, &TFormMain::terminated, &app, &QApplication::quit, Qt::QueuedConnection);
    QObject::connect(&instance, &station::StationInstance::showRequested, &formMain, [&formMain] {
        qCInfo(lcApp) << "the station was started again; its window is brought to the front";
        formMain.BringToFront();
    });
    formMain.show();

    const int result = QApplication::exec();
    qCInfo(lcApp) << "the station ends";
    // Whatever the engine still waits for on the web ends now.
    engine->AbortTransfers();
    engineThread.quit();
    engineThread.wait();
    return result;
}

} // namespace

int main(int argc, char* argv[]) {
    const int result = RunStation(argc, argv);
#ifdef Q_OS_WIN
    // Everything is saved and closed. The runtime's teardown at DLL detach
    // can wait for ever on winpthreads' key lock once threads used it (see
    // tests/support/testmain_app.cpp); a station that never ends after its
    // window closed would keep its supervisor waiting and its installation's
    // next start refused. It ends here instead.
    std::fflush(nullptr);
    ::TerminateProcess(::GetCurrentProcess(), static_cast<UINT>(result));
#endif
    return result;
}
