// The journal: lines from the station's categories in the log files and in
// memory, stamped to the millisecond, rotated, filtered by level, repeats
// counted, the password kept out, and log files that fail without stopping
// anything.
#include "station/journal.h"
#include "station/logcategories.h"
#include "testmain.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <filesystem>
#include <memory>

using namespace Qt::StringLiterals;
using station::Journal;
using station::JournalOptions;
using station::LogLevel;

namespace {

// The file's text with its line ends as "\n": on Windows the journal ends
// its lines with CR LF, as the platform's text files do.
QString FileText(const std::filesystem::path& file) {
    QFile f(QString::fromStdString(file.string()));
    QString text = f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
#ifdef Q_OS_WIN
    text.replace(u"\r\n"_s, u"\n"_s);
#endif
    return text;
}

int Count(const QList<station::JournalEntry>& entries, const QString& part) {
    int n = 0;
    for (const auto& e : entries) {
        n += e.text.contains(part) ? 1 : 0;
    }
    return n;
}

} // namespace

class JournalTest : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;

    std::unique_ptr<Journal> Make(const std::filesystem::path& folder, JournalOptions options = {}) {
        options.folder = folder;
        options.echo = false;
        options.retryFilesMs = 200;
        auto journal = std::make_unique<Journal>(options);
        journal->Install();
        return journal;
    }
    std::filesystem::path Folder(const char* name) const {
        return std::filesystem::path(dir_.path().toStdString()) / name;
    }

private Q_SLOTS:
    void linesReachTheFileStampedToTheMillisecond() {
        auto journal = Make(Folder("plain"));
        qCInfo(lcLink) << "connected to the timing PC";
        qCWarning(lcPublish) << "publishing failed";
        journal->Deliver();
        const QString text = FileText(journal->CurrentFile());
        static const QRegularExpression line(
            u"^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3} INFO    orvana\\.link: connected to the timing PC$"_s,
            QRegularExpression::MultilineOption);
        QVERIFY2(line.match(text).hasMatch(), qPrintable(text));
        QVERIFY(text.contains(u" WARNING orvana.publish: publishing failed"_s));
        QCOMPARE(Count(journal->Latest(), u"connected to the timing PC"_s), 1);
        QVERIFY(journal->FilesWritten());
    }

    void filesRotateAndStayFew() {
        JournalOptions options;
        options.fileBytes = 4000;
        options.files = 2;
        auto journal = Make(Folder("rotating"), options);
        for (int i = 0; i < 400; ++i) {
            qCInfo(lcRace) << "line" << i << "of a long race with enough words to fill the files";
        }
        journal->Deliver();
        namespace fs = std::filesystem;
        QVERIFY(fs::exists(Folder("rotating") / "orvana_ruru.log"));
        QVERIFY(fs::exists(Folder("rotating") / "orvana_ruru.1.log"));
        QVERIFY(fs::exists(Folder("rotating") / "orvana_ruru.2.log"));
        QVERIFY(!fs::exists(Folder("rotating") / "orvana_ruru.3.log"));
        for (const auto& entry : fs::directory_iterator(Folder("rotating"))) {
            QVERIFY(entry.file_size() <= options.fileBytes);
        }
        QVERIFY(FileText(Folder("rotating") / "orvana_ruru.log").contains(u"line 399 "_s));
    }

    void levelDecidesWhatIsKept_data() {
        QTest::addColumn<QString>("level");
        QTest::addColumn<bool>("debug");
        QTest::addColumn<bool>("info");
        QTest::addColumn<bool>("warning");
        QTest::newRow("debug") << u"debug"_s << true << true << true;
        QTest::newRow("Info") << u"Info"_s << false << true << true;
        QTest::newRow("WARNING") << u"WARNING"_s << false << false << true;
        QTest::newRow("error") << u"error"_s << false << false << false;
    }
    void levelDecidesWhatIsKept() {
        QFETCH(QString, level);
        QFETCH(bool, debug);
        QFETCH(bool, info);
        QFETCH(bool, warning);
        auto journal = Make(Folder("levels") / QTest::currentDataTag());
        const auto parsed = station::ParseLogLevel(level.toStdString());
        QVERIFY(parsed.has_value());
        journal->SetLevel(*parsed);
        qCDebug(lcLink) << "detail line";
        qCInfo(lcLink) << "info line";
        qCWarning(lcLink) << "warning line";
        qCCritical(lcLink) << "error line";
        journal->Deliver();
        journal->SetLevel(LogLevel::Info);
        const auto kept = journal->Latest();
        QCOMPARE(Count(kept, u"detail line"_s), debug ? 1 : 0);
        QCOMPARE(Count(kept, u"info line"_s), info ? 1 : 0);
        QCOMPARE(Count(kept, u"warning line"_s), warning ? 1 : 0);
        QCOMPARE(Count(kept, u"error line"_s), 1);
        QCOMPARE(FileText(journal->CurrentFile()).contains(u"detail line"_s), debug);
    }

    void unknownLevelWordIsNoLevel() {
        QVERIFY(!station::ParseLogLevel("loud").has_value());
        QVERIFY(!station::ParseLogLevel("").has_value());
    }

    // Thousands of the same problem a second stay a line and a count.
    void repeatedLinesAreCounted() {
        JournalOptions options;
        options.repeatReportMs = 200;
        auto journal = Make(Folder("repeats"), options);
        for (int i = 0; i < 5000; ++i) {
            qCWarning(lcLink) << "link to the timing PC failed: Connection refused";
        }
        qCInfo(lcLink) << "connected to the timing PC";
        for (int i = 0; i < 300; ++i) {
            qCWarning(lcLink) << "the timing PC ended the link";
        }
        // The count goes beside its line, in memory and for the window, as
        // the run goes on; the file, which cannot change a line, notes it after.
        const auto countOf = [&journal](const QString& part) {
            for (const auto& e : journal->Latest()) {
                if (e.text.contains(part)) {
                    return e.count;
                }
            }
            return 0;
        };
        QTRY_COMPARE_WITH_TIMEOUT(countOf(u"ended the link"_s), 300, 5000);
        const auto kept = journal->Latest();
        QCOMPARE(Count(kept, u"Connection refused"_s), 1);
        QCOMPARE(countOf(u"Connection refused"_s), 5000);
        QCOMPARE(Count(kept, u"ended the link"_s), 1);
        QCOMPARE(Count(kept, u"more times"_s), 0);
        QCOMPARE(kept.size(), 3);
        journal->Deliver();
        const QString file = FileText(journal->CurrentFile());
        QCOMPARE(file.count(u"Connection refused"_s), 1);
        QVERIFY2(file.contains(u"(the line above came 4999 more times in "_s), qPrintable(file));
        QVERIFY(file.contains(u"(the line above came 299 more times in "_s));
    }

    // A line is kept as it was logged: nothing in it is replaced, so a folder
    // whose name holds a word that is also someone's password stays whole.
    // (The password itself never reaches a line: see the station's tests.)
    void linesAreKeptAsWritten() {
        auto journal = Make(Folder("whole"));
        qCInfo(lcSettings).noquote() << u"settings read from /home/race/demo/chronyx/orvana_ruru.ini"_s;
        journal->Deliver();
        QVERIFY(FileText(journal->CurrentFile()).contains(u"/home/race/demo/chronyx/orvana_ruru.ini"_s));
        QCOMPARE(Count(journal->Latest(), u"/demo/chronyx/"_s), 1);
    }

    // An operator's line: the words in the window's language and the English
    // detail, kept apart in memory and one after the other in the file.
    void operatorLineKeepsBothTexts() {
        auto journal = Make(Folder("operator"));
        qCWarning(lcPublish).noquote() << station::OperatorLine(
            u"Server Orvana nedostupný (spojení odmítnuto)"_s,
            u"publishing \"sync\" failed: Failed to connect to 127.0.0.1 port 9 after 0 ms: Couldn't connect to server"_s);
        journal->Deliver();
        const auto kept = journal->Latest();
        QCOMPARE(kept.size(), 1);
        QCOMPARE(kept[0].shown, u"Server Orvana nedostupný (spojení odmítnuto)"_s);
        QVERIFY(kept[0].text.startsWith(u"publishing \"sync\" failed: Failed to connect"_s));
        QVERIFY(FileText(journal->CurrentFile())
                    .contains(
                        u"WARNING orvana.publish: Server Orvana nedostupný (spojení odmítnuto) – publishing "
                        u"\"sync\" failed: Failed to connect to 127.0.0.1 port 9 after 0 ms: Couldn't "
                        u"connect to server\n"_s));
    }

    // A folder that cannot be made (a file stands in its way): said once, the
    // lines stay in memory and the station goes on.
    void unwritableFolderIsSaidOnce() {
        QFile blocker(dir_.filePath(u"blocker"_s));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        auto journal = Make(Folder("blocker") / "logs");
        for (int i = 0; i < 5; ++i) {
            qCInfo(lcRace) << "line" << i;
            QTest::qWait(60);
        }
        journal->Deliver();
        QVERIFY(!journal->FilesWritten());
        const auto kept = journal->Latest();
        QCOMPARE(Count(kept, u"log files cannot be written"_s), 1);
        QCOMPARE(Count(kept, u"line 4"_s), 1);
    }

