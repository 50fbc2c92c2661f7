// Renders the station's windows to PNG files, for the README, the documents
// in docs/ and the info page. Runs anywhere, also without a display:
//   QT_QPA_PLATFORM=offscreen window_snapshot [--language cs|en] [--scale <factor>]
//       [--race] [--state outage|password|silent|folder|redirect|first|laptop] [--check-layout]
//       [--journal <journal.png>] [--readiness <readiness.png>] <main-window.png> [<info-window.png>]
// --scale draws the windows as on a screen scaled by that factor (1.25 for
// 125 %); --race shows the main window as during a race (status filled, the
// last finish's delay to the web, the message for the spectators accepted,
// the computer kept awake) and the journal with the lines of a race;
// --state outage|password|silent shows it in one of race day's troubles: the
// web service unreachable with documents waiting, the ID or password refused,
// a connected timing PC that sends nothing, a timing folder without its
// files (folder), a service that redirects (redirect); --state first shows
// the first start, before anything was entered; --state laptop a laptop on
// its battery just after the station was started again after a crash, with a
// rehearsal address. --check-layout prints what of the window would be cut
// off or overlap (app/layoutcheck.h) and fails when anything would: under
// Wine with the Windows platform at 125 % and 150 % (scripts/windows-check.sh),
// here on the offscreen platform. --readiness <readiness.png> draws the
// report of the check before the race on the morning of a race.
#include "app/dialogs.h"
#include "app/formjournal.h"
#include "app/formmain.h"
#include "app/formreadiness.h"
#include "app/language.h"
#include "app/layoutcheck.h"
#include "info/formhelp.h"
#include "platform/paths.h"
#include "station/courier.h"
#include "station/engine.h"
#include "station/journal.h"
#include "station/link.h"
#include "station/logcategories.h"
#include "station/readiness.h"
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
#include <QTime>
#include <QTimer>
#include <cstdio>
#include <cstring>
#include <optional>

#ifdef _WIN32
#include <windows.h>
#endif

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

// The check before the race on a race morning: everything ready but the
// update that the server offers.
station::ReadinessReport MorningCheck() {
    const auto say = [](const char* czech) {
        return QCoreApplication::translate("station::ReadinessCheck", czech);
    };
    const QLocale numbers;
    using station::ReadinessItem;
    station::ReadinessReport report;
    report.at = QDateTime::currentDateTime();
    report.version = u"1.0.0.0"_s;
    report.settingsFile = u"C:\\Orvana\\orvana_ruru.ini"_s;
    report.accountChecked = true;
    const auto line = [&report](ReadinessItem item, bool passed, const QString& text) {
        report.lines.push_back({item, passed, text, {}});
    };
    line(ReadinessItem::Settings, true,
         say("ID %1, heslo zadáno, měřící PC %2, Chronyx adresář %3")
             .arg(u"1234"_s, u"localhost"_s, u"C:\\Chronyx\\Data"_s));
    line(ReadinessItem::Rehearsal, true, say("živé výsledky %1").arg(u"live.orvana.cz"_s));
    line(ReadinessItem::TimingFolder, true,
         say("Online.scdb, %1 a %2 čitelné; závod %3 „%4“, kodex %5, kolo %6")
             .arg(u"Event007.scdb"_s, u"Event007Ex.scdb"_s, u"7"_s, u"Pohár – Slalom"_s, u"CZE7012"_s,
                  u"1"_s));
    line(ReadinessItem::TimingPc, true, say("připojeno (%1)").arg(u"localhost:5409"_s));
    line(ReadinessItem::WebName, true,
         say("%1 → %2 (%3 ms)").arg(u"live.orvana.cz"_s, u"192.0.2.10"_s, u"24"_s));
    line(ReadinessItem::WebConnection, true,
         say("%1 port %2, spojeno za %3 ms").arg(u"192.0.2.10"_s).arg(443).arg(41));
    line(ReadinessItem::WebCertificate, true,
         say("certifikát ověřen (%1)").arg(say("kořenové certifikáty systému")));
    line(ReadinessItem::WebVersion, true, say("odpověď „%1“ za %2 ms").arg(u"1.1.0.0;2500000;on"_s, u"88"_s));
    line(ReadinessItem::WebSpeed, true,
         say("odezva %1 ms, odesílání %2").arg(u"85"_s, say("%1 Mbit/s").arg(numbers.toString(3.9, 'f', 1))) +
             say("; seznam %1 kB: ~%2 s na odeslání").arg(u"140"_s, numbers.toString(0.4, 'f', 1)));
    line(ReadinessItem::Account, true,
         say("server přijal ID %1 a heslo (odeslán stav závodu: závod %2, kolo %3)")
             .arg(u"1234"_s, u"7"_s, u"1"_s));
    line(ReadinessItem::DataFolder, true,
         say("%1: zápis v pořádku, volno %2")
             .arg(u"C:\\Users\\Měření\\AppData\\Local\\Orvana Ruru"_s,
                  say("%1 GB").arg(numbers.toString(41.2, 'f', 1))));
    line(ReadinessItem::OtherStation, true, say("žádná jiná stanice neběží"));
    line(ReadinessItem::Update, false,
         say("nabízena verze %1 %2 – aktualizujte před závodem tlačítkem nahoře v okně")
             .arg(u"1.1.0.0"_s, u"(%1 MB)"_s.arg(numbers.toString(2.5, 'f', 1))));
    return report;
}

