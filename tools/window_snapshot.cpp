// Renders the station's main window and its info window to PNG files, for the
// README and the info page. Runs anywhere, also without a display:
//   QT_QPA_PLATFORM=offscreen window_snapshot <main-window.png> [<info-window.png>]
#include "app/dialogs.h"
#include "app/formmain.h"
#include "info/formhelp.h"
#include "station/engine.h"

#include <QApplication>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>

using namespace Qt::StringLiterals;

namespace {

class NoDialogs final : public DialogSeam {
public:
    QString ChooseFolder(QWidget*, const QString&, const QString&) override { return {}; }
    bool Confirm(QWidget*, const QString&, const QString&) override { return false; }
    void Inform(QWidget*, const QString&, const QString&) override {}
};

// Lets queued work run for a moment so that the window shows what the engine reported.
void Settle(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

} // namespace

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: window_snapshot <main-window.png> [<info-window.png>]\n");
        return 2;
    }
    QTemporaryDir dir;
    const QString ini = dir.filePath(u"orvana_ruru.ini"_s);
    QFile file(ini);
    if (!file.open(QIODevice::WriteOnly)) {
        return 1;
    }
    // A typical race set-up; the password is typed by the operator, so it stays out of the picture's file.
    // No web service is asked: the server address is a loopback port where nothing listens.
    file.write("[ID]\nUser=1234\n\n[Chronyx]\nDir=C:\\Chronyx\\Data\nIP=localhost\n\n[WEB]\nURL=http://"
               "127.0.0.1:9/\n\n"
               "[Settings]\nNAT=1\nCLUB=0\n");
    file.close();

    EngineOptions options;
    options.settingsFile = ini.toStdString();
    options.outboxFile = (QFileInfo(ini).absolutePath() + u"/outbox.json"_s).toStdString();
    Engine engine(options);
    NoDialogs dialogs;
    TFormHelp help;
    TFormMain window(dialogs, help);
    window.AttachEngine(engine);
    window.show();
    Settle(300);
    if (!window.grab().save(QString::fromLocal8Bit(argv[1]))) {
        std::fprintf(stderr, "cannot write %s\n", argv[1]);
        return 1;
    }
    if (argc > 2) {
        help.ShowBeside(window);
        Settle(300);
        if (!help.grab().save(QString::fromLocal8Bit(argv[2]))) {
            std::fprintf(stderr, "cannot write %s\n", argv[2]);
            return 1;
        }
    }
    return 0;
}
