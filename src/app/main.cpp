#include "app/dialogs.h"
#include "app/formmain.h"
#include "info/formhelp.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "publish/request.h"
#include "station/engine.h"
#include "update/selfupdate.h"

#include <QApplication>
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

    // The station has no options for normal use. Rehearsals and tests may
    // start it with `--engine-options <file.json>` to shorten its timers,
    // move the feed port or trust their own certificate authority.
    EngineOptions options;
    const QStringList arguments = QApplication::arguments();
    if (const auto at = arguments.indexOf(u"--engine-options"_s); at > 0 && at + 1 < arguments.size()) {
        try {
            options = ReadEngineOptions(arguments.at(at + 1).toStdString());
        } catch (const std::exception& e) {
            std::fprintf(stderr, "orvana_ruru: %s\n", e.what());
            return 2;
        }
    }

    // Before any thread makes a web request.
    publish::GlobalInit();
    QApplication::setApplicationName(u"Orvana Ruru"_s);
    QApplication::setQuitOnLastWindowClosed(false);

    // The engine runs on a thread of its own: whatever it waits for, the window stays responsive.
    QThread engineThread;
    engineThread.setObjectName(u"engine"_s);
    auto* engine = new Engine(options);
    if (!startUp) {
        engine->DisableStartUp();
    }
    engine->moveToThread(&engineThread);
    QObject::connect(&engineThread, &QThread::finished, engine, &QObject::deleteLater);
    engineThread.start();

    QtDialogs dialogs;
    TFormHelp FormHelp;
    TFormMain FormMain(dialogs, FormHelp);
    FormMain.AttachEngine(*engine);
#ifdef Q_OS_UNIX
    CloseOnTerminationSignals(FormMain);
#endif
    QObject::connect(engine, &Engine::closeAllowed, &app, &QApplication::quit, Qt::QueuedConnection);
    QObject::connect(&FormMain, &TFormMain::terminated, &app, &QApplication::quit, Qt::QueuedConnection);
    FormMain.show();

    const int result = QApplication::exec();
    // Whatever the engine still waits for on the web ends now.
    engine->AbortTransfers();
    engineThread.quit();
    engineThread.wait();
    return result;
}
