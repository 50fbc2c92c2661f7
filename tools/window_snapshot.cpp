// Renders the station's windows to PNG files, for the README and the info
// page. Runs anywhere, also without a display:
//   QT_QPA_PLATFORM=offscreen window_snapshot [--language cs|en] [--scale <factor>]
//       [--race] [--journal <journal.png>] <main-window.png> [<info-window.png>]
// --scale draws the windows as on a screen scaled by that factor (1.25 for
// 125 %); --race shows the main window as during a race (status filled, the
// last finish's delay to the web, the message for the spectators accepted)
// and the journal with the lines of a race;
// --state outage|password|silent shows it in one of race day's troubles: the
// web service unreachable with documents waiting, the ID or password refused,
// a connected timing PC that sends nothing, a timing folder without its
// files (folder), a service that redirects (redirect); --state first shows
// the first start, before anything was entered.
#include "app/dialogs.h"
#include "app/formjournal.h"
#include "app/formmain.h"
#include "app/language.h"
#include "info/formhelp.h"
#include "platform/paths.h"
#include "station/courier.h"
#include "station/engine.h"
#include "station/journal.h"
#include "station/link.h"
#include "station/logcategories.h"
#include "station/settingseditor.h"
#include "station/startup.h"
#include "station/updateoffer.h"
#include "station/updater.h"
#include "ui_formmain.h"

#include <QApplication>
#include <QDateTime>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QLoggingCategory>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>
#include <cstring>
#include <optional>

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

bool Save(QWidget& window, const QString& file) {
    if (!window.grab().save(file)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
        return false;
    }
    return true;
}

// What a journal holds a few minutes into a race: technical lines, the
// race's milestones and an outage of the web service, the operator's lines
// in the window's language with the English after them.
void RaceLines() {
    const auto say = [](const char* context, const char* czech) {
        return QCoreApplication::translate(context, czech);
    };
    qCInfo(lcApp) << "Orvana Ruru 1.0.0.0 starts";
    qCInfo(lcSettings).noquote() << station::OperatorLine(
        say("station::SettingsEditor", "Nastavení načteno ze souboru %1")
            .arg(u"C:\\Orvana\\orvana_ruru.ini"_s),
        u"settings read from C:\\Orvana\\orvana_ruru.ini: user \"1234\", timing PC \"localhost\", folder "
        u"\"C:\\Chronyx\\Data\", a password"_s);
    qCInfo(lcUpdate).noquote() << station::OperatorLine(
        say("station::UpdateOffer", "Kontrola verze: server nabízí verzi %1 %2")
            .arg(u"1.0.0.0"_s, u"(2 MB)"_s),
        u"version check: the server offers \"1.0.0.0\" (2 MB), run switch \"on\""_s);
    for (int i = 0; i < 3; ++i) {
        qCWarning(lcLink).noquote() << station::OperatorLine(
            say("station::TimingLink", "Spojení s měřícím PC selhalo: %1")
                .arg(say("station::TimingLink", "spojení odmítnuto")),
            u"link to the timing PC failed: connection refused"_s);
    }
    qCInfo(lcLink).noquote() << station::OperatorLine(
        say("station::TimingLink", "Spojeno s měřícím PC %1").arg(u"localhost:5409"_s),
        u"connected to the timing PC at localhost:5409"_s);
    qCInfo(lcRace).noquote() << station::OperatorLine(
        say("station::RaceState", "Závod %1, kolo %2").arg(u"7"_s, u"1"_s), u"timing event 7, heat 1"_s);
    qCInfo(lcPublish).noquote() << "\"online\" 412 bytes: OK in 38 ms, 0 waiting";
    qCInfo(lcPublish).noquote() << "\"startlist\" 6120 bytes: OK in 52 ms, 0 waiting";
    qCInfo(lcRace).noquote() << station::OperatorLine(
        say("station::RaceState", "Odesláno: %1")
            .arg(say("station::RaceState", "startovní listina %1. kola").arg(1)),
        u"start lists published: TSTARTLIST_HEAT1"_s);
    qCInfo(lcRace).noquote() << station::OperatorLine(
        say("station::RaceState", "První dojezd v kole %1: č. %2").arg(u"1"_s, u"12"_s),
        u"first finish of event 7, heat 1: start number 12"_s);
    qCWarning(lcPublish).noquote() << station::OperatorLine(
        say("station::Courier", "Server Orvana nedostupný (%1), dokumenty čekají")
            .arg(say("station::OperatorReason", "spojení odmítnuto")),
        u"the web service cannot be reached; documents wait (publishing \"result\" failed: Failed to connect "
        u"to "
        u"live.orvana.cz port 443 after 12 ms: Couldn't connect to server)"_s);
    qCInfo(lcPublish).noquote() << station::OperatorLine(
        say("station::Courier", "Server Orvana opět přijímá dokumenty po výpadku %1 s; čekalo dokumentů: %2")
            .arg(QLocale().toString(42.0, 'f', 1))
            .arg(3),
        u"the web service accepts documents again after an outage of 42.0 s; 3 document(s) waited"_s);
    qCInfo(lcPublish).noquote() << "\"result\" 14800 bytes: OK in 63 ms, 0 waiting";
}

} // namespace