int Snapshot(int argc, char* argv[]) {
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
    bool checkLayout = false;
    if (const auto at = arguments.indexOf(u"--check-layout"_s); at >= 0) {
        checkLayout = true;
        arguments.remove(at);
    }
    if (const auto at = arguments.indexOf(u"--scale"_s); at >= 0 && at + 1 < arguments.size()) {
        arguments.remove(at, 2);
    }
    QString readinessPicture;
    if (const auto at = arguments.indexOf(u"--readiness"_s); at >= 0 && at + 1 < arguments.size()) {
        readinessPicture = arguments.at(at + 1);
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
                             "[--state outage|password|silent|folder|redirect|first|laptop] [--check-layout] "
                             "[--journal <journal.png>] [--readiness <readiness.png>] <main-window.png> "
                             "[<info-window.png>]\n");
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
        // A race holds the computer awake while its link is wanted.
        window.ShowAwake(true);
        if (state == u"laptop"_s) {
            window.ShowPower(true, 24);
            window.ShowNotice(
                QCoreApplication::translate("station::Supervision",
                                            "Stanice se neočekávaně ukončila v %1 a byla znovu spuštěna")
                    .arg(QTime::currentTime().addSecs(-4).toString(u"HH:mm:ss"_s)),
                60000);
            window.ShowRehearsal(u"127.0.0.1:8080"_s);
        }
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
    if (checkLayout) {
        const QStringList problems = LayoutProblems(window);
        for (const QString& problem : problems) {
            std::fprintf(stderr, "layout: %s\n", qPrintable(problem));
        }
        std::fprintf(stderr, "layout at %.2f x: %s\n", window.devicePixelRatioF(),
                     problems.isEmpty() ? "nothing cut off or over another control" : "problems");
        if (!problems.isEmpty()) {
            return 3;
        }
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
    if (!readinessPicture.isEmpty()) {
        TFormReadiness& readiness = window.ReadinessWindow();
        readiness.resize(720, 400);
        readiness.ShowBeside(window);
        const station::ReadinessReport report = MorningCheck();
        readiness.Begin();
        for (const station::ReadinessLine& line : report.lines) {
            readiness.AddLine(line);
        }
        readiness.Finish(report);
        Settle(300);
        if (!Save(readiness, readinessPicture)) {
            return 1;
        }
    }
    return 0;
}

} // namespace

int main(int argc, char* argv[]) {
    const int result = Snapshot(argc, argv);
#ifdef _WIN32
    // Done and cleaned up; under Wine the runtime's teardown at DLL detach can
    // wait for ever on a lock (tests/support/testmain_app.cpp): it ends here.
    std::fflush(nullptr);
    ::TerminateProcess(::GetCurrentProcess(), static_cast<UINT>(result));
#endif
    return result;
}
