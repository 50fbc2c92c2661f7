#include "app/dialogs.h"
#include "app/engine.h"
#include "app/formmain.h"
#include "info/formhelp.h"
#include "platform/paths.h"
#include "publish/request.h"
#include "update/selfupdate.h"

#include <QApplication>
#include <QThread>

#include <cstdio>
#include <exception>

using namespace Qt::StringLiterals;

int main(int argc, char* argv[]) {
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

    // Started as the update's hand-over instance: put the new version in
    // place, start it and end. Without its parameter the window opens, and
    // nothing else is done.
    bool startUp = true;
    const std::filesystem::path self = platform::ExecutablePath();
    if (update::IsHandOverDue(self)) {
        std::vector<std::string> handOverArguments;
        for (qsizetype i = 1; i < arguments.size(); ++i) {
            handOverArguments.push_back(arguments.at(i).toStdString());
        }
        const update::HandOverResult result = update::RunHandOver(self.parent_path(), handOverArguments);
        if (result.outcome != update::HandOverOutcome::NoParameter) {
            if (!result.problem.empty()) {
                std::fprintf(stderr, "orvana_ruru: %s\n", result.problem.c_str());
            }
            return result.outcome == update::HandOverOutcome::Installed ? 0 : 1;
        }
        startUp = false;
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
    QObject::connect(engine, &Engine::closeAllowed, &app, &QApplication::quit, Qt::QueuedConnection);
    QObject::connect(&FormMain, &TFormMain::terminated, &app, &QApplication::quit, Qt::QueuedConnection);
    FormMain.show();

    const int result = QApplication::exec();
    engineThread.quit();
    engineThread.wait();
    return result;
}
