// The journal window over a real journal: the newest line at the bottom and
// followed until the operator scrolls away, the filter, copying, the log
// folder, and a flood of lines that leaves the window light.
#include "app/formjournal.h"
#include "station/journal.h"
#include "station/journalmodel.h"
#include "station/logcategories.h"
#include "testmain.h"
#include "testpaths.h"

#include <QCheckBox>
#include <QClipboard>
#include <QGuiApplication>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>
#include <memory>

using namespace Qt::StringLiterals;

// Each test opens its own journal and window through Open(), logs through the real Qt categories
// and reads the result from the view's model, so the whole way from a log call to a row is
// covered.
class JournalWindowTest : public QObject {
    Q_OBJECT

    struct Fixture {
        // Members are destroyed from the last to the first: the window goes before the journal it
        // refers to, and the journal before the folder it logs into.
        QTemporaryDir dir;
        std::unique_ptr<station::Journal> journal;
        std::unique_ptr<TFormJournal> window;
        QStringList opened;
        // Lines the platform logged while the window opened.
        int before = 0;
        // Rows the test itself caused. This holds only while no filter is set and no old row has
        // been dropped; the tests that filter or flood read the model's rowCount() instead.
        int Rows() const { return window->View().model()->rowCount() - before; }
    };

    static std::unique_ptr<Fixture> Open() {
        auto f = std::make_unique<Fixture>();
        station::JournalOptions options;
        options.folder = testsupport::PathOf(f->dir) / "logs";
        options.echo = false;
        f->journal = std::make_unique<station::Journal>(options);
        f->journal->Install();
        f->window = std::make_unique<TFormJournal>(*f->journal);
        // The raw pointer stays good when the fixture is returned, because moving the unique_ptr
        // does not move the Fixture on the heap.
        f->window->SetFolderOpener([raw = f.get()](const QString& folder) { raw->opened << folder; });
        f->window->show();
        [&] { QVERIFY(QTest::qWaitForWindowExposed(f->window.get())); }();
        // Lines still waiting are brought in before the count is taken; otherwise they would turn
        // up later as rows of the test.
        f->journal->Deliver();
        f->before = f->window->View().model()->rowCount();
        return f;
    }

    static void Lines(station::Journal& journal, int from, int to, const char* what = "feed line") {
        for (int i = from; i < to; ++i) {
            qCInfo(lcRace) << what << i;
        }
        // Delivered by hand, so that a test can look at the rows without depending on the
        // journal's own timing.
        journal.Deliver();
    }

    // True when even a part of the last row lies inside the viewport. An empty model gives an
    // invalid index with an empty rectangle, and so false.
    static bool LastRowInSight(TFormJournal& w) {
        QTreeView& view = w.View();
        const QModelIndex last = view.model()->index(view.model()->rowCount() - 1, 0);
        return view.viewport()->rect().intersects(view.visualRect(last));
    }

private Q_SLOTS:
    void newestFollowedUntilTheOperatorScrolls() {
        auto f = Open();
        Lines(*f->journal, 0, 300);
        QTRY_COMPARE_WITH_TIMEOUT(f->Rows(), 300, 2000);
        QTRY_VERIFY_WITH_TIMEOUT(LastRowInSight(*f->window), 2000);
        // Scrolled up: new lines do not pull the view down.
        QScrollBar* bar = f->window->View().verticalScrollBar();
        // Moving the bar stands for the operator's scrolling; 0 is the very top.
        bar->setValue(0);
        Lines(*f->journal, 300, 350);
        QCOMPARE(f->Rows(), 350);
        QCOMPARE(bar->value(), 0);
        QVERIFY(!LastRowInSight(*f->window));
        // Back at the bottom, it follows again.
        bar->setValue(bar->maximum());
        // With the bar at its maximum before these lines come, the view has to move on by itself
        // to keep the new last row in sight.
        Lines(*f->journal, 350, 360);
        QTRY_VERIFY_WITH_TIMEOUT(LastRowInSight(*f->window), 2000);
    }

    void filterCopyAndFolder() {
        auto f = Open();
        Lines(*f->journal, 0, 20);
        qCWarning(lcLink) << "watchdog: no data from the timing PC for 9000 ms; reconnecting";
        f->journal->Deliver();
        QTest::keyClicks(&f->window->Filter(), u"WATCHDOG"_s);
        // Typed in capitals while the line has small letters, so the filter must ignore case. The
        // raw row count is used because the filter also hides the lines from the opening.
        QCOMPARE(f->window->View().model()->rowCount(), 1);
        f->window->Filter().clear();
        QCOMPARE(f->Rows(), 21);

        // Two chosen lines go to the clipboard with their time, level and area.
        QTreeView& view = f->window->View();
        view.selectionModel()->select(view.model()->index(f->before + 3, 0),
                                      QItemSelectionModel::Select | QItemSelectionModel::Rows);
        view.selectionModel()->select(view.model()->index(f->before + 20, 0),
                                      QItemSelectionModel::Select | QItemSelectionModel::Rows);
        QTest::mouseClick(&f->window->CopyButton(), Qt::LeftButton);
        // Empty parts are skipped, so a line break at the end of the copied text does not count as
        // a third line.
        const QStringList copied = QGuiApplication::clipboard()->text().split(u'\n', Qt::SkipEmptyParts);
        QCOMPARE(copied.size(), 2);
        QVERIFY2(copied[0].contains(u" info race: feed line 3"_s), qPrintable(copied[0]));
        QVERIFY(copied[1].contains(u" warning link: watchdog"_s));
        QVERIFY(copied[0].contains(
            QRegularExpression(u"^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3} "_s)));

        QTest::mouseClick(&f->window->FolderButton(), Qt::LeftButton);
        // Comparing the whole list also shows that one click opened the folder exactly once.
        QCOMPARE(f->opened, QStringList{QString::fromStdString(f->journal->Folder().string())});
    }

