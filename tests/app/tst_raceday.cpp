// The main window on race day, with a real feed from a scripted timing PC and
// a real web server: it never looks calm while the race is not reaching the
// web. A silent timing PC, a link that is down, a web service in trouble, the
// operator's two web actions, a rehearsal address and a refused entry.
#include "app/language.h"
#include "app_helpers.h"
#include "station/updateoffer.h"
#include "testmain.h"
#include "ui_formmain.h"
#include "update/version.h"

#include <QPushButton>
#include <QRegularExpression>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

const QColor kWarningColour(204, 102, 0);
const QColor kRedColour(255, 0, 0);

QColor Colour(const QWidget* w) {
    return w->palette().color(QPalette::WindowText);
}

bool JournalHas(testsupport::RaceWindow& s, const QString& text) {
    s.journal->Deliver();
    for (const auto& e : s.journal->Latest()) {
        if (e.text.contains(text)) {
            return true;
        }
    }
    return false;
}

int PostsTo(const testsupport::RecordingServer& web, const std::string& endpoint) {
    int count = 0;
    for (const auto& r : web.Requests()) {
        if (r.method == "POST" && r.target == "/123/" + endpoint) {
            ++count;
        }
    }
    return count;
}

} // namespace

class RaceDayTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Connected but silent: "připojeno" stays, and the window says that no
    // data has come yet; the data age warns after the quiet time even while
    // no heat is known.
    void silentTimingPcIsNotCalm() {
        testsupport::RaceWindowSetup setup;
        setup.silenceMs = 400;
        auto s = testsupport::StartRaceWindow(setup);
        auto& ui = s->window->Controls();
        QTRY_COMPARE_WITH_TIMEOUT(ui.lblConChronyx->text(), u"připojeno"_s, 5000);
        QTRY_COMPARE_WITH_TIMEOUT(ui.lblLinkNote->text(), u"čeká na data z měřícího PC"_s, 5000);
        QVERIFY(ui.lblRun->text().isEmpty());
        QTRY_COMPARE_WITH_TIMEOUT(Colour(ui.lblLastData), kWarningColour, 5000);
        s->pc.Send("SYNC;1\n");
        QTRY_VERIFY_WITH_TIMEOUT(ui.lblLinkNote->text().isEmpty(), 5000);
        QTRY_VERIFY_WITH_TIMEOUT(Colour(ui.lblLastData) != kWarningColour, 5000);
    }

    // Down: the address with the feed port and the reason, without hovering.
    // The timing PC ending the link itself (as at a heat change) is news for
    // the journal, not a warning.
    void linkDownSaysWhereAndWhy() {
        // Slow reconnection, so that the state between two attempts stays long enough to be read.
        testsupport::RaceWindowSetup setup;
        setup.tune = [](station::EngineOptions& o) { o.reconnectIntervalMs = 1500; };
        auto s = testsupport::StartRaceWindow(setup);
        auto& ui = s->window->Controls();
        s->pc.Send("SYNC;1\n");
        QTRY_VERIFY_WITH_TIMEOUT(ui.lblLinkNote->text().isEmpty(), 5000);
        // The address as the operator typed it (the settings say localhost).
        const QString where = u"localhost:%1"_s.arg(s->pc.Port());
        s->pc.Drop();
        QTRY_COMPARE_WITH_TIMEOUT(ui.lblLinkNote->text(), where + u" – měřící PC ukončilo spojení"_s, 5000);
        QCOMPARE(Colour(ui.lblLinkNote), kRedColour);
        QTRY_VERIFY_WITH_TIMEOUT(JournalHas(*s, u"the timing PC ended the link"_s), 5000);
        for (const auto& e : s->journal->Latest()) {
            if (e.text.contains(u"ended the link"_s)) {
                QCOMPARE(e.level, station::LogLevel::Info);
            }
        }
        // Nobody listens any more: refused.
        s->pc.server.close();
        QTRY_COMPARE_WITH_TIMEOUT(ui.lblLinkNote->text(), where + u" – spojení odmítnuto"_s, 10000);
    }

    // The web in trouble: the caption stays red and never blank while
    // documents wait, the reason line says why with the count and the last
    // success, the web time warns; "Odeslat hned" tries at once.
    void webTroubleIsToldUntilAPostIsAccepted() {
        testsupport::RaceWindowSetup setup;
        setup.tune = [](station::EngineOptions& o) {
            o.retryFirstMs = 60000; // without the operator nothing would go again within the test
            o.retryMaxMs = 60000;
        };
        auto s = testsupport::StartRaceWindow(setup);
        auto& ui = s->window->Controls();
        TFormMain::GlanceTimes times;
        times.waitingShownMs = 200;
        times.webStaleMs = 300;
        times.tickMs = 50;
        s->window->SetGlanceTimes(times);
        s->pc.Send("SYNC;1\n");
        QTRY_VERIFY_WITH_TIMEOUT(ui.lblLastWeb->text() != u"web –"_s, 5000);
        QVERIFY(!ui.btnSendNow->isVisible());

        testsupport::ScriptedAnswer busy;
        busy.status = 503;
        s->web.SetAnswer("/123/result", busy);
        s->pc.Send("F;7;x\n");
        QTRY_COMPARE_WITH_TIMEOUT(ui.lblWaiting->text(), u"čeká 1"_s, 5000);
        QTRY_VERIFY_WITH_TIMEOUT(ui.btnSendNow->isVisible(), 5000);
        static const QRegularExpression note(
            u"^server dokument nepřijal \\(503 .*\\) – čeká 1, poslední úspěch před \\d+ s$"_s);
        QTRY_VERIFY2_WITH_TIMEOUT(note.match(ui.lblWebNote->text()).hasMatch(),
                                  qPrintable(ui.lblWebNote->text()), 5000);
        QTRY_COMPARE_WITH_TIMEOUT(Colour(ui.lblLastWeb), kWarningColour, 5000);
        QVERIFY(ui.lblConWeb->text().startsWith(u"503"_s));
        QCOMPARE(Colour(ui.lblConWeb), kRedColour);

        // The timing PC drops the link (a heat change): the web caption stays.
        s->pc.Drop();
        QTRY_VERIFY_WITH_TIMEOUT(s->pc.connections.size() >= 2, 10000);
        QVERIFY(ui.lblConWeb->text().startsWith(u"503"_s));

        // The service is back; the operator does not wait for the retry.
        s->web.SetAnswer("/123/result", testsupport::ScriptedAnswer{});
        const int before = PostsTo(s->web, "result");
        QTest::mouseClick(ui.btnSendNow, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(PostsTo(s->web, "result") > before, 5000);
        QTRY_COMPARE_WITH_TIMEOUT(ui.lblWaiting->text(), u"čeká 0"_s, 5000);
        QTRY_VERIFY_WITH_TIMEOUT(ui.lblWebNote->text().isEmpty(), 5000);
        QVERIFY(!ui.btnSendNow->isVisible());
        QVERIFY(Colour(ui.lblLastWeb) != kWarningColour);
    }

    void unreachableServiceAndRefusedLogin_data() {
        QTest::addColumn<bool>("unreachable");
        QTest::addColumn<QString>("expected");
        QTest::newRow("unreachable") << true << u"^server neodpověděl \\(spojení odmítnuto\\) – čeká \\d+$"_s;
        QTest::newRow("401") << false << u"^ID nebo heslo odmítnuto – opravte je a stiskněte Uložit$"_s;
    }

    void unreachableServiceAndRefusedLogin() {
        QFETCH(bool, unreachable);
        QFETCH(QString, expected);
        const std::string url =
            unreachable ? "http://127.0.0.1:" + std::to_string(testsupport::RefusingLoopbackPort())
                        : std::string();
        testsupport::RaceWindowSetup setup;
        setup.webUrl = url;
        auto s = testsupport::StartRaceWindow(setup);
        auto& ui = s->window->Controls();
        if (!unreachable) {
            testsupport::ScriptedAnswer refused;
            refused.status = 401;
            s->web.SetDefaultAnswer(refused);
        }
        s->pc.Send("SYNC;1\n");
        const QRegularExpression pattern(expected);
        QTRY_VERIFY2_WITH_TIMEOUT(pattern.match(ui.lblWebNote->text()).hasMatch(),
                                  qPrintable(ui.lblWebNote->text()), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(Colour(ui.lblConWeb), kRedColour, 5000);
        QVERIFY(!ui.lblConWeb->text().isEmpty());
    }

    // In normal running a document waits milliseconds: the count stays at 0.
    void briefWaitsDoNotShowInTheCount() {
        auto s = testsupport::StartRaceWindow();
        auto& ui = s->window->Controls();
        testsupport::ScriptedAnswer slow;
        slow.delay = std::chrono::milliseconds(150);
        s->web.SetDefaultAnswer(slow);
        s->pc.Send("SYNC;1\n");
        QElapsedTimer clock;
        clock.start();
        while (PostsTo(s->web, "startlist") == 0 && clock.elapsed() < 5000) {
            QCOMPARE(ui.lblWaiting->text(), u"čeká 0"_s);
            QTest::qWait(20);
        }
        QVERIFY(PostsTo(s->web, "startlist") > 0);
        QCOMPARE(ui.lblWaiting->text(), u"čeká 0"_s);
    }

    // "Publikovat znovu vše", once confirmed: the online state, the start
    // lists and the current heat's result list go again.
    void republishEverythingAfterConfirmation() {
        auto s = testsupport::StartRaceWindow();
        auto& ui = s->window->Controls();
        s->pc.Send("SYNC;1\n");
        QTRY_VERIFY_WITH_TIMEOUT(PostsTo(s->web, "startlist") == 1, 5000);
        // Not confirmed: nothing goes.
        s->web.ClearRequests();
        QTest::mouseClick(ui.btnRepublish, Qt::LeftButton);
        QTest::qWait(300);
        QCOMPARE(PostsTo(s->web, "online") + PostsTo(s->web, "startlist") + PostsTo(s->web, "result"), 0);
        s->dialogs.confirm = true;
        QTest::mouseClick(ui.btnRepublish, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(PostsTo(s->web, "online") == 1 && PostsTo(s->web, "startlist") == 1 &&
                                     PostsTo(s->web, "result") == 1,
                                 5000);
    }

    // A web address other than the built-in one is shown, and said in the journal.
    void rehearsalAddressIsVisible() {
        auto s = testsupport::StartRaceWindow();
        auto& ui = s->window->Controls();
        QTRY_VERIFY_WITH_TIMEOUT(ui.lblRehearsal->isVisible(), 5000);
        QCOMPARE(ui.lblRehearsal->text(), u"zkouška: 127.0.0.1:%1"_s.arg(s->web.Port()));
        QCOMPARE(Colour(ui.lblRehearsal), kWarningColour);
        QVERIFY(JournalHas(*s, u"the web service is not the built-in one"_s));
    }

    // A host name in the timing-PC entry is put back, and the window says why.
    // An update that cannot be downloaded: the button offers it again and
    // the window says what failed, in its language.
    void failedUpdateIsTold_data() {
        QTest::addColumn<bool>("english");
        QTest::addColumn<QString>("told");
        QTest::newRow("Czech") << false
                               << u"Aktualizace: Aktualizaci nelze stáhnout: server odpověděl 404 Not Found. "
                                  u"Stanice běží dál."_s;
        QTest::newRow("English")
            << true
            << u"Update: The update cannot be downloaded: the server answered 404 Not Found. "
               u"The station goes on."_s;
    }
    void failedUpdateIsTold() {
        QFETCH(bool, english);
        QFETCH(QString, told);
        const language::Translations translations(english ? language::Language::English
                                                          : language::Language::Czech);
        auto s = testsupport::StartRaceWindow();
        auto& ui = s->window->Controls();
        testsupport::ScriptedAnswer missing;
        missing.status = 404;
        missing.body = "<html>Not here</html>";
        s->web.SetAnswer("/file.php?get_file", missing);
        s->engine->Offer().Judge(update::ParseVersionAnswer(200, "9.9.9.9;2500000;on"), false);
        QTRY_VERIFY_WITH_TIMEOUT(ui.btnUpdate->isVisible(), 5000);
        const QString offered = ui.btnUpdate->text();
        QVERIFY(offered.contains(u"9.9.9.9"_s));
        QTest::mouseClick(ui.btnUpdate, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(s->dialogs.informed.size(), 1, 10000);
        QCOMPARE(s->dialogs.informed.first(), told);
        QTRY_VERIFY_WITH_TIMEOUT(ui.btnUpdate->isEnabled(), 5000);
        QCOMPARE(ui.btnUpdate->text(), offered);
        QVERIFY(ui.btnUpdate->isVisible());
    }

    void refusedTimingPcEntryIsExplained() {
        auto s = testsupport::StartRaceWindow();
        auto& ui = s->window->Controls();
        QTRY_COMPARE_WITH_TIMEOUT(ui.edIP->text(), u"localhost"_s, 5000);
        ui.edIP->clear();
        QTest::keyClicks(ui.edIP, u"casomira"_s);
        QTest::mouseClick(ui.btnStart, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(ui.lblIpNote->isVisible(), 5000);
        QCOMPARE(ui.edIP->text(), u"localhost"_s);
        QVERIFY2(ui.lblIpNote->text().contains(u"„casomira“ není IP adresa"_s),
                 qPrintable(ui.lblIpNote->text()));
        QTRY_VERIFY_WITH_TIMEOUT(JournalHas(*s, u"\"casomira\" is not an IPv4 address"_s), 5000);
        // Typing again puts the explanation away.
        QTest::keyClicks(ui.edIP, u"1"_s);
        QVERIFY(!ui.lblIpNote->isVisible());
    }
};

ORVANA_TEST_CLASS(RaceDayTest)
#include "tst_raceday.moc"
