#include "app/dialogs.h"
#include "app/formjournal.h"
#include "app/formmain.h"
#include "app/language.h"
#include "info/formhelp.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "publish/request.h"
#include "settings/settings.h"
#include "station/engine.h"
#include "station/journal.h"
#include "station/link.h"
#include "station/logcategories.h"
#include "station/startup.h"
#include "update/selfupdate.h"
#include "update/version.h"

#include <QApplication>
#include <QDebug>
#include <QSocketNotifier>
#include <QThread>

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
}

} // namespace
#endif

int main(int argc, char* argv[]) {
    platform::AttachParentConsole();

    // Started under the name "Update" by an earlier version's update: put the
    // new version in place, start it and end, before any Qt object exists
    // (the hand-over writes what it did to the report the next start logs).
    // Without its parameter the window opens, and nothing else is done.
    bool startUp = true;
    const std::filesystem::path self = platform::ExecutablePath();
    if (update::IsHandOverDue(self)) {
        const update::HandOverResult result =
            update::RunHandOver(self.parent_path(), platform::ProgramArguments(argc, argv));
        if (result.outcome != update::HandOverOutcome::NoParameter) {
            if (!result.problem.empty()) {
                std::fprintf(stderr, "orvana_ruru: %s (%s)\n", result.problem.c_str(), result.detail.c_str());
            }
            return result.outcome == update::HandOverOutcome::Installed ? 0 : 1;
        }
        startUp = false;
    }

    QApplication::setHighDpiScaleFactorRoundingPolicy(Qt::HighDpiScaleFactorRoundingPolicy::PassThrough);
    QApplication app(argc, argv);

    // The journal first, so that every later step is in the log files.
    QApplication::setApplicationName(u"Orvana Ruru"_s);
    station::JournalOptions journalOptions;
    journalOptions.folder = station::Journal::DefaultFolder();
    station::Journal journal(journalOptions);
    journal.Install();

    // The station has no options for normal use. Rehearsals and tests may
    // start it with `--engine-options <file.json>` to shorten its timers,
    // move the feed port or trust their own certificate authority, and ask
    // for more or less detail in the journal with `--log-level <level>`.
    station::EngineOptions options;
    const QStringList arguments = QApplication::arguments();
    if (const auto at = arguments.indexOf(u"--engine-options"_s); at > 0 && at + 1 < arguments.size()) {
        auto read = station::ReadEngineOptions(arguments.at(at + 1).toStdString());
        if (!read) {
            std::fprintf(stderr, "orvana_ruru: %s\n", read.reason.c_str());
            return 2;
        }
        options = std::move(read.value);
    }

    // What the windows and the journal need before anything else: the
    // language and the journal's detail, from the settings file.
    const settings::Presentation presentation = settings::LoadPresentation(
        options.settingsFile.empty() ? settings::SettingsFilePath() : options.settingsFile);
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
    const language::Choice language = language::Choose(presentation.language, QLocale::system());
    if (!language.problem.isEmpty()) {
        qCWarning(lcApp).noquote() << language.problem;
    }
    const language::Translations translations(language.language);
    if (!translations.Loaded()) {
        qCWarning(lcApp) << "the English translation could not be loaded; the window stays Czech";
    }

    // Before any thread makes a web request.
    publish::GlobalInit();
    QApplication::setQuitOnLastWindowClosed(false);

    // The engine runs on a thread of its own: whatever it waits for, the window stays responsive.
    QThread engineThread;
    engineThread.setObjectName(u"engine"_s);
    auto* engine = new station::Engine(options);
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
#ifdef Q_OS_UNIX
    CloseOnTerminationSignals(formMain);
#endif
    QObject::connect(&engine->Link(), &station::TimingLink::closeAllowed, &app, &QApplication::quit,
                     Qt::QueuedConnection);
    QObject::connect(&formMain, &TFormMain::terminated, &app, &QApplication::quit, Qt::QueuedConnection);
    formMain.show();

    const int result = QApplication::exec();
    qCInfo(lcApp) << "the station ends";
    // Whatever the engine still waits for on the web ends now.
    engine->AbortTransfers();
    engineThread.quit();
    engineThread.wait();
    return result;
}
