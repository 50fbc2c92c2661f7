// The button "Kontrola před závodem" on the real window over a real engine:
// the report fills in while the window goes on, green and red lines in the
// window's colours, the account tried through the station's own outbox, the
// report copied as text and in the journal.
#include "app/formmain.h"
#include "app/formreadiness.h"
#include "app_helpers.h"
#include "station/readiness.h"
#include "testmain.h"
#include "ui_formmain.h"
#include "update/version.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

testsupport::ScriptedAnswer Answer(int status, std::string body = {}, int delayMs = 0) {
    testsupport::ScriptedAnswer answer;
    answer.status = status;
    answer.body = std::move(body);
    answer.delay = std::chrono::milliseconds(delayMs);
    return answer;
}

// The line of the report that begins with the item's name, or null.
QListWidgetItem* LineOf(QListWidget& lines, const QString& title) {
    for (int i = 0; i < lines.count(); ++i) {
        if (lines.item(i)->text().contains(u"  "_s + title + u": "_s)) {
            return lines.item(i);
        }
    }
    return nullptr;
}

} // namespace

class ReadinessWindowTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void reportFromTheWindow_data() {
        QTest::addColumn<int>("onlineStatus");
        QTest::addColumn<bool>("accountPasses");
        QTest::addColumn<QString>("accountSays");
        QTest::newRow("account accepted") << 200 << true << u"server přijal ID 123 a heslo"_s;
        QTest::newRow("account refused") << 401 << false << u"server odmítl ID 123 nebo heslo"_s;
    }
    void reportFromTheWindow() {
        QFETCH(int, onlineStatus);
        QFETCH(bool, accountPasses);
        QFETCH(QString, accountSays);
        auto s = testsupport::StartRaceWindow();
        // The version answer takes its time: the window must not wait for it.
        s->web.SetAnswer("/file.php", Answer(200, update::GetProgramVersion(true) + ";2500000;on", 500));
        s->web.SetAnswer("/123/online", Answer(onlineStatus));
        TFormReadiness& report = s->window->ReadinessWindow();

        QTest::mouseClick(s->window->Controls().btnReadiness, Qt::LeftButton);
        QVERIFY(report.isVisible());
        // The click came back at once; the check runs elsewhere.
        QTRY_COMPARE_WITH_TIMEOUT(report.Verdict().text(), u"Kontroluji…"_s, 2000);
        QVERIFY(!report.CopyButton().isEnabled());
        QTest::keyClicks(s->window->Controls().edtText, u"ok"_s);
        QCOMPARE(s->window->Controls().edtText->text(), u"ok"_s);
        QTRY_VERIFY_WITH_TIMEOUT(report.CopyButton().isEnabled(), 20000);

        QListWidget& lines = report.Lines();
        QCOMPARE(lines.count(), 13);
        const auto colour = [&lines](const QString& title) {
            QListWidgetItem* line = LineOf(lines, title);
            return line != nullptr ? line->foreground().color() : QColor();
        };
        const QColor green(0, 128, 0);
        const QColor red(255, 0, 0);
        QCOMPARE(colour(u"Nastavení"_s), green);
        QCOMPARE(colour(u"Složka měření"_s), green);
        QCOMPARE(colour(u"Server: kontrola verze"_s), green);
        QCOMPARE(colour(u"Aktualizace"_s), green);
        QCOMPARE(colour(u"Jiná stanice"_s), green);
        // The test's web service is a rehearsal on plain HTTP.
        QCOMPARE(colour(u"Adresa serveru"_s), red);
        QCOMPARE(colour(u"Server: certifikát"_s), red);
        // The station's own link is the timing PC's state; no second connection was made.
        QVERIFY2(LineOf(lines, u"Měřící PC"_s)->text().contains(u"připojeno (localhost:"_s),
                 qPrintable(LineOf(lines, u"Měřící PC"_s)->text()));
        QCOMPARE(colour(u"Měřící PC"_s), green);
        QCOMPARE(s->pc.connections.size(), 1);
        QVERIFY(LineOf(lines, u"Účet"_s)->text().contains(accountSays));
        QCOMPARE(colour(u"Účet"_s), accountPasses ? green : red);
        QCOMPARE(report.Verdict().text(), u"Neprošlo %1 z 13 položek"_s.arg(accountPasses ? 2 : 3));
        QCOMPARE(report.Verdict().palette().color(QPalette::WindowText), red);

        // Copied for support: the whole report as text.
        QTest::mouseClick(&report.CopyButton(), Qt::LeftButton);
        const QString copied = QGuiApplication::clipboard()->text();
        QVERIFY(copied.startsWith(u"Kontrola před závodem – Orvana Ruru "_s));
        QVERIFY(copied.contains(u"CHYBA  Server: certifikát: spojení bez šifrování"_s));
        QVERIFY(
            copied.contains(u"OK     Složka měření: Online.scdb, Event007.scdb a Event007Ex.scdb čitelné"_s));

        // And in the journal, the operator's words first.
        s->journal->Deliver();
        const auto entries = s->journal->Latest();
        QVERIFY(std::any_of(entries.begin(), entries.end(), [](const station::JournalEntry& e) {
            return e.shown.startsWith(u"Kontrola před závodem: CHYBA Server: certifikát"_s) &&
                   e.level == station::LogLevel::Warning;
        }));

        // Esc closes it, as the journal; the button shows it again.
        QTest::keyClick(&report, Qt::Key_Escape);
        QVERIFY(!report.isVisible());
        QTest::mouseClick(s->window->Controls().btnReadiness, Qt::LeftButton);
        QVERIFY(report.isVisible());
        QTRY_VERIFY_WITH_TIMEOUT(report.CopyButton().isEnabled(), 20000);

        // Once more: the report starts afresh.
        QTest::mouseClick(&report.AgainButton(), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(report.Verdict().text(), u"Kontroluji…"_s, 2000);
        QTRY_VERIFY_WITH_TIMEOUT(report.CopyButton().isEnabled(), 20000);
        QCOMPARE(lines.count(), 13);
    }

    // Closing the station while a check waits for the web ends it at once.
    void closingDuringACheck() {
        auto s = testsupport::StartRaceWindow();
        testsupport::ScriptedAnswer silent;
        silent.neverAnswer = true;
        s->web.SetAnswer("/file.php", silent);
        QTest::mouseClick(s->window->Controls().btnReadiness, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(s->window->ReadinessWindow().Verdict().text(), u"Kontroluji…"_s, 2000);
        QVERIFY(s->engine->Readiness().Running());
        s->engine->AbortTransfers();
        QTRY_VERIFY_WITH_TIMEOUT(!s->engine->Readiness().Running(), 2000);
    }
};

ORVANA_TEST_CLASS(ReadinessWindowTest)
#include "tst_readinesswindow.moc"
