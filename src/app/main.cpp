#include "app/dialogs.h"
#include "app/engine.h"
#include "app/formmain.h"
#include "info/formhelp.h"
#include "publish/request.h"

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

    // Before any thread makes a web request.
    publish::GlobalInit();
    QApplication::setApplicationName(u"Orvana Ruru"_s);
    QApplication::setQuitOnLastWindowClosed(false);

    // The engine runs on a thread of its own: whatever it waits for, the window stays responsive.
    QThread engineThread;
    engineThread.setObjectName(u"engine"_s);
    auto* engine = new Engine(options);
    engine->moveToThread(&engineThread);
    QObject::connect(&engineThread, &QThread::finished, engine, &QObject::deleteLater);
    engineThread.start();

    QtDialogs dialogs;
    TFormHelp FormHelp;
    TFormMain FormMain(dialogs, FormHelp);
    FormMain.AttachEngine(*engine);
    QObject::connect(engine, &Engine::closeAllowed, &app, &QApplication::quit, Qt::QueuedConnection);
    FormMain.show();

    const int result = QApplication::exec();
    engineThread.quit();
    engineThread.wait();
    return result;
}
