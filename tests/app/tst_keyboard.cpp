// The main window and the journal window worked from the keyboard alone, on
// the real window over a real engine: every control in the Tab order, Enter
// and Space press the focused button, the focus goes where the operator goes
// on after a save or a message, Esc closes the journal.
#include "app_helpers.h"
#include "testmain.h"
#include "ui_formmain.h"

#include <QAbstractButton>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

QWidget* Focused(QWidget& window) {
    return window.focusWidget();
}

// Presses the key on the widget that has the focus in the window.
void Press(QWidget& window, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QWidget* target = Focused(window) != nullptr ? Focused(window) : &window;
    QTest::keyClick(target, key, modifiers);
}

// Every control the operator can work: the visible, enabled buttons and entries.
QSet<QWidget*> Controls(QWidget& window) {
    QSet<QWidget*> controls;
    for (QWidget* w : window.findChildren<QWidget*>()) {
        if ((qobject_cast<QAbstractButton*>(w) != nullptr || qobject_cast<QLineEdit*>(w) != nullptr) &&
            w->isVisible() && w->isEnabled()) {
            controls << w;
        }
    }
    return controls;
}

} // namespace

class KeyboardTest : public QObject {
    Q_OBJECT

    // The window with every control there: the update offered, documents
    // waiting for a pause, Save and Send enabled.
    static std::unique_ptr<testsupport::RaceWindow> Everything() {
        auto s = testsupport::StartRaceWindow();
        TFormMain& window = *s->window;
        auto& ui = window.Controls();
        TFormMain::GlanceTimes times;
        times.waitingShownMs = 0;
        window.SetGlanceTimes(times);
        window.ShowWaiting(2);
        window.SetWaitCanBeCut(true); // they wait for the pause after an outage
        window.OfferUpdate(u"9.9.9.9"_s, u"(1.0 MB)"_s);
        QTest::keyClicks(ui.edtText, u"Start v 10:00"_s);
        QTest::keyClicks(ui.edUser, u"4"_s);
        [&] {
            QVERIFY(ui.btnStart->isEnabled());
            QTRY_VERIFY_WITH_TIMEOUT(ui.btnSendNow->isVisible(), 2000);
            QVERIFY(ui.btnUpdate->isVisible());
        }();
        return s;
    }

private Q_SLOTS:
    void everyControlIsInTheTabOrder() {
        auto s = Everything();
        TFormMain& window = *s->window;
        auto& ui = window.Controls();
        const QList<QWidget*> expected{ui.edUser,     ui.edPass,     ui.edIP,        ui.edDatabase,
                                       ui.bbtnSelect, ui.btnStart,   ui.btnClearWeb, ui.btnRepublish,
                                       ui.btnHelp,    ui.edtText,    ui.btnTextSend, ui.btnNat,
                                       ui.btnCLUB,    ui.btnJournal, ui.btnSendNow,  ui.btnUpdate};
        ui.edUser->setFocus(Qt::TabFocusReason);
        QList<QWidget*> forward{Focused(window)};
        for (int i = 0; i < 40; ++i) {
            Press(window, Qt::Key_Tab);
            if (Focused(window) == ui.edUser) {
                break;
            }
            forward << Focused(window);
        }
        QCOMPARE(forward, expected);
        // Nothing the operator can work is left out.
        QCOMPARE(QSet<QWidget*>(forward.begin(), forward.end()), Controls(window));
        // Shift+Tab goes the same way back.
        QList<QWidget*> backward;
        for (qsizetype i = 0; i < expected.size(); ++i) {
            Press(window, Qt::Key_Backtab, Qt::ShiftModifier);
            backward.prepend(Focused(window));
        }
        QCOMPARE(backward, expected);
    }

