// The at-a-glance line of the main window with a real feed from a scripted
// timing PC and a real web server: the last data, the quiet-feed warning,
// the last accepted publication, the documents waiting and the finish's
// delay to the web, each as it changes; and each of its texts shown whole,
// in both languages and on scaled screens.
#include "app/language.h"
#include "app_helpers.h"
#include "testmain.h"
#include "ui_formmain.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

bool IsClock(const QString& text, const QString& prefix) {
    static const QRegularExpression clock(u"^\\S+ \\d\\d:\\d\\d:\\d\\d$"_s);
    return text.startsWith(prefix + u" "_s) && clock.match(text).hasMatch();
}

QColor Colour(const QWidget* w) {
    return w->palette().color(QPalette::WindowText);
}

// Where a widget is in its window.
QRect InWindow(const QWidget* w) {
    return QRect(w->mapTo(w->window(), QPoint(0, 0)), w->size());
}

// The label shows its whole text: the text's width and height fit the
// label, the label lies within the window, and no other widget of the line
// covers it.
QString CutOff(const QLabel* label) {
    const QFontMetrics metrics = label->fontMetrics();
    const QRect box = label->contentsRect();
    if (metrics.horizontalAdvance(label->text()) > box.width() || metrics.height() > box.height()) {
        return u"\"%1\" needs %2 x %3, has %4 x %5"_s.arg(label->text())
            .arg(metrics.horizontalAdvance(label->text()))
            .arg(metrics.height())
            .arg(box.width())
            .arg(box.height());
    }
    if (!label->window()->rect().contains(InWindow(label))) {
        return u"\"%1\" lies outside the window"_s.arg(label->text());
    }
    return {};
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
        // Nothing of the line hides a control of the window; it is one row, on the divider.
        QVERIFY(ui.pnlGlance->geometry().bottom() < ui.edtText->geometry().top());
        QVERIFY(ui.pnlGlance->geometry().top() > ui.lblConWeb->geometry().bottom());
        QVERIFY(ui.pnlGlance->geometry().top() >= ui.DividerBevel1->geometry().top());

        s->pc.Send("SYNC;1\n");
        QTRY_VERIFY_WITH_TIMEOUT(IsClock(ui.lblLastData->text(), u"data"_s), 5000);
        // The online state, the sync line and the start list are accepted.
        QTRY_VERIFY_WITH_TIMEOUT(IsClock(ui.lblLastWeb->text(), u"web"_s), 5000);

        // A refused publication leaves the time of the last accepted one.
        // The service has answered the first sync's documents before its
        // answer changes (a slow machine posts the start list well after the
        // first acceptance shows).
        const auto received = [&s](const std::string& target) {
            const auto requests = s->web.Requests();
            return std::any_of(requests.begin(), requests.end(),
                               [&](const auto& r) { return r.method == "POST" && r.target == target; });
        };
        QTRY_VERIFY_WITH_TIMEOUT(received("/123/sync") && received("/123/startlist"), 5000);
        testsupport::ScriptedAnswer refused;
        refused.status = 500;
        s->web.SetAnswer("/123/sync", refused);
        s->web.ClearRequests();
        QTest::qWait(1100); // the next second of the clock
        const QString accepted = ui.lblLastWeb->text();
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

    // The longest texts of the line at once, in both languages, with the
    // rehearsal note and a two-line web note above it: every label shows its
    // text whole, none overlaps another, and nothing else is covered. Run at
    // the scale of the process (see longestTextsShowWholeWhenScaled).
    void longestTextsShowWhole_data() {
        QTest::addColumn<bool>("english");
        QTest::newRow("Czech") << false;
        QTest::newRow("English") << true;
    }
    void longestTextsShowWhole() {
        QFETCH(bool, english);
        const language::Translations translations(english ? language::Language::English
                                                          : language::Language::Czech);
        auto s = testsupport::StartRaceWindow();
        TFormMain& window = *s->window;
        auto& ui = window.Controls();
        const QByteArray scale = qgetenv("QT_SCALE_FACTOR");
        if (!scale.isEmpty()) {
            // The screen really is scaled.
            QCOMPARE(window.devicePixelRatioF(), scale.toDouble());
        }
        TFormMain::GlanceTimes times;
        times.waitingShownMs = 0;
        window.SetGlanceTimes(times);
        window.ShowFeedData(QDateTime(QDate(2026, 1, 1), QTime(23, 58, 48)).toMSecsSinceEpoch());
        window.ShowPublished(u"Message"_s, u"OK"_s);
        window.ShowWebTrouble(WebTrouble::None, QString()); // accepted: "zpráva ✓" shows
        window.ShowWaiting(999);
        window.ShowFinishLatency(99990);
        window.ShowWebTrouble(WebTrouble::Unreachable,
                              QCoreApplication::translate("station::OperatorReason", "spojení odmítnuto"));
        QTRY_COMPARE_WITH_TIMEOUT(ui.lblWaiting->text(), english ? u"waiting 999"_s : u"čeká 999"_s, 2000);
        // The recording server is no built-in address: the rehearsal note shows.
        QTRY_VERIFY_WITH_TIMEOUT(ui.lblRehearsal->isVisible(), 5000);
        QVERIFY(window.MessageAccepted().isVisible());
        QVERIFY(ui.lblLatency->text().contains(u"99"_s));

        QList<QLabel*> line;
        for (QLabel* label : ui.pnlGlance->findChildren<QLabel*>()) {
            if (label->isVisible()) {
                line << label;
            }
        }
        QCOMPARE(line.size(), 5);
        for (qsizetype i = 0; i < line.size(); ++i) {
            QVERIFY2(CutOff(line[i]).isEmpty(), qPrintable(CutOff(line[i])));
            for (qsizetype j = i + 1; j < line.size(); ++j) {
                QVERIFY2(!line[i]->geometry().intersects(line[j]->geometry()),
                         qPrintable(line[i]->text() + u" overlaps "_s + line[j]->text()));
            }
        }
        // The line covers neither the message entry nor the notes above it,
        // and the notes show whole too.
        const QRect glance = InWindow(ui.pnlGlance);
        QVERIFY(glance.bottom() < ui.edtText->geometry().top());
        QVERIFY(!glance.intersects(ui.lblRehearsal->geometry()));
        QVERIFY2(CutOff(ui.lblRehearsal).isEmpty(), qPrintable(CutOff(ui.lblRehearsal)));
        QVERIFY(!ui.lblRehearsal->geometry().intersects(ui.lblWebNote->geometry()));
        // The web note keeps room for two of its lines, and a reason that
        // takes no more shows whole.
        const int twoLines = 2 * ui.lblWebNote->fontMetrics().lineSpacing();
        QVERIFY(ui.lblWebNote->height() >= twoLines);
        if (ui.lblWebNote->heightForWidth(ui.lblWebNote->width()) <= twoLines) {
            QVERIFY2(ui.lblWebNote->heightForWidth(ui.lblWebNote->width()) <= ui.lblWebNote->height(),
                     qPrintable(ui.lblWebNote->text()));
        }
        QVERIFY(ui.lblWebNote->geometry().top() > ui.lblLinkNote->geometry().bottom());
    }

    // The same on screens scaled to 125, 150 and 200 %: Qt takes the scale
    // only when the application starts, so this program runs the check above
    // again in a process of its own on such a screen.
    void longestTextsShowWholeWhenScaled_data() {
        QTest::addColumn<QString>("scale");
        QTest::newRow("125 %") << u"1.25"_s;
        QTest::newRow("150 %") << u"1.5"_s;
        QTest::newRow("200 %") << u"2"_s;
    }
    void longestTextsShowWholeWhenScaled() {
        QFETCH(QString, scale);
        QByteArray output;
        // Both languages ran, and passed.
        QVERIFY2(testsupport::PassesScaled(scale, u"GlanceTest"_s, u"longestTextsShowWhole"_s,
                                           {u"GlanceTest::longestTextsShowWhole(Czech)"_s,
                                            u"GlanceTest::longestTextsShowWhole(English)"_s},
                                           output),
                 output.constData());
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
