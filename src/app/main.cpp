#include "app/dialogs.h"
#include "app/engine.h"
#include "app/formmain.h"
#include "info/formhelp.h"

#include <QApplication>
#include <QThread>

using namespace Qt::StringLiterals;

int main(int argc, char* argv[]) {
    QApplication::setHighDpiScaleFactorRoundingPolicy(Qt::HighDpiScaleFactorRoundingPolicy::PassThrough);
    QApplication app(argc, argv);
    QApplication::setApplicationName(u"Orvana Ruru"_s);
    QApplication::setQuitOnLastWindowClosed(false);

    // The engine runs on a thread of its own: whatever it waits for, the window stays responsive.
    QThread engineThread;
    engineThread.setObjectName(u"engine"_s);
    auto* engine = new Engine(EngineOptions{});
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