#ifdef Q_OS_LINUX
    // A full disk: every write of the log file fails with "no space left".
    void fullDiskIsSaidOnce() {
        std::filesystem::create_directories(Folder("full"));
        std::filesystem::create_symlink("/dev/full", Folder("full") / "orvana_ruru.log");
        auto journal = Make(Folder("full"));
        for (int i = 0; i < 10; ++i) {
            qCWarning(lcRace) << "problem" << i;
            QTest::qWait(50);
        }
        journal->Deliver();
        const auto kept = journal->Latest();
        QCOMPARE(Count(kept, u"log files cannot be written"_s), 1);
        QCOMPARE(Count(kept, u"problem 9"_s), 1);
        QCOMPARE(Count(kept, u"written again"_s), 0);
    }
#endif

    void deletedLogFileIsMadeAgain() {
#ifdef Q_OS_WIN
        QSKIP("Windows does not let the journal's open file be deleted");
#endif
        auto journal = Make(Folder("deleted"));
        qCInfo(lcRace) << "before";
        journal->Deliver();
        QVERIFY(std::filesystem::remove(journal->CurrentFile()));
        qCInfo(lcRace) << "after";
        journal->Deliver();
        const QString text = FileText(journal->CurrentFile());
        QVERIFY2(text.contains(u"a new one was started"_s), qPrintable(text));
        QVERIFY(text.contains(u"after"_s));
    }
};

ORVANA_TEST_CLASS(JournalTest)
#include "tst_journal.moc"
