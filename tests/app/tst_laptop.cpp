// The window on a laptop at the finish line: the computer held awake, the
// battery with its charge in the colours of its thresholds, the word of how
// the last run ended, and everything the window may show at once, readable
// and apart, in Czech and in English.
#include "app/language.h"
#include "app/layoutcheck.h"
#include "app_helpers.h"
#include "station/systemwatch.h"
#include "station/updateoffer.h"
#include "testmain.h"
#include "ui_formmain.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

QColor Colour(const QWidget* w) {
    return w->palette().color(QPalette::WindowText);
}

// The window as on race day, on the live service: the test's web service is
// a rehearsal address, whose note would leave the computer's words no room
// beside it in the wide fonts of Wine's offscreen platform.
void OnTheLiveService(testsupport::RaceWindow& s) {
    s.window->Controls().lblRehearsal->hide();
    s.window->ShowWaiting(0); // lays the notes out again
}

} // namespace

class LaptopTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void awakeWhileTheLinkRuns() {
        testsupport::RaceWindowSetup setup;
        setup.computer = std::make_shared<testsupport::ComputerState>();
        auto s = testsupport::StartRaceWindow(setup);
        OnTheLiveService(*s);
        auto& ui = s->window->Controls();
        QTRY_VERIFY_WITH_TIMEOUT(ui.lblAwake->isVisible(), 5000);
        QCOMPARE(ui.lblAwake->text(), u"PC nespí"_s);
        QVERIFY(!ui.lblBattery->isVisible()); // on mains
        // A system that takes no such request shows nothing.
        testsupport::RaceWindowSetup plain;
        plain.computer = std::make_shared<testsupport::ComputerState>();
        plain.computer->takesHoldRequests = false;
        auto other = testsupport::StartRaceWindow(plain);
        OnTheLiveService(*other);
        QVERIFY(!other->window->Controls().lblAwake->isVisible());
    }

    void batteryInItsColours_data() {
        QTest::addColumn<bool>("onBattery");
        QTest::addColumn<int>("percent");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QColor>("colour");
        const QColor plain = QApplication::palette().color(QPalette::WindowText);
        QTest::newRow("34 %") << true << 34 << u"baterie 34 %"_s << plain;
        QTest::newRow("30 %") << true << 30 << u"baterie 30 %"_s << plain;
        QTest::newRow("29 %: orange") << true << 29 << u"baterie 29 %"_s << QColor(204, 102, 0);
        QTest::newRow("15 %: orange") << true << 15 << u"baterie 15 %"_s << QColor(204, 102, 0);
        QTest::newRow("14 %: red") << true << 14 << u"baterie 14 %"_s << QColor(255, 0, 0);
        QTest::newRow("charge unknown") << true << -1 << u"baterie"_s << plain;
        QTest::newRow("on mains") << false << 80 << QString() << plain;
    }
    void batteryInItsColours() {
        QFETCH(bool, onBattery);
        QFETCH(int, percent);
        QFETCH(QString, text);
        QFETCH(QColor, colour);
        testsupport::RaceWindowSetup setup;
        setup.computer = std::make_shared<testsupport::ComputerState>();
        setup.computer->power = {true, onBattery, percent};
        auto s = testsupport::StartRaceWindow(setup);
        OnTheLiveService(*s);
        auto& ui = s->window->Controls();
        // The station reads the battery at once, not at its first look a quarter minute later.
        QTRY_VERIFY_WITH_TIMEOUT(setup.computer->powerReads > 0, 5000);
        QTRY_COMPARE_WITH_TIMEOUT(ui.lblBattery->isVisible(), onBattery, 5000);
        if (onBattery) {
            QCOMPARE(ui.lblBattery->text(), text);
            QCOMPARE(Colour(ui.lblBattery), colour);
        }
    }

    // Told across the top for its time; an update offer takes the place.
    void noticeForItsTimeThenGone() {
        auto s = testsupport::StartRaceWindow();
        auto& ui = s->window->Controls();
        QVERIFY(!ui.lblNotice->isVisible());
        const QString told = u"Stanice se neočekávaně ukončila v 10:42:03 a byla znovu spuštěna"_s;
        s->window->ShowNotice(told, 300);
        QVERIFY(ui.lblNotice->isVisible());
        QCOMPARE(ui.lblNotice->text(), told);
        QTRY_VERIFY_WITH_TIMEOUT(!ui.lblNotice->isVisible(), 3000);
        s->window->ShowNotice(told, 60000);
        QVERIFY(ui.lblNotice->isVisible());
        Q_EMIT s->engine->Offer().updateOffered(u"1.1.0.0"_s, u"(2,5 MB)"_s);
        QTRY_VERIFY_WITH_TIMEOUT(ui.btnUpdate->isVisible(), 2000);
        QVERIFY(!ui.lblNotice->isVisible());
        s->window->ShowNotice(QString(), 0); // nothing to tell: nothing shown
        QVERIFY(!ui.lblNotice->isVisible());
    }

    // Everything the window can show at once, nothing cut off or over another control.
    void everythingAtOnceStaysReadable_data() {
        QTest::addColumn<bool>("english");
        QTest::newRow("Czech") << false;
        QTest::newRow("English") << true;
    }
    void everythingAtOnceStaysReadable() {
#ifdef Q_OS_WIN
        QSKIP(
            "the offscreen platform has no real fonts under Wine; scripts/windows-check.sh checks the window "
            "with the Windows platform at 125 % and 150 %");
#endif
        QFETCH(bool, english);
        const language::Translations translations(english ? language::Language::English
                                                          : language::Language::Czech);
        testsupport::RaceWindowSetup setup;
        setup.computer = std::make_shared<testsupport::ComputerState>();
        setup.computer->power = {true, true, 12};
        auto s = testsupport::StartRaceWindow(setup);
        auto& ui = s->window->Controls();
        QTRY_VERIFY_WITH_TIMEOUT(ui.lblAwake->isVisible() && ui.lblBattery->isVisible(), 5000);
        s->window->ShowNotice(
            QCoreApplication::translate("station::Supervision",
                                        "Stanice se neočekávaně ukončila v %1 a znovu spuštěna "
                                        "nebyla: za %2 min to bylo už %3×")
                .arg(u"10:42:03"_s)
                .arg(10)
                .arg(4),
            60000);
        s->window->ShowRehearsal(u"192.168.100.200:65535"_s);
        s->window->ShowWaiting(12);
        s->window->SetWaitCanBeCut(true);
        s->window->ShowWebTrouble(
            WebTrouble::Unreachable,
            QCoreApplication::translate("station::OperatorReason", "spojení odmítnuto"));
        s->window->ShowLinkDown(
            u"192.168.100.200:5409"_s,
            QCoreApplication::translate("station::TimingLink", "měřící PC ukončilo spojení"));
        Q_EMIT s->engine->Deliveries().finishDelivered(12340);
        QTRY_VERIFY_WITH_TIMEOUT(ui.lblLatency->isVisible(), 2000);
        QTRY_VERIFY_WITH_TIMEOUT(ui.btnSendNow->isVisible(), 3000);
        const QStringList problems = LayoutProblems(*s->window);
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join(u"\n"_s)));
        if (english) {
            QCOMPARE(ui.lblAwake->text(), u"PC awake"_s);
            QCOMPARE(ui.lblBattery->text(), u"battery 12 %"_s);
        }
        if (const QByteArray scale = qgetenv("QT_SCALE_FACTOR"); !scale.isEmpty()) {
            QCOMPARE(s->window->devicePixelRatioF(), scale.toDouble()); // the screen really is scaled
        }
    }

    // The same on screens scaled to 125 and 150 %: Qt takes the scale only
    // when the application starts, so the check above runs again in a
    // process of its own on such a screen.
    void everythingAtOnceStaysReadableWhenScaled_data() {
        QTest::addColumn<QString>("scale");
        QTest::newRow("125 %") << u"1.25"_s;
        QTest::newRow("150 %") << u"1.5"_s;
    }
    void everythingAtOnceStaysReadableWhenScaled() {
#ifdef Q_OS_WIN
        QSKIP(
            "the offscreen platform has no real fonts under Wine; scripts/windows-check.sh checks the window "
            "with the Windows platform at 125 % and 150 %");
#endif
        QFETCH(QString, scale);
        QByteArray output;
        QVERIFY2(testsupport::PassesScaled(scale, u"LaptopTest"_s, u"everythingAtOnceStaysReadable"_s,
                                           {u"LaptopTest::everythingAtOnceStaysReadable(Czech)"_s,
                                            u"LaptopTest::everythingAtOnceStaysReadable(English)"_s},
                                           output),
                 output.constData());
    }
};

ORVANA_TEST_CLASS(LaptopTest)
#include "tst_laptop.moc"