    void keysPressTheFocusedButton_data() {
        QTest::addColumn<int>("key");
        QTest::newRow("Enter") << static_cast<int>(Qt::Key_Return);
        QTest::newRow("keypad Enter") << static_cast<int>(Qt::Key_Enter);
        QTest::newRow("Space") << static_cast<int>(Qt::Key_Space);
    }
    void keysPressTheFocusedButton() {
        QFETCH(int, key);
        auto s = Everything();
        TFormMain& window = *s->window;
        auto& ui = window.Controls();
        QSignalSpy saves(&window, &TFormMain::saveRequested);

        // Save: the entries are taken over, and the focus goes to the
        // message entry, not to the control after the grey button.
        ui.btnStart->setFocus(Qt::TabFocusReason);
        Press(window, static_cast<Qt::Key>(key));
        QCOMPARE(saves.count(), 1);
        QTRY_COMPARE_WITH_TIMEOUT(s->engine->Config().User, std::string("1234"), 5000);
        QTRY_VERIFY_WITH_TIMEOUT(!ui.btnStart->isEnabled(), 5000);
        QCOMPARE(Focused(window), ui.edtText);

        // A list column.
        const std::string nat = s->engine->Config().NAT;
        ui.btnNat->setFocus(Qt::TabFocusReason);
        Press(window, static_cast<Qt::Key>(key));
        QTRY_VERIFY_WITH_TIMEOUT(s->engine->Config().NAT != nat, 5000);

        // The journal opens, and Esc closes it again.
        ui.btnJournal->setFocus(Qt::TabFocusReason);
        Press(window, static_cast<Qt::Key>(key));
        QTRY_VERIFY_WITH_TIMEOUT(s->journalWindow->isVisible(), 2000);
        QVERIFY(QTest::qWaitForWindowActive(s->journalWindow.get()));
        Press(*s->journalWindow, Qt::Key_Escape);
        QTRY_VERIFY_WITH_TIMEOUT(!s->journalWindow->isVisible(), 2000);
    }

    // Esc closes the journal whatever has the focus in it, the filter too.
    void escapeClosesTheJournal() {
        auto s = testsupport::StartRaceWindow();
        QTest::keyClick(s->window.get(), Qt::Key_F2);
        QTRY_VERIFY_WITH_TIMEOUT(s->journalWindow->isVisible(), 2000);
        QVERIFY(QTest::qWaitForWindowActive(s->journalWindow.get()));
        s->journalWindow->Filter().setFocus();
        QTest::keyClicks(&s->journalWindow->Filter(), u"link"_s);
        QTest::keyClick(&s->journalWindow->Filter(), Qt::Key_Escape);
        QTRY_VERIFY_WITH_TIMEOUT(!s->journalWindow->isVisible(), 2000);
    }

    // Sent with the button from the keyboard: the focus is back in the
    // message entry, ready for the next one.
    void messageSentWithTheButtonKeepsTheEntry() {
        auto s = testsupport::StartRaceWindow();
        TFormMain& window = *s->window;
        auto& ui = window.Controls();
        QTest::keyClicks(ui.edtText, u"Vyhlaseni ve 14:30"_s);
        ui.btnTextSend->setFocus(Qt::TabFocusReason);
        Press(window, Qt::Key_Return);
        const auto messageSent = [&] {
            const auto requests = s->web.Requests();
            return std::any_of(requests.begin(), requests.end(),
                               [](const auto& r) { return r.target == "/123/Message"; });
        };
        QTRY_VERIFY_WITH_TIMEOUT(messageSent(), 5000);
        QVERIFY(!ui.btnTextSend->isEnabled());
        QCOMPARE(Focused(window), ui.edtText);
    }

    // A typed address that is put back: the focus goes to it, beside the note saying why.
    void refusedAddressGetsTheFocus() {
        auto s = testsupport::StartRaceWindow();
        TFormMain& window = *s->window;
        auto& ui = window.Controls();
        ui.edIP->setFocus();
        ui.edIP->selectAll();
        QTest::keyClicks(ui.edIP, u"timing-pc"_s);
        ui.btnStart->setFocus(Qt::TabFocusReason);
        Press(window, Qt::Key_Space);
        QTRY_VERIFY_WITH_TIMEOUT(ui.lblIpNote->isVisible(), 5000);
        QCOMPARE(Focused(window), ui.edIP);
        QCOMPARE(ui.edIP->text(), u"localhost"_s);
    }
};

ORVANA_TEST_CLASS(KeyboardTest)
#include "tst_keyboard.moc"
