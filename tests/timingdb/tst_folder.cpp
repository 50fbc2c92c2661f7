// What keeps a timing folder from being read, as the operator is told it:
// the folder, a file missing, a file locked by the timing software, a file
// that is no database.

#include "testmain.h"
#include "testpaths.h"
#include "timing_fixture.h"
#include "timingdb/folder.h"

#include <QTemporaryDir>
#include <QTest>
#include <SQLiteCpp/Database.h>
#include <filesystem>
#include <string>

using namespace Qt::StringLiterals;
using testsupport::TimingFiles;
using timingdb::FolderProblem;
using File = TimingFiles::File;

// Lets the enum travel through the QVariant-based test table, both in addColumn and in QFETCH.
Q_DECLARE_METATYPE(FolderProblem)

class FolderTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The damage texts are keys that check() compares literally. A text without a branch there
    // leaves the files intact, so a misspelt key would test an undamaged folder.
    void check_data() {
        QTest::addColumn<QString>("damage");
        QTest::addColumn<QString>("event"); // as the station knows it
        QTest::addColumn<FolderProblem>("problem");
        QTest::addColumn<QString>("file");
        QTest::newRow("every file there") << QString() << u"7"_s << FolderProblem::None << QString();
        // The event file is removed here as well, but with event 0 its absence is no problem; the
        // same damage with event 7 gives NoEvent.
        QTest::newRow("event not known yet") << u"no event"_s << u"0"_s << FolderProblem::None << QString();
        QTest::newRow("no such folder") << u"no folder"_s << u"7"_s << FolderProblem::NoFolder << QString();
        QTest::newRow("Online.scdb missing")
            << u"no online"_s << u"7"_s << FolderProblem::NoOnline << u"Online.scdb"_s;
        QTest::newRow("event database missing")
            << u"no event"_s << u"7"_s << FolderProblem::NoEvent << u"Event007.scdb"_s;
        QTest::newRow("companion missing")
            << u"no companion"_s << u"7"_s << FolderProblem::NoCompanion << u"Event007Ex.scdb"_s;
        // The files are intact but belong to event 7. The name reported comes from the number
        // asked for, padded to three digits: 8 gives Event008.scdb.
        QTest::newRow("another event than the files")
            << QString() << u"8"_s << FolderProblem::NoEvent << u"Event008.scdb"_s;
        QTest::newRow("Online.scdb is no database")
            << u"garbage online"_s << u"7"_s << FolderProblem::Unreadable << u"Online.scdb"_s;
        QTest::newRow("companion is no database")
            << u"garbage companion"_s << u"7"_s << FolderProblem::Unreadable << u"Event007Ex.scdb"_s;
        QTest::newRow("event database locked")
            << u"lock event"_s << u"7"_s << FolderProblem::Locked << u"Event007.scdb"_s;
        QTest::newRow("Online.scdb locked")
            << u"lock online"_s << u"7"_s << FolderProblem::Locked << u"Online.scdb"_s;
    }
    void check() {
        QFETCH(QString, damage);
        QFETCH(QString, event);
        QFETCH(FolderProblem, problem);
        QFETCH(QString, file);
        // Declared before the writer, so it is destroyed after it: the database is closed before
        // the folder is deleted, which matters on Windows, where an open file can block deletion.
        QTemporaryDir dir;
        const auto folder = testsupport::PathOf(dir) / "chronyx";
        const TimingFiles files = TimingFiles::Write(folder, testsupport::SmallRace());
        // Owned outside the lambda so that the connection, and with it the lock, lasts until
        // CheckFolder has run. A connection local to the lambda would close on return and roll its
        // transaction back.
        std::unique_ptr<SQLite::Database> writer;
        const auto lock = [&writer](const std::filesystem::path& path) {
            writer = std::make_unique<SQLite::Database>(path.string(), SQLite::OPEN_READWRITE);
            // In rollback-journal mode this shuts out readers on other connections; in WAL mode
            // they would carry on, so the locked rows need files that are not in WAL mode.
            writer->exec("BEGIN EXCLUSIVE");
        };
        if (damage == u"no online"_s) {
            std::filesystem::remove(files.Path(File::Online));
        } else if (damage == u"no event"_s) {
            std::filesystem::remove(files.Path(File::Event));
        } else if (damage == u"no companion"_s) {
            std::filesystem::remove(files.Path(File::Companion));
        } else if (damage == u"garbage online"_s) {
            // The file still exists, so it does not count as missing, but 4096 letters carry no
            // SQLite header and reading it as a database fails.
            testsupport::WriteBytes(files.Path(File::Online), std::string(4096, 'x'));
        } else if (damage == u"garbage companion"_s) {
            testsupport::WriteBytes(files.Path(File::Companion), std::string(4096, 'x'));
        } else if (damage == u"lock event"_s) {
            lock(files.Path(File::Event));
        } else if (damage == u"lock online"_s) {
            lock(files.Path(File::Online));
        }
        // The race is still written to its own folder; only the path handed to the check points to
        // a place that was never created.
        const std::string where = damage == u"no folder"_s ? testsupport::PathUtf8(folder / "elsewhere")
                                                           : testsupport::PathUtf8(folder);
        const timingdb::FolderCheck check = timingdb::CheckFolder(where, event.toStdString());
        QCOMPARE(check.problem, problem);
        QCOMPARE(QString::fromStdString(check.file), file);
        // Detail text is required for Locked and Unreadable and must be empty otherwise: a missing
        // companion gives the name Event007Ex.scdb and no detail.
        QCOMPARE(check.detail.empty(),
                 problem != FolderProblem::Locked && problem != FolderProblem::Unreadable);
    }
};

ORVANA_TEST_CLASS(FolderTest)
#include "tst_folder.moc"
