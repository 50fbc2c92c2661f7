// The at-a-glance line of the main window with a real feed from a scripted
// timing PC and a real web server: the last data, the quiet-feed warning,
// the last accepted publication, the documents waiting and the finish's
// delay to the web, each as it changes.
#include "app_helpers.h"
#include "testmain.h"
#include "ui_formmain.h"

#include <QRegularExpression>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

bool IsClock(const QString& text, const QString& prefix) {
    static const QRegularExpression clock(u"^\\S+ \\d\\d:\\d\\d:\\d\\d$"_s);
    return text.startsWith(prefix + u" "_s) && clock.match(text).hasMatch();
}

QColor Colour(const QWidget* w) {
    return w->palette().color(QPalette::WindowText);
}

} // namespace

class GlanceTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void linesFollowTheFeedAndTheWeb() {
        auto s = testsupport::StartRaceWindow();
        auto& ui = s->window->Controls();
        QCOMPARE(ui.lblLastData->text(), u"data –"_s);
        QCOMPARE(ui.lblLastWeb->text(), u"web –"_s);
        QCOMPARE(ui.lblWaiting->text(), u"čeká 0"_s);
        QVERIFY(!ui.lblLatency->isVisible());
        // Nothing of the line hides a control of the window.
        QVERIFY(ui.pnlGlance->geometry().bottom() < ui.edtText->geometry().top());
        QVERIFY(ui.pnlGlance->geometry().top() > ui.lblConWeb->geometry().bottom());

        s->pc.Send("SYNC;1\n");
        QTRY_VERIFY_WITH_TIMEOUT(IsClock(ui.lblLastData->text(), u"data"_s), 5000);
        // The online state, the sync line and the start list are accepted.
        QTRY_VERIFY_WITH_TIMEOUT(IsClock(ui.lblLastWeb->text(), u"web"_s), 5000);

        // A refused publication leaves the time of the last accepted one.
        const QString accepted = ui.lblLastWeb->text();
        testsupport::ScriptedAnswer refused;
        refused.status = 500;
        s->web.SetAnswer("/123/sync", refused);
        s->web.ClearRequests();
        QTest::qWait(1100); // the next second of the clock
        s->pc.Send("SYNC;2\n");
        QTRY_COMPARE_WITH_TIMEOUT(ui.lblConWeb->text().left(3), u"500"_s, 5000);
        QCOMPARE(ui.lblLastWeb->text(), accepted);
        QVERIFY(ui.lblLastData->text() != u"data –"_s);
    }

    void quietFeedShowsInTheWarningColour() {
        testsupport::RaceWindowSetup setup;
        setup.silenceMs = 400;
        auto s = testsupport::StartRaceWindow(setup);
        auto& ui = s->window->Controls();
        const QColor plain = Colour(ui.lblLastData);
        // The first data reads the online state: heat 1 is being timed.
        s->pc.Send("SYNC;1\n");
        QTRY_VERIFY_WITH_TIMEOUT(IsClock(ui.lblLastData->text(), u"data"_s), 5000);
        QTRY_VERIFY_WITH_TIMEOUT(!ui.lblRun->text().isEmpty(), 5000);
        QTRY_COMPARE_WITH_TIMEOUT(Colour(ui.lblLastData), QColor(204, 102, 0), 5000);
        // Data again: the warning goes.
        s->pc.Send("SYNC;2\n");
        QTRY_COMPARE_WITH_TIMEOUT(Colour(ui.lblLastData), plain, 5000);
        // A lost link shows on its own status, not as a quiet feed.
        QTRY_COMPARE_WITH_TIMEOUT(Colour(ui.lblLastData), QColor(204, 102, 0), 5000);
        s->pc.Drop();
        QTRY_COMPARE_WITH_TIMEOUT(Colour(ui.lblLastData), plain, 5000);
    }

    void finishDelayAndWaitingDocuments() {
        auto s = testsupport::StartRaceWindow();
        auto& ui = s->window->Controls();
        s->pc.Send("SYNC;1\n");
        QTRY_VERIFY_WITH_TIMEOUT(IsClock(ui.lblLastWeb->text(), u"web"_s), 5000);
        // The service refuses the result list for now: it waits.
        testsupport::ScriptedAnswer busy;
        busy.status = 503;
        s->web.SetAnswer("/123/result", busy);
        s->pc.Send("F;7;x\n");
        QTRY_COMPARE_WITH_TIMEOUT(ui.lblWaiting->text(), u"čeká 1"_s, 5000);
        QVERIFY(!ui.lblLatency->isVisible());
        // It is taken at the next try, slowly: the delay from the finish
        // line to the accepted result list shows.
        testsupport::ScriptedAnswer slow;
        slow.delay = std::chrono::milliseconds(300);
        s->web.SetAnswer("/123/result", slow);
        QTRY_COMPARE_WITH_TIMEOUT(ui.lblWaiting->text(), u"čeká 0"_s, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(ui.lblLatency->isVisible(), 5000);
        static const QRegularExpression latency(u"^cíl → web (\\d+),(\\d\\d) s$"_s);
        const auto match = latency.match(ui.lblLatency->text());
        QVERIFY2(match.hasMatch(), qPrintable(ui.lblLatency->text()));
        QVERIFY(match.captured(1).toInt() * 100 + match.captured(2).toInt() >= 30);
        QVERIFY(ui.pnlGlance->width() <= ui.DividerBevel1->width());
    }

    void f2AndTheButtonOpenTheJournal() {
        auto s = testsupport::StartRaceWindow();
        QVERIFY(!s->journalWindow->isVisible());
        QTest::keyClick(s->window.get(), Qt::Key_F2);
        QTRY_VERIFY_WITH_TIMEOUT(s->journalWindow->isVisible(), 2000);
        s->journalWindow->close();
        QTest::mouseClick(s->window->Controls().btnJournal, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(s->journalWindow->isVisible(), 2000);
        // The link's connection is in it.
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                s->journal->Deliver();
                for (const auto& e : s->journal->Latest()) {
                    if (e.text.contains(u"connected to the timing PC"_s)) {
                        return true;
                    }
                }
                return false;
            }(),
            5000);
    }
};

ORVANA_TEST_CLASS(GlanceTest)
#include "tst_glance.moc"
