// The journal of a race day with the real window, a scripted timing PC, the
// timing databases and a web server on loopback: the race's milestones as
// lines of their own in the window's language, the message for the
// spectators, and a password that never reaches a line.
#include "app/language.h"
#include "app_helpers.h"
#include "station/journalmodel.h"
#include "testmain.h"
#include "testpaths.h"
#include "ui_formmain.h"

#include <QFile>
#include <QLabel>
#include <QRegularExpression>
#include <QTest>
#include <QTreeView>

using namespace Qt::StringLiterals;

namespace {

// The journal's lines so far, delivered.
QList<station::JournalEntry> Lines(testsupport::RaceWindow& s) {
    s.journal->Deliver();
    return s.journal->Latest();
}

int Count(testsupport::RaceWindow& s, const QString& part) {
    int n = 0;
    for (const auto& e : Lines(s)) {
        n += e.text.contains(part) ? 1 : 0;
    }
    return n;
}

station::JournalEntry Find(testsupport::RaceWindow& s, const QString& part) {
    for (const auto& e : Lines(s)) {
        if (e.text.contains(part)) {
            return e;
        }
    }
    return {};
}

QString FileText(const std::filesystem::path& file) {
    QFile f(QString::fromStdU16String(file.u16string()));
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

} // namespace

class RaceJournalTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Event and heat, start lists changed, the first finish of a heat: each
    // a line of its own, in Czech with the English after it.
    void milestonesAreLinesOfTheirOwn() {
        auto s = testsupport::StartRaceWindow();
        s->pc.Send("SYNC;1\n");
        QTRY_COMPARE_WITH_TIMEOUT(Count(*s, u"timing event 7, heat 1"_s), 1, 5000);
        QCOMPARE(Find(*s, u"timing event 7, heat 1"_s).shown, u"Závod 7, kolo 1"_s);
        // The first publication of the start lists is no change of the race.
        QTRY_COMPARE_WITH_TIMEOUT(Count(*s, u"start lists published: TSTARTLIST_HEAT1"_s), 1, 5000);
        QCOMPARE(Count(*s, u"start lists changed"_s), 0);
        // The operator reads the lists by their heats, not by the tables' names.
        QCOMPARE(Find(*s, u"start lists published"_s).shown, u"Odesláno: startovní listina 1. kola"_s);

        // The timing software changes the start list.
        s->files->SetStartList({"TSTARTLIST_HEAT1", {{1, 9}, {2, 8}, {3, 7}}});
        s->files->SetUpdateValue("TSTARTLIST_HEAT1", 18);
        s->pc.Send("SYNC;2\n");
        QTRY_COMPARE_WITH_TIMEOUT(Count(*s, u"start lists changed: TSTARTLIST_HEAT1"_s), 1, 5000);
        QCOMPARE(Find(*s, u"start lists changed"_s).shown, u"Změněno: startovní listina 1. kola"_s);

        // The first finish of the heat, and only the first.
        s->pc.Send("F;7;x\n");
        QTRY_COMPARE_WITH_TIMEOUT(Count(*s, u"first finish of event 7, heat 1: start number 7"_s), 1, 5000);
        QCOMPARE(Find(*s, u"first finish"_s).shown, u"První dojezd v kole 1: č. 7"_s);
        s->web.ClearRequests();
        s->pc.Send("F;8;x\n");
        QTRY_VERIFY_WITH_TIMEOUT(s->web.RequestCount() >= 2, 5000); // its finish and result lists
        QCOMPARE(Count(*s, u"first finish"_s), 1);

        // The next heat: the timing PC starts it and connects again.
        s->files->SetParameter(testsupport::TimingFiles::File::Online, "HEAT", 2);
        s->pc.Drop();
        QTRY_COMPARE_WITH_TIMEOUT(s->pc.connections.size(), 2, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(s->engine->TimingConnected(), 10000);
        s->pc.Send("SYNC;3\n");
        QTRY_COMPARE_WITH_TIMEOUT(Count(*s, u"timing event 7, heat 2 (was event 7, heat 1)"_s), 1, 5000);
        QCOMPARE(Find(*s, u"heat 2 (was"_s).shown, u"Nové kolo: závod 7, kolo 2"_s);
        s->pc.Send("F;8;x\n");
        QTRY_COMPARE_WITH_TIMEOUT(Count(*s, u"first finish of event 7, heat 2: start number 8"_s), 1, 5000);

        // The journal window shows the operator's words first.
        s->journalWindow->show();
        const auto& model = s->journalWindow->Model();
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                for (int row = 0; row < model.rowCount(); ++row) {
                    if (model.index(row, station::JournalModel::TextColumn)
                            .data()
                            .toString()
                            .startsWith(u"Nové kolo: závod 7, kolo 2 – timing event 7, heat 2"_s)) {
                        return true;
                    }
                }
                return false;
            }(),
            5000);
    }

    // A race day's lines of the link, the feed watch, the race, the
    // settings and the update: each says what happened in the window's
    // language first, and its English detail holds no Czech word.
    void everyLineSpeaksTheWindowsLanguage_data() {
        QTest::addColumn<bool>("english");
        QTest::newRow("Czech") << false;
        QTest::newRow("English") << true;
    }
    void everyLineSpeaksTheWindowsLanguage() {
        QFETCH(bool, english);
        const language::Translations translations(english ? language::Language::English
                                                          : language::Language::Czech);
        testsupport::RaceWindowSetup setup;
        setup.silenceMs = 300;
        setup.tune = [](station::EngineOptions& options) { options.watchdogIntervalMs = 700; };
        auto s = testsupport::StartRaceWindow(setup);
        auto& ui = s->window->Controls();
        s->pc.Send("SYNC;1\n");
        QTRY_COMPARE_WITH_TIMEOUT(Count(*s, u"start lists published"_s), 1, 5000);
        s->files->SetStartList({"TSTARTLIST_HEAT1", {{1, 9}, {2, 8}, {3, 7}}});
        s->files->SetUpdateValue("TSTARTLIST_HEAT1", 18);
        s->pc.Send("SYNC;2\n");
        QTRY_COMPARE_WITH_TIMEOUT(Count(*s, u"start lists changed"_s), 1, 5000);
        s->pc.Send("F;7;x\n");
        QTRY_COMPARE_WITH_TIMEOUT(Count(*s, u"first finish"_s), 1, 5000);
        // Quiet: the feed watch warns, the watchdog drops the link and makes it again.
        QTRY_COMPARE_WITH_TIMEOUT(Count(*s, u"has sent nothing for"_s), 1, 5000);
        QTRY_VERIFY_WITH_TIMEOUT(Count(*s, u"watchdog: no data from the timing PC"_s) >= 1, 5000);
        QTRY_VERIFY_WITH_TIMEOUT(s->pc.connections.size() >= 2 && s->engine->TimingConnected(), 10000);
        s->pc.Send("SYNC;3\n");
        QTRY_VERIFY_WITH_TIMEOUT(Count(*s, u"data from the timing PC again"_s) >= 1, 5000);
        // The operator's saves.
        QTest::mouseClick(ui.btnNat, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(Count(*s, u"list columns saved"_s), 1, 5000);
        QTest::keyClicks(ui.edUser, u"4"_s);
        QTest::keyClick(ui.edUser, Qt::Key_Return);
        QTRY_COMPARE_WITH_TIMEOUT(Count(*s, u"connection settings saved: user \"1234\""_s), 1, 5000);
        // The timing PC ends the link.
        s->pc.Drop();
        QTRY_VERIFY_WITH_TIMEOUT(Count(*s, u"the timing PC ended the link"_s) >= 1, 5000);

        static const QRegularExpression czechLetters(u"[áčďéěíňóřšťúůýžÁČĎÉĚÍŇÓŘŠŤÚŮÝŽ]"_s);
        const QStringList areas{u"orvana.link"_s, u"orvana.race"_s, u"orvana.settings"_s, u"orvana.update"_s};
        QSet<QString> seen;
        for (const auto& e : Lines(*s)) {
            if (!areas.contains(e.category) || e.level < station::LogLevel::Info) {
                continue;
            }
            seen << e.category;
            QVERIFY2(!e.shown.isEmpty(), qPrintable(u"no operator's words: "_s + e.text));
            QVERIFY2(!e.text.contains(czechLetters), qPrintable(u"Czech in the English detail: "_s + e.text));
            if (english) {
                QVERIFY2(!e.shown.contains(czechLetters), qPrintable(u"left in Czech: "_s + e.shown));
            }
        }
        QCOMPARE(seen.size(), areas.size());
    }

    // A problem the operator is told of is one line: the operator's words
    // and, after them, the English detail.
    void problemIsOneLineWithItsDetail() {
        auto s = testsupport::StartRaceWindow();
        s->pc.Send(QByteArray(70000, 'x') + "\n");
        QTRY_COMPARE_WITH_TIMEOUT(Count(*s, u"a feed line longer than"_s), 1, 5000);
        const auto line = Find(*s, u"a feed line longer than"_s);
        QCOMPARE(line.level, station::LogLevel::Warning);
        QVERIFY2(line.shown.startsWith(u"Měřící PC poslalo příliš dlouhý řádek"_s), qPrintable(line.shown));
        // Said once: not again as a line of its own.
        int told = 0;
        for (const auto& e : Lines(*s)) {
            told += e.Line().contains(u"příliš dlouhý řádek"_s) ? 1 : 0;
        }
        QCOMPARE(told, 1);
        QVERIFY(s->window->Controls().lblConChronyx->toolTip().contains(u"příliš dlouhý řádek"_s));
    }

    // The message field says what it is for; the service's acceptance of a
    // message shows in the at-a-glance line and in the journal.
    void acceptedMessageIsSaid() {
        auto s = testsupport::StartRaceWindow();
        auto& ui = s->window->Controls();
        QCOMPARE(ui.edtText->placeholderText(), u"Zpráva pro diváky, Enter odešle"_s);
        QVERIFY(!s->window->MessageAccepted().isVisible());
        s->pc.Send("SYNC;1\n");
        QTRY_COMPARE_WITH_TIMEOUT(Count(*s, u"timing event 7"_s), 1, 5000);

        // Refused first: nothing is said to be accepted.
        testsupport::ScriptedAnswer busy;
        busy.status = 503;
        s->web.SetAnswer("/123/Message", busy);
        QTest::keyClicks(ui.edtText, u"Start posunut o 10 minut"_s);
        QTest::keyClick(ui.edtText, Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(ui.lblConWeb->text().startsWith(u"503"_s), 5000);
        QVERIFY(!s->window->MessageAccepted().isVisible());
        QCOMPARE(Count(*s, u"the message for spectators was accepted"_s), 0);

        // Taken at the next try.
        s->web.SetAnswer("/123/Message", testsupport::ScriptedAnswer{});
        QTRY_VERIFY_WITH_TIMEOUT(s->window->MessageAccepted().isVisible(), 10000);
        QVERIFY(s->window->MessageAccepted().toolTip().startsWith(u"Zprávu pro diváky server přijal v "_s));
        QVERIFY(s->window->MessageAccepted().geometry().right() <= ui.pnlGlance->width());
        QTRY_COMPARE_WITH_TIMEOUT(Count(*s, u"the message for spectators was accepted"_s), 1, 5000);
        QCOMPARE(Find(*s, u"the message for spectators"_s).shown, u"Zprávu pro diváky server přijal"_s);
        bool sent = false;
        for (const auto& request : s->web.Requests()) {
            sent = sent || (request.target == "/123/Message" &&
                            request.body.find("Start posunut o 10 minut") != std::string::npos);
        }
        QVERIFY(sent);
    }

    // The password "demo" and a timing folder ".../demo/chronyx": the folder
    // is logged whole (it used to read ".../***/chronyx"), and the password
    // reaches no line, also when the service refuses it.
    void passwordNeverReachesALine() {
        testsupport::RaceWindowSetup setup;
        setup.password = "demo";
        setup.timingFolder = std::filesystem::path("demo") / "chronyx";
        auto s = testsupport::StartRaceWindow(setup);
        testsupport::ScriptedAnswer refused;
        refused.status = 401;
        s->web.SetDefaultAnswer(refused);
        // The operator saves another user ID: the settings are logged with the folder.
        auto& ui = s->window->Controls();
        ui.edUser->setText(u"124"_s);
        QTest::mouseClick(ui.btnStart, Qt::LeftButton);
        s->pc.Send("SYNC;1\n");
        QTRY_COMPARE_WITH_TIMEOUT(Count(*s, u"refused the user ID or password"_s), 1, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(Count(*s, u"user \"124\""_s) == 1, 5000);
        // The password went to the service.
        bool withPassword = false;
        for (const auto& request : s->web.Requests()) {
            withPassword = withPassword || request.body.find("\"pass\" : \"demo\"") != std::string::npos;
        }
        QVERIFY(withPassword);

        // The folder as the settings file holds it (with the platform's separator after "demo").
        const QString folder =
            QString::fromStdU16String((testsupport::PathOf(s->dir) / "demo" / "").u16string());
        s->journal->Deliver();
        const QString file = FileText(s->journal->CurrentFile());
        QVERIFY2(file.contains(folder + u"chronyx"_s), qPrintable(file));
        QVERIFY(!file.contains(u"***"_s));
        // Every "demo" in the log is the folder's name.
        QVERIFY2(!QString(file).remove(folder).contains(u"demo"_s), qPrintable(file));
        for (const auto& e : Lines(*s)) {
            QVERIFY2(!e.Line().remove(folder).contains(u"demo"_s), qPrintable(e.Line()));
        }
    }
};

ORVANA_TEST_CLASS(RaceJournalTest)
#include "tst_racejournal.moc"