    // "Jen problémy" leaves the warnings and errors; a line that came again
    // and again is one row with its count; a long line is shown whole, on
    // as many rows of text as it needs.
    void problemsCountsAndWholeLines() {
        auto f = Open();
        // Narrow enough that the long outage line cannot fit on one row of text.
        f->window->resize(520, 420);
        Lines(*f->journal, 0, 5);
        const QString detail = u"publishing \"sync\" failed: Failed to connect to 127.0.0.1 port 9 after 0 "
                               u"ms: Could not connect "
                               u"to server; documents wait for the next try"_s;
        // Without noquote() the stream would wrap the text in quotes and escape the ones inside
        // it, and the exact comparison below would fail.
        qCWarning(lcPublish).noquote()
            << station::OperatorLine(u"Server Orvana nedostupný (spojení odmítnuto)"_s, detail);
        for (int i = 0; i < 4; ++i) {
            qCCritical(lcRace) << "the timing databases cannot be read";
        }
        Lines(*f->journal, 5, 8);
        // 5 feed lines, 1 outage, 1 row for the four equal errors and 3 more feed lines make 10.
        QTRY_COMPARE_WITH_TIMEOUT(f->Rows(), 10, 2000);

        QTreeView& view = f->window->View();
        // Searches what the view shows at the moment, so a filtered line gives -1 just like one
        // that was never logged.
        const auto rowOf = [&view](const QString& part) {
            for (int row = 0; row < view.model()->rowCount(); ++row) {
                if (view.model()
                        ->index(row, station::JournalModel::TextColumn)
                        .data()
                        .toString()
                        .contains(part)) {
                    return row;
                }
            }
            return -1;
        };
        // A row of -1 would give an invalid index with empty text, so a missing line fails at the
        // comparison and not here.
        const QModelIndex error =
            view.model()->index(rowOf(u"cannot be read"_s), station::JournalModel::TextColumn);
        QCOMPARE(error.data().toString(), u"the timing databases cannot be read  (×4)"_s);
        const QModelIndex outage =
            view.model()->index(rowOf(u"nedostupný"_s), station::JournalModel::TextColumn);
        QCOMPARE(outage.data().toString(), u"Server Orvana nedostupný (spojení odmítnuto) – "_s + detail);
        view.scrollTo(outage);
        // Retried because the row gets its full height only once the view has laid it out; two
        // text heights prove that it wraps.
        QTRY_VERIFY_WITH_TIMEOUT(view.visualRect(outage).height() >= 2 * view.fontMetrics().height(), 2000);

        QTest::mouseClick(&f->window->ProblemsOnly(), Qt::LeftButton);
        QVERIFY(f->window->ProblemsOnly().isChecked());
        QVERIFY(rowOf(u"nedostupný"_s) >= 0);
        QVERIFY(rowOf(u"cannot be read"_s) >= 0);
        QCOMPARE(rowOf(u"feed line"_s), -1);
        for (int row = 0; row < view.model()->rowCount(); ++row) {
            // Comparing as numbers relies on LogLevel being ordered by severity, with the levels
            // milder than Warning below it.
            QVERIFY(view.model()->index(row, 0).data(station::JournalModel::kLevelRole).toInt() >=
                    static_cast<int>(station::LogLevel::Warning));
        }
        // With the text filter as well.
        QTest::keyClicks(&f->window->Filter(), u"databases"_s);
        // Both filters must hold together: "databases" occurs only in the repeated error, and the
        // outage, though a problem too, goes.
        QCOMPARE(view.model()->rowCount(), 1);
        f->window->Filter().clear();
        QTest::mouseClick(&f->window->ProblemsOnly(), Qt::LeftButton);
        // The second click releases the button, and the hidden rows come back; filtering removed
        // nothing from the journal.
        QCOMPARE(f->Rows(), 10);
    }

    // Lines at race speed and far beyond: the window keeps the latest few
    // thousand and shows the newest.
    void floodKeepsTheWindowLight() {
        auto f = Open();
        // The running number makes each line different, so none is folded into a counted row and
        // all 20000 press on the limit.
        Lines(*f->journal, 0, 20000, "distinct line");
        // The limit counts every row, the ones from the opening included; these are the oldest and
        // have been pushed out by now.
        QTRY_COMPARE_WITH_TIMEOUT(f->window->View().model()->rowCount(), 5000, 5000);
        const auto& model = f->window->Model();
        QCOMPARE(model.Entry(model.rowCount() - 1).text, u"distinct line 19999"_s);
        // The last 5000 of the numbers 0 to 19999 begin at 15000, so the oldest lines were dropped
        // and no gap was left.
        QCOMPARE(model.Entry(0).text, u"distinct line 15000"_s);
        // Following must survive rows being removed at the top while new ones are added below.
        QTRY_VERIFY_WITH_TIMEOUT(LastRowInSight(*f->window), 2000);
    }
};

ORVANA_TEST_CLASS(JournalWindowTest)
#include "tst_journalwindow.moc"
