// The rule of the window: whenever the race stops reaching the web, the
// window says so within 10 s, in red, with the reason and what to do, and the
// journal has one warning line naming the cause. One table of the causes,
// each on the real window over a real engine, with real timing files, a real
// web service on loopback and a real settings file.

#include "app_helpers.h"
#include "http_server.h"
#include "testmain.h"
#include "testpaths.h"
#include "ui_formmain.h"

#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <SQLiteCpp/Database.h>
#include <filesystem>
#include <memory>

using namespace Qt::StringLiterals;
using File = testsupport::TimingFiles::File;

namespace {

constexpr int kRuleMs = 10000; // the rule's bound

const QColor kRed(255, 0, 0);

QColor Colour(const QWidget* widget) {
    return widget->palette().color(QPalette::WindowText);
}

int WarningsWith(station::Journal& journal, const QString& part) {
    journal.Deliver();
    int count = 0;
    for (const station::JournalEntry& entry : journal.Latest()) {
        if (entry.level == station::LogLevel::Warning &&
            (entry.text.contains(part) || entry.shown.contains(part))) {
            ++count;
        }
    }
    return count;
}

} // namespace

class TroubleRuleTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void raceNotReachingTheWebIsToldInRed_data() {
        QTest::addColumn<QString>("cause");
        QTest::addColumn<QString>("where");   // the note that says it: the web's, or the entries' hint
        QTest::addColumn<QString>("shown");   // a pattern of what it says
        QTest::addColumn<QString>("journal"); // what the one warning line names
        QTest::newRow("timing folder without Online.scdb")
            << u"no online"_s << u"web"_s
            << u"^Ve složce .*chronyx chybí Online\\.scdb: vyberte složku měřicího programu$"_s
            << u"Online.scdb is missing in"_s;
        QTest::newRow("event database missing")
            << u"no event"_s << u"web"_s
            << u"^Ve složce .*chronyx chybí Event007\\.scdb \\(závod 7\\): zkontrolujte závod v měřicím programu$"_s
            << u"Event007.scdb of event 7 is missing"_s;
        QTest::newRow("event database locked by the timing software")
            << u"locked"_s << u"web"_s
            << u"^Event007\\.scdb ve složce .*chronyx drží měřicí program zamčený: závod se nepublikuje$"_s
            << u"is locked by the timing software"_s;
        QTest::newRow("blank password")
            << u"no password"_s << u"hint"_s << u"^Chybí heslo: vyplňte ho a stiskněte Uložit$"_s
            << u"the password is blank"_s;
        QTest::newRow("blank user ID")
            << u"no user"_s << u"hint"_s << u"^Chybí ID uživatele: vyplňte ho a stiskněte Uložit$"_s
            << u"the user ID is blank"_s;
        QTest::newRow("a service that redirects")
            << u"redirect"_s << u"web"_s
            << u"^server přesměrovává na https://live\\.example\\.cz/123/sync: opravte adresu v orvana_ruru\\.ini"_s
            << u"redirects to https://live.example.cz/123/sync"_s;
        QTest::newRow("one kind refused while the others go")
            << u"stuck"_s << u"web"_s
            << u"^Server Orvana nepřijímá dokumenty „sync“ déle než 1 s \\(server dokument nepřijal \\(503"_s
            << u"has refused \"sync\""_s;
        QTest::newRow("no server answers")
            << u"unreachable"_s << u"web"_s << u"^server neodpověděl \\(spojení odmítnuto\\)"_s
            << u"cannot be reached"_s;
    }
    void raceNotReachingTheWebIsToldInRed() {
        QFETCH(QString, cause);
        QFETCH(QString, where);
        QFETCH(QString, shown);
        QFETCH(QString, journal);
        testsupport::RaceWindowSetup setup;
        std::unique_ptr<testsupport::RecordingServer> redirecting;
        setup.tune = [](station::EngineOptions& o) {
            o.timingTroubleMs = 500;
            o.lockedTroubleMs = 1500;
            o.stuckKindMs = 1000;
            o.retryFirstMs = 60000; // a refused kind is not tried again within the test
            o.retryMaxMs = 60000;
        };
        if (cause == u"no password"_s) {
            setup.password.clear();
        } else if (cause == u"no user"_s) {
            setup.user.clear();
        } else if (cause == u"redirect"_s) {
            redirecting = std::make_unique<testsupport::RecordingServer>();
            testsupport::ScriptedAnswer moved;
            moved.status = 301;
            moved.headers = {{"Location", "https://live.example.cz/123/sync"}};
            redirecting->SetDefaultAnswer(moved);
            setup.webUrl = redirecting->BaseUrl();
        } else if (cause == u"unreachable"_s) {
            setup.webUrl = "http://127.0.0.1:" + std::to_string(testsupport::RefusingLoopbackPort());
        }
        auto s = testsupport::StartRaceWindow(setup);
        auto& ui = s->window->Controls();
        std::unique_ptr<SQLite::Database> writer;
        if (cause == u"no online"_s) {
            std::filesystem::remove(s->files->Path(File::Online));
        } else if (cause == u"no event"_s) {
            std::filesystem::remove(s->files->Path(File::Event));
        } else if (cause == u"locked"_s) {
            writer = std::make_unique<SQLite::Database>(testsupport::PathUtf8(s->files->Path(File::Event)),
                                                        SQLite::OPEN_READWRITE);
            writer->exec("BEGIN EXCLUSIVE");
        } else if (cause == u"stuck"_s) {
            testsupport::ScriptedAnswer busy;
            busy.status = 503;
            s->web.SetAnswer("/123/sync", busy);
        }
        // The race goes on: a sync line, a run and a finish, again and again.
        const QLabel* note = where == u"web"_s ? ui.lblWebNote : ui.lblSetupHint;
        const QRegularExpression pattern(shown);
        QElapsedTimer clock;
        clock.start();
        int line = 0;
        bool told = false;
        while (!told && clock.elapsed() < kRuleMs) {
            ++line;
            s->pc.Send(QByteArray::fromStdString("SYNC;" + std::to_string(line) + "\nR;7;900\nF;7;45230\n"));
            told = QTest::qWaitFor(
                [&] { return note->isVisible() && pattern.match(note->text()).hasMatch(); }, 300);
        }
        QVERIFY2(told, qPrintable(u"%1 shows \"%2\""_s.arg(where, note->text())));
        QCOMPARE(Colour(note), kRed);
        QTRY_COMPARE_WITH_TIMEOUT(WarningsWith(*s->journal, journal), 1, 5000);
        // It stays one line while the trouble lasts.
        for (int i = 0; i < 3; ++i) {
            ++line;
            s->pc.Send(QByteArray::fromStdString("SYNC;" + std::to_string(line) + "\n"));
            QTest::qWait(200);
        }
        QCOMPARE(WarningsWith(*s->journal, journal), 1);
        if (cause == u"unreachable"_s) {
            // The caption of an exchange without an answer, as it has always read.
            QCOMPARE(ui.lblConWeb->text(), u"500 "_s);
            QCOMPARE(Colour(ui.lblConWeb), kRed);
        }
    }
};

ORVANA_TEST_CLASS(TroubleRuleTest)
#include "tst_troublerule.moc"
