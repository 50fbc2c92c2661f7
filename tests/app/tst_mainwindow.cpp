// The main window with its real engine on the offscreen platform: the show
// sequence, Save and its address rules, the toggles, Enter and F1, the
// directory choice and closing.
#include "app/dialogs.h"
#include "app/formmain.h"
#include "http_server.h"
#include "info/formhelp.h"
#include "settings/settings.h"
#include "station/courier.h"
#include "station/engine.h"
#include "station/link.h"
#include "station/settingseditor.h"
#include "station/startup.h"
#include "station/updateoffer.h"
#include "station/updater.h"
#include "testmain.h"
#include "testpaths.h"
#include "timing_pc.h"
#include "ui_formmain.h"

#include <QFile>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <map>
#include <memory>
#include <string>

using namespace Qt::StringLiterals;

namespace {

// Answers the window's dialogs as a test wishes and remembers what was asked.
class ScriptedDialogs final : public DialogSeam {
public:
    QString folderAnswer;
    QString askedCaption;
    QString askedStart;
    QStringList messages;
    bool confirmAnswer = false;
    QString confirmCaption;
    QString confirmText;

    QString ChooseFolder(QWidget*, const QString& caption, const QString& startFolder) override {
        askedCaption = caption;
        askedStart = startFolder;
        return folderAnswer;
    }
    bool Confirm(QWidget*, const QString& caption, const QString& text) override {
        confirmCaption = caption;
        confirmText = text;
        return confirmAnswer;
    }
    void Inform(QWidget*, const QString&, const QString& text) override { messages << text; }
};

using IniMap = std::map<QString, std::map<QString, QString>>;

// The settings file as sections and keys, read plainly so that the test does
// not depend on the code it checks.
IniMap ReadIni(const QString& path) {
    IniMap ini;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return ini;
    }
    QString section;
    for (const QByteArray& raw : file.readAll().split('\n')) {
        const QString line = QString::fromUtf8(raw).trimmed();
        if (line.startsWith(u'[') && line.endsWith(u']')) {
            section = line.mid(1, line.size() - 2);
            ini[section];
        } else if (const auto eq = line.indexOf(u'='); eq > 0 && !section.isEmpty()) {
            ini[section][line.left(eq).trimmed()] = line.mid(eq + 1).trimmed();
        }
    }
    return ini;
}

QColor TextColour(const QWidget* w, QPalette::ColorRole role) {
    return w->palette().color(role);
}

} // namespace

class MainWindowTest : public QObject {
    Q_OBJECT

    struct Station {
        // The web service: every station here talks to this local one only.
        testsupport::RecordingServer web;
        QTemporaryDir dir;
        ScriptedDialogs dialogs;
        std::unique_ptr<station::Engine> engine;
        std::unique_ptr<TFormHelp> help;
        std::unique_ptr<TFormMain> window;
        std::unique_ptr<QSignalSpy> saves;
        // The timing PC: counts the station's connections.
        testsupport::TimingPc timingPc;

        QString Ini() const { return dir.filePath(u"orvana_ruru.ini"_s); }
        Ui::TFormMain& ui() { return window->Controls(); }
    };

    // Short timers, the feed port of the station's own timing PC.
    static station::EngineOptions Options(Station& s, const QString& ini) {
        s.timingPc.Listen();
        station::EngineOptions options;
        options.reconnectIntervalMs = 50;
        options.reconnectPauseMs = 50;
        options.feedPort = s.timingPc.Port();
        options.settingsFile = ini.toStdString();
        options.outboxFile = s.dir.filePath(u"outbox.json"_s).toStdString();
        return options;
    }

    // Starts a station whose settings file holds `ini` (none when empty) and waits for the show sequence.
    static std::unique_ptr<Station> Start(const QByteArray& ini = {}) {
        auto s = std::make_unique<Station>();
        testsupport::WriteBytes(s->Ini(),
                                ini + "\n[WEB]\nURL=" + QByteArray::fromStdString(s->web.BaseUrl()) + "/\n");
        s->engine = std::make_unique<station::Engine>(Options(*s, s->Ini()));
        s->help = std::make_unique<TFormHelp>(s->dir.filePath(u"info.htm"_s).toStdString());
        s->window = std::make_unique<TFormMain>(s->dialogs, *s->help);
        s->window->AttachEngine(*s->engine);
        s->saves = std::make_unique<QSignalSpy>(s->window.get(), &TFormMain::saveRequested);
        QSignalSpy shown(&s->engine->Settings(), &station::SettingsEditor::entriesShown);
        s->window->show();
        [&] { QVERIFY(QTest::qWaitForWindowExposed(s->window.get())); }();
        // The show sequence goes on once the version check on the updater's thread has answered.
        [&] { QTRY_VERIFY_WITH_TIMEOUT(!shown.isEmpty(), 10000); }();
        return s;
    }

