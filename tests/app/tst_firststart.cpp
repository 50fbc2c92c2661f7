// The first start of a station, with the real window and engine: nothing has
// been entered yet. The window says what to do first until the entries are
// complete, in its language, and the journal tells the settings read apart
// from the operator's own save.
#include "app/language.h"
#include "app_helpers.h"
#include "testmain.h"
#include "ui_formmain.h"

#include <QDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

QList<station::JournalEntry> Lines(testsupport::RaceWindow& s) {
    s.journal->Deliver();
    return s.journal->Latest();
}

QList<station::JournalEntry> LinesWith(testsupport::RaceWindow& s, const QString& part) {
    QList<station::JournalEntry> found;
    for (const auto& e : Lines(s)) {
        if (e.text.contains(part)) {
            found << e;
        }
    }
    return found;
}

} // namespace

class FirstStartTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void saysWhatToDoFirst_data() {
        QTest::addColumn<bool>("english");
        QTest::addColumn<QString>("everything");
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("read");
        QTest::newRow("Czech")
            << false
            << u"Nejprve vyplňte ID uživatele a heslo, vyberte složku Chronyx (tlačítko se "
               u"složkou) a stiskněte Uložit."_s
            << u"Nejprve vyberte složku Chronyx (tlačítko se složkou)."_s
            << u"Nastavení načteno ze souboru "_s;
        QTest::newRow("English")
            << true
            << u"First fill in the user ID and the password, choose the Chronyx folder (the "
               u"folder button) and press Save."_s
            << u"First choose the Chronyx folder (the folder button)."_s << u"Settings read from the file "_s;
    }
    void saysWhatToDoFirst() {
        QFETCH(bool, english);
        QFETCH(QString, everything);
        QFETCH(QString, folder);
        QFETCH(QString, read);
        const language::Translations translations(english ? language::Language::English
                                                          : language::Language::Czech);
        testsupport::RaceWindowSetup setup;
        setup.firstStart = true;
        auto s = testsupport::StartRaceWindow(setup);
        TFormMain& window = *s->window;
        auto& ui = window.Controls();

        // Nothing entered: the whole of it, in place of the notes of the
        // link and the web, which have nothing to say yet; shown whole.
        QTRY_VERIFY_WITH_TIMEOUT(ui.lblSetupHint->isVisible(), 5000);
        QCOMPARE(ui.lblSetupHint->text(), everything);
        QVERIFY(!ui.lblLinkNote->isVisible());
        QVERIFY(!ui.lblWebNote->isVisible());
        QVERIFY(ui.lblSetupHint->heightForWidth(ui.lblSetupHint->width()) <= ui.lblSetupHint->height());
        QVERIFY(!ui.lblSetupHint->geometry().intersects(ui.lblRehearsal->geometry()));
        QCOMPARE(window.focusWidget(), ui.edUser);

        // The start-up read the file and saved no entry of the operator's.
        QVERIFY(LinesWith(*s, u"connection settings saved"_s).isEmpty());
        const auto settingsRead = LinesWith(*s, u"settings read from"_s);
        QCOMPARE(settingsRead.size(), 1);
        QVERIFY2(settingsRead.first().text.contains(u"user none"_s) &&
                     settingsRead.first().text.contains(u"folder none"_s) &&
                     settingsRead.first().text.contains(u"no password"_s),
                 qPrintable(settingsRead.first().text));
        QVERIFY2(settingsRead.first().shown.startsWith(read), qPrintable(settingsRead.first().shown));
        QCOMPARE(settingsRead.first().level, station::LogLevel::Info);

        // The ID and the password, saved with the button from the keyboard:
        // the folder is left, and the focus goes to its button.
        QTest::keyClicks(ui.edUser, u"77"_s);
        ui.edPass->setFocus();
        QTest::keyClicks(ui.edPass, u"heslo"_s);
        ui.btnStart->setFocus(Qt::TabFocusReason);
        QTest::keyClick(ui.btnStart, Qt::Key_Space);
        QTRY_COMPARE_WITH_TIMEOUT(ui.lblSetupHint->text(), folder, 5000);
        QCOMPARE(window.focusWidget(), ui.bbtnSelect);
        QTRY_COMPARE_WITH_TIMEOUT(LinesWith(*s, u"connection settings saved: user \"77\""_s).size(), 1, 5000);

        // The folder: complete, the hint goes and the notes are back.
        s->dialogs.folder = QDir::toNativeSeparators(s->dir.filePath(u"chronyx"_s));
        QTest::keyClick(ui.bbtnSelect, Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(!ui.lblSetupHint->isVisible(), 5000);
        QVERIFY(ui.lblLinkNote->isVisible());
        QVERIFY(ui.lblWebNote->isVisible());
        QTRY_VERIFY_WITH_TIMEOUT(s->engine->TimingConnected(), 10000);
    }

    // A password alone is missing (saved empty) while the folder is set: the
    // link runs and nothing reaches the web, which the window says in red.
    void onlyWhatIsMissingIsAskedFor() {
        testsupport::RaceWindowSetup setup;
        setup.password = "";
        auto s = testsupport::StartRaceWindow(setup);
        auto& ui = s->window->Controls();
        QTRY_VERIFY_WITH_TIMEOUT(ui.lblSetupHint->isVisible(), 5000);
        QCOMPARE(ui.lblSetupHint->text(), u"Chybí heslo: vyplňte ho a stiskněte Uložit"_s);
        QCOMPARE(ui.lblSetupHint->palette().color(QPalette::WindowText), QColor(255, 0, 0));
        ui.edPass->setFocus();
        QTest::keyClicks(ui.edPass, u"heslo"_s);
        QTest::keyClick(ui.edPass, Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(!ui.lblSetupHint->isVisible(), 5000);
        // Saved with Enter in the entry: the focus stays there.
        QCOMPARE(s->window->focusWidget(), ui.edPass);
    }
};

ORVANA_TEST_CLASS(FirstStartTest)
#include "tst_firststart.moc"