int main(int argc, char* argv[]) {
    // The screen's scaling is Qt's to apply, and only before the application exists.
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--scale") == 0) {
            qputenv("QT_SCALE_FACTOR", argv[i + 1]);
        }
    }
    QApplication::setHighDpiScaleFactorRoundingPolicy(Qt::HighDpiScaleFactorRoundingPolicy::PassThrough);
    QApplication app(argc, argv);
    QStringList arguments = QApplication::arguments().mid(1);
    language::Language chosen = language::Language::Czech;
    bool race = false;
    QString journalPicture;
    if (const auto at = arguments.indexOf(u"--language"_s); at >= 0 && at + 1 < arguments.size()) {
        chosen = language::Choose(arguments.at(at + 1).toStdString(), QLocale::system()).language;
        arguments.remove(at, 2);
    }
    if (const auto at = arguments.indexOf(u"--journal"_s); at >= 0 && at + 1 < arguments.size()) {
        journalPicture = arguments.at(at + 1);
        arguments.remove(at, 2);
    }
    if (const auto at = arguments.indexOf(u"--race"_s); at >= 0) {
        race = true;
        arguments.remove(at);
    }
    if (const auto at = arguments.indexOf(u"--scale"_s); at >= 0 && at + 1 < arguments.size()) {
        arguments.remove(at, 2);
    }
    QString state;
    if (const auto at = arguments.indexOf(u"--state"_s); at >= 0 && at + 1 < arguments.size()) {
        state = arguments.at(at + 1);
        race = state != u"first"_s;
        arguments.remove(at, 2);
    }
    if (arguments.isEmpty()) {
        std::fprintf(stderr, "usage: window_snapshot [--language cs|en] [--scale <factor>] [--race] "
                             "[--state outage|password|silent|folder|redirect|first] "
                             "[--journal <journal.png>] <main-window.png> [<info-window.png>]\n");
        return 2;
    }
    const language::Translations translations(chosen);
    QTemporaryDir dir;
    station::JournalOptions journalOptions;
    journalOptions.folder = dir.filePath(u"logs"_s).toStdString();
    journalOptions.echo = false;
    station::Journal journal(journalOptions);
    journal.Install();
    // The offscreen platform's own remarks are no part of a race.
    QLoggingCategory::setFilterRules(u"default.warning=false"_s);

    const QString ini = dir.filePath(u"orvana_ruru.ini"_s);
    QFile file(ini);
    if (!file.open(QIODevice::WriteOnly)) {
        return 1;
    }
    // A typical race set-up; the password is typed by the operator, so it stays out of the picture's file.
    // No web service is asked: the server address is a loopback port where nothing listens.
    if (state == u"first"_s) {
        file.write("[WEB]\nURL=http://127.0.0.1:9/\n");
    } else {
        file.write("[ID]\nUser=1234\n\n[Chronyx]\nDir=C:\\Chronyx\\Data\nIP=localhost\n\n[WEB]\nURL=http://"
                   "127.0.0.1:9/\n\n"
                   "[Settings]\nNAT=1\nCLUB=0\n");
    }
    file.close();

    station::EngineOptions options;
    options.settingsFile = ini.toStdString();
    options.outboxFile = (QFileInfo(ini).absolutePath() + u"/outbox.json"_s).toStdString();
    station::Engine engine(options);
    NoDialogs dialogs;
    TFormHelp help(language::InfoPage(platform::ExecutableDir() / "info.htm", chosen));
    TFormMain window(dialogs, help);
    TFormJournal journalWindow(journal);
    window.AttachEngine(engine);
    window.AttachJournal(journalWindow);
    window.show();
    Settle(300);
    // The window as the engine leaves it a few minutes into a race; set again
    // before each picture, since the link to a timing PC that is not there
    // reports itself meanwhile.
    TFormMain::GlanceTimes times;
    times.webStaleMs = 0; // the picture cannot wait ten seconds for the warning colour
    window.SetGlanceTimes(times);
    const auto fillRace = [&window, &state] {
        // Documents shown as waiting have waited a second first; the link to
        // a timing PC that is not there reports itself meanwhile, so the
        // statuses are set after.
        const int waiting = state == u"outage"_s                               ? 12
                            : state == u"password"_s || state == u"redirect"_s ? 3
                                                                               : 0;
        window.ShowWaiting(waiting);
        if (waiting > 0) {
            Settle(1300);
        }
        // The password is typed by the operator: the entries count as complete.
        window.ShowMissingEntries(false, false, false);
        // The pictures show a race on the live service, not a rehearsal.
        window.Controls().lblRehearsal->hide();
        window.ShowLinkEvent(LinkEvent::Connected);
        window.ShowAwaitingData(false);
        window.SetFeedSilent(false);
        window.ShowFeedData(QDateTime::currentMSecsSinceEpoch());
        window.ShowWebTrouble(WebTrouble::None, QString());
        if (state == u"folder"_s) {
            // Connected, but the folder set holds no timing files: nothing of the race is read.
            window.ClearOnlineState();
            window.Controls().lblConWeb->clear();
            window.ShowTimingTrouble(
                QCoreApplication::translate(
                    "station::RaceState", "Ve složce %1 chybí Online.scdb: vyberte složku měřicího programu")
                    .arg(u"C:\\Chronyx\\Data"_s));
            return;
        }
        if (state == u"silent"_s) {
            // Reconnected by the watchdog: up, but nothing has come for long.
            window.ClearOnlineState();
            window.Controls().lblConWeb->clear();
            window.ShowFeedData(QDateTime::currentMSecsSinceEpoch() - 95000);
            window.ShowAwaitingData(true);
            window.SetFeedSilent(true);
            return;
        }
        window.ShowCodex(u"7012"_s);
        window.ShowHeat(u"1"_s);
        window.ShowPublished(u"Message"_s, u"OK"_s);
        window.ShowWebTrouble(WebTrouble::None, QString());
        window.ShowPublished(u"result"_s, u"OK"_s);
        window.ShowWebTrouble(WebTrouble::None, QString());
        window.ShowFinishLatency(420);
        if (state == u"outage"_s) {
            window.SetWaitCanBeCut(true); // the documents wait for the pause after each try
            window.ShowPublished(u"result"_s, u"500 "_s);
            window.ShowWebTrouble(
                WebTrouble::Unreachable,
                QCoreApplication::translate("station::OperatorReason", "spojení odmítnuto"));
        } else if (state == u"redirect"_s) {
            // An http:// address in front of an HTTPS service.
            window.ShowPublished(u"sync"_s, u"OK"_s);
            window.ShowWebTrouble(WebTrouble::Redirect, u"https://live.orvana.cz/1234/sync"_s);
        } else if (state == u"password"_s) {
            window.ShowPublished(u"result"_s, u"401 Unauthorized"_s);
            window.ShowWebTrouble(
                WebTrouble::Login,
                QCoreApplication::translate("station::OperatorReason", "server odmítl ID nebo heslo (%1)")
                    .arg(401));
        }
    };
    if (!race) {
        // The pictures show the live service, not a rehearsal.
        window.Controls().lblRehearsal->hide();
    }
    if (race) {
        RaceLines();
        journal.Deliver();
        Settle(200);
        fillRace();
    }
    if (!Save(window, arguments.at(0))) {
        return 1;
    }
    if (arguments.size() > 1) {
        help.ShowBeside(window);
        Settle(300);
        if (!Save(help, arguments.at(1))) {
            return 1;
        }
    }
    if (!journalPicture.isEmpty()) {
        journalWindow.resize(640, 300);
        journalWindow.ShowBeside(window);
        Settle(300);
        if (race) {
            fillRace();
        }
        if (!Save(journalWindow, journalPicture)) {
            return 1;
        }
    }
    return 0;
}