    // Types like the operator, through the entry's own editing (validator and length limit apply).
    static void Type(QLineEdit* edit, const QString& text) {
        edit->setFocus();
        edit->selectAll();
        edit->insert(text);
    }

private Q_SLOTS:
    void init() { QStandardPaths::setTestModeEnabled(true); }

    void firstStartWritesDefaults() {
        auto s = Start();
        // Only the server address was given (by hand, as an operator would).
        QCOMPARE(s->ui().edIP->text(), u"localhost"_s);
        QVERIFY(!s->ui().btnStart->isEnabled());
        QCOMPARE(s->window->windowTitle(), u"Orvana RURU v%1.%2.%3.%4"_s.arg(ORVANA_VERSION_MAJOR)
                                               .arg(ORVANA_VERSION_MINOR)
                                               .arg(ORVANA_VERSION_PATCH)
                                               .arg(ORVANA_VERSION_TWEAK));
        const IniMap ini = ReadIni(s->Ini());
        QVERIFY(ini.count(u"ID"_s) == 1);
        QVERIFY(ini.count(u"Code"_s) == 1);
        QCOMPARE(ini.at(u"Chronyx"_s).at(u"IP"_s), u"localhost"_s);
        // The program itself writes no "WEB" section: only the hand-written one is there.
        QCOMPARE(ini.at(u"WEB"_s).size(), std::size_t{1});
        QVERIFY(ini.count(u"Settings"_s) == 0);
        // Without a timing-software directory the link stays idle.
        QTest::qWait(200);
        QCOMPARE(s->timingPc.connections.size(), 0);
        QCOMPARE(s->engine->Config().URL, s->web.BaseUrl() + "/");
    }

    void storedLoopbackShownAsLocalhost() {
        auto s = Start("[Chronyx]\nIP=127.0.0.1\n");
        QCOMPARE(s->ui().edIP->text(), u"localhost"_s);
        QCOMPARE(ReadIni(s->Ini()).at(u"Chronyx"_s).at(u"IP"_s), u"localhost"_s);
    }

    void addressRules_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("shownAfter");
        QTest::addColumn<QString>("stored");
        QTest::newRow("two dots put back") << u"192.168.1"_s << u"10.0.0.5"_s << u"10.0.0.5"_s;
        QTest::newRow("three dots stored") << u"192.168.1.20"_s << u"192.168.1.20"_s << u"192.168.1.20"_s;
        QTest::newRow("localhost with blanks") << u" LocalHost "_s << u" LocalHost "_s << u"LocalHost"_s;
        QTest::newRow("no checks beyond dots") << u"a.b.c.d"_s << u"a.b.c.d"_s << u"a.b.c.d"_s;
    }
    void addressRules() {
        QFETCH(QString, typed);
        QFETCH(QString, shownAfter);
        QFETCH(QString, stored);
        auto s = Start("[Chronyx]\nIP=10.0.0.5\n");
        Type(s->ui().edIP, typed);
        QVERIFY(s->ui().btnStart->isEnabled());
        QTest::keyClick(s->ui().edIP, Qt::Key_Return);
        QCOMPARE(s->saves->count(), 1);
        QCOMPARE(s->ui().edIP->text(), shownAfter);
        QCOMPARE(QString::fromStdString(s->engine->Config().IP), stored);
        QCOMPARE(ReadIni(s->Ini()).at(u"Chronyx"_s).at(u"IP"_s), stored);
    }

    void saveStartsLinkAndDisablesSave() {
        auto s = Start("[Chronyx]\nDir=/srv/chronyx\nIP=localhost\n");
        // The show sequence ran Save: a directory is set, so the link starts.
        QTRY_COMPARE_WITH_TIMEOUT(s->timingPc.connections.size(), 1, 5000);
        QVERIFY(!s->ui().btnStart->isEnabled());
        QTRY_COMPARE_WITH_TIMEOUT(s->ui().lblConChronyx->text(), u"připojeno"_s, 5000);
        // Enter after that Save, with nothing changed, does nothing.
        QTest::keyClick(s->ui().edUser, Qt::Key_Return);
        QCOMPARE(s->saves->count(), 0);
        // A change enables Save again; Enter saves and restarts the link.
        QTest::keyClicks(s->ui().edUser, u"42"_s);
        QVERIFY(s->ui().btnStart->isEnabled());
        QTest::keyClick(s->ui().edUser, Qt::Key_Enter);
        QTRY_COMPARE_WITH_TIMEOUT(s->timingPc.connections.size(), 2, 5000);
        QTest::qWait(200);
        QCOMPARE(s->timingPc.connections.size(), 2);
        QVERIFY(!s->ui().btnStart->isEnabled());
        QCOMPARE(ReadIni(s->Ini()).at(u"ID"_s).at(u"User"_s), u"42"_s);
    }

    void userIdTakesDigitsOnly() {
        auto s = Start();
        s->ui().edUser->clear();
        QTest::keyClicks(s->ui().edUser, u"12a3456789012"_s);
        QCOMPARE(s->ui().edUser->text(), u"1234567890"_s);
    }

    void passwordStoredProtectedAndShownMasked() {
        auto s = Start();
        Type(s->ui().edPass, u"tajné \"heslo\""_s);
        QTest::mouseClick(s->ui().btnStart, Qt::LeftButton);
        QCOMPARE(s->engine->UserPassword(), std::string("tajné \"heslo\""));
        QCOMPARE(s->ui().edPass->echoMode(), QLineEdit::Password);
        const QString code = ReadIni(s->Ini()).at(u"Code"_s).at(u"Value"_s);
        QVERIFY(!code.isEmpty());
        QVERIFY(!code.contains(u"tajn"_s));
        QVERIFY(!code.contains(QString::fromLatin1(QByteArray("tajné \"heslo\"").toHex())));

        // The next start decodes it into the masked entry.
        QFile file(s->Ini());
        QVERIFY(file.open(QIODevice::ReadOnly));
        auto again = Start(file.readAll());
        QCOMPARE(again->ui().edPass->text(), u"tajné \"heslo\""_s);
        QVERIFY(!again->ui().btnStart->isEnabled());
    }

    // NAT and CLUB are read one way everywhere: on exactly when the file says "1".
    void togglesFlipAndColour_data() {
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<bool>("on");
        QTest::newRow("1") << QByteArray("1") << true;
        QTest::newRow("0") << QByteArray("0") << false;
        QTest::newRow("empty") << QByteArray() << false;
        QTest::newRow("yes") << QByteArray("yes") << false;
        QTest::newRow("true") << QByteArray("true") << false;
        QTest::newRow("2") << QByteArray("2") << false;
    }
    void togglesFlipAndColour() {
        QFETCH(QByteArray, stored);
        QFETCH(bool, on);
        auto s = Start("[Settings]\nNAT=" + stored + "\nCLUB=0\n");
        const QColor green(0, 128, 0);
        QCOMPARE(TextColour(s->ui().btnNat, QPalette::ButtonText) == green, on);
        QVERIFY(TextColour(s->ui().btnCLUB, QPalette::ButtonText) != green);
        // A click turns an "off" value of any form on, and "1" off.
        QTest::mouseClick(s->ui().btnNat, Qt::LeftButton);
        QCOMPARE(s->engine->Config().NAT, std::string(on ? "0" : "1"));
        QCOMPARE(TextColour(s->ui().btnNat, QPalette::ButtonText) == green, !on);
        if (!on) {
            QTest::mouseClick(s->ui().btnNat, Qt::LeftButton);
        }
        QCOMPARE(s->engine->Config().NAT, std::string("0"));
        QVERIFY(TextColour(s->ui().btnNat, QPalette::ButtonText) != green);
        QTest::mouseClick(s->ui().btnCLUB, Qt::LeftButton);
        const IniMap ini = ReadIni(s->Ini());
        QCOMPARE(ini.at(u"Settings"_s).at(u"NAT"_s), u"0"_s);
        QCOMPARE(ini.at(u"Settings"_s).at(u"CLUB"_s), u"1"_s);
        QCOMPARE(TextColour(s->ui().btnCLUB, QPalette::ButtonText), green);
    }

    void f1OpensInfoWindowFromAnyControl() {
        auto s = Start();
        QVERIFY(!s->help->isVisible());
        s->ui().edtText->setFocus();
        QTest::keyClick(s->ui().edtText, Qt::Key_F1);
        QVERIFY(s->help->isVisible());
        s->help->close();
        QTest::mouseClick(s->ui().btnHelp, Qt::LeftButton);
        QVERIFY(s->help->isVisible());
    }

    // With a timing folder set and there, the dialog opens at it.
    void directoryChoiceStartsAtTheCurrentFolder() {
        QTemporaryDir timing;
        const QString folder = QDir::toNativeSeparators(timing.path());
        auto s = Start("[Chronyx]\nDir=" + folder.toUtf8() + "\n");
        QTRY_COMPARE_WITH_TIMEOUT(s->ui().edDatabase->text(), folder, 5000);
        QTest::mouseClick(s->ui().bbtnSelect, Qt::LeftButton);
        QCOMPARE(s->dialogs.askedStart, timing.path());
    }

    void directoryChoice_data() {
        QTest::addColumn<QString>("answer");
        QTest::newRow("chosen") << u"/data/chronyx"_s;
        QTest::newRow("cancelled") << QString();
    }
    void directoryChoice() {
        QFETCH(QString, answer);
        auto s = Start();
        s->dialogs.folderAnswer = answer;
        QTest::mouseClick(s->ui().bbtnSelect, Qt::LeftButton);
        QCOMPARE(s->dialogs.askedCaption, u"Vyber složku"_s);
#ifdef Q_OS_WIN
        QCOMPARE(s->dialogs.askedStart, u"C:\\"_s); // the drive's root, as Windows programs start
#else
        QCOMPARE(s->dialogs.askedStart, QDir::homePath());
#endif
        // Chosen or cancelled, the link is (re)started.
        QTRY_COMPARE_WITH_TIMEOUT(s->timingPc.connections.size(), 1, 5000);
        if (!answer.isEmpty()) {
            // Shown and stored with the platform's separators.
            QCOMPARE(s->ui().edDatabase->text(), QDir::toNativeSeparators(answer));
            QCOMPARE(ReadIni(s->Ini()).at(u"Chronyx"_s).at(u"Dir"_s), QDir::toNativeSeparators(answer));
        } else {
            QVERIFY(s->ui().edDatabase->text().isEmpty());
        }
    }

    void failedSaveIsReportedAndStationGoesOn() {
        auto s = Start();
        QFile file(s->Ini());
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray before = file.readAll();
        file.close();
        // A folder name with a line break cannot be stored in the settings
        // file (it would write a section of its own): the save is refused.
        const QString folder = u"/data/chronyx\n[WEB]\nURL=http://example.invalid/"_s;
        s->dialogs.folderAnswer = folder;
        QTest::mouseClick(s->ui().bbtnSelect, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!s->dialogs.messages.isEmpty(), 5000);
        QVERIFY(s->dialogs.messages.first().contains(u"uložit"_s));
        // The station goes on with the value in memory; the file is as it was.
        QCOMPARE(QString::fromStdString(s->engine->Config().Dir), QDir::toNativeSeparators(folder));
        QTRY_COMPARE_WITH_TIMEOUT(s->timingPc.connections.size(), 1, 5000);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), before);
    }

    void clearWebAsksFirst_data() {
        QTest::addColumn<bool>("ok");
        QTest::newRow("OK") << true;
        QTest::newRow("Cancel") << false;
    }
    void clearWebAsksFirst() {
        QFETCH(bool, ok);
        auto s = Start(QByteArray("[Code]\nValue=") +
                       QByteArray::fromStdString(settings::EncodePassword("heslo")));
        auto& web = s->web;
        web.ClearRequests();
        s->dialogs.confirmAnswer = ok;
        QSignalSpy published(&s->engine->Deliveries(), &station::Courier::published);
        QTest::mouseClick(s->ui().btnClearWeb, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(s->dialogs.confirmCaption, u"Smazat WEB"_s, 2000);
        // Without a user ID the text ends with the colon, a blank and the question mark.
        QCOMPARE(s->dialogs.confirmText, u"Opravdu smazat všechny závody z webu pro ID: ?"_s);
        if (ok) {
            QTRY_COMPARE_WITH_TIMEOUT(web.RequestCount(), std::size_t{1}, 5000);
            QCOMPARE(web.Requests().front().target, std::string("/delete"));
            // The web status shows it (until the link's restart clears it).
            QTRY_VERIFY_WITH_TIMEOUT(!published.isEmpty(), 2000);
            QCOMPARE(published.front(), (QVariantList{u"delete"_s, u"OK"_s}));
        } else {
            QTest::qWait(200);
            QCOMPARE(web.RequestCount(), std::size_t{0});
        }
    }

    void enterSendsTheMessageEvenWhenItsButtonIsDisabled() {
        auto s = Start(QByteArray("[ID]\nUser=77\n[Code]\nValue=") +
                       QByteArray::fromStdString(settings::EncodePassword("heslo")));
        auto& web = s->web;
        web.ClearRequests();
        Type(s->ui().edtText, u"Závod začíná"_s);
        QVERIFY(s->ui().btnTextSend->isEnabled());
        QTest::mouseClick(s->ui().btnTextSend, Qt::LeftButton);
        QVERIFY(!s->ui().btnTextSend->isEnabled());
        // The second one goes after the first is delivered, which a newer
        // message would otherwise replace while it waits.
        QTRY_COMPARE_WITH_TIMEOUT(web.RequestCount(), std::size_t{1}, 5000);
        QTest::keyClick(s->ui().edtText, Qt::Key_Return);
        QVERIFY(!s->ui().btnTextSend->isEnabled());
        QTRY_COMPARE_WITH_TIMEOUT(web.RequestCount(), std::size_t{2}, 5000);
        for (const auto& request : web.Requests()) {
            QCOMPARE(request.target, std::string("/77/Message"));
        }
        QCOMPARE(QString::fromStdString(web.Requests().back().body),
                 u"[{ \"pass\" : \"heslo\", \"Codex\" : \"\" }, { \"Message\" : \"Závod začíná\" }]"_s);
    }

    void closesAtOnceWhileLinkIsDown() {
        auto s = Start();
        QSignalSpy allowed(&s->engine->Link(), &station::TimingLink::closeAllowed);
        QVERIFY(!s->window->close()); // refused first: the engine decides
        QTRY_COMPARE_WITH_TIMEOUT(allowed.count(), 1, 2000);
        QTRY_VERIFY_WITH_TIMEOUT(!s->window->isVisible(), 2000);
    }

    void layoutFollowsTheDesign() {
        auto s = Start();
        auto& ui = s->ui();
        QCOMPARE(s->window->size(), QSize(361, 617));
        QCOMPARE(ui.edUser->geometry(), QRect(32, 78, 91, 28));
        QCOMPARE(ui.btnStart->text(), u"Uložit"_s);
        QCOMPARE(ui.btnClearWeb->text(), u"Smazat WEB"_s);
        QCOMPARE(ui.edtText->maxLength(), 200);
        QCOMPARE(ui.edIP->maxLength(), 15);
        QVERIFY(ui.edDatabase->isReadOnly());
        QVERIFY(!ui.btnUpdate->isVisible());
        QVERIFY(ui.btnNat->font().bold());
        // Tab order as designed.
        QList<QWidget*> expected{ui.edUser,     ui.edPass,   ui.edIP,        ui.edDatabase,
                                 ui.bbtnSelect, ui.btnStart, ui.btnClearWeb, ui.btnRepublish,
                                 ui.btnHelp,    ui.edtText,  ui.btnTextSend};
        const auto nextTabStop = [](QWidget* w) {
            do {
                w = w->nextInFocusChain();
            } while ((w->focusPolicy() & Qt::TabFocus) == 0);
            return w;
        };
        for (int i = 0; i + 1 < expected.size(); ++i) {
            QCOMPARE(nextTabStop(expected[i]), expected[i + 1]);
        }
    }
};

ORVANA_TEST_CLASS(MainWindowTest)
#include "tst_mainwindow.moc"
