// The lines of one chunk of the feed, sorted without a socket.
#include "station/chunkparser.h"
#include "testmain.h"

#include <QTest>
#include <optional>
#include <string>
#include <vector>

using namespace Qt::StringLiterals;

// Checks two steps of reading the feed: station::FeedLines joins reads that were cut anywhere into
// whole lines, and station::ParseChunk sorts a block of lines into all sync lines, the last run
// and the last finish. Each step has a _data slot that Qt Test runs first to fill a table, and a
// slot of the same name that it then runs once per row. The two steps are tested apart, and each
// row starts with fresh objects, so no state passes between rows.
Q_DECLARE_METATYPE(std::vector<std::string>)
Q_DECLARE_METATYPE(std::optional<std::string>)

class ChunkParserTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void sortsTheLinesOfAChunk_data() {
        using Lines = std::vector<std::string>;
        using Line = std::optional<std::string>;
        QTest::addColumn<QByteArray>("chunk");
        QTest::addColumn<Lines>("sync");
        QTest::addColumn<Line>("run");
        QTest::addColumn<Line>("finish");
        QTest::newRow("empty") << QByteArray() << Lines{} << Line{} << Line{};
        QTest::newRow("one sync line") << QByteArray("SYNC;5\n") << Lines{"SYNC;5"} << Line{} << Line{};
        // The mix of line ends matters: SYNC;2 loses its carriage return, and SYNC;3 counts
        // although nothing ends it, so an unfinished rest passed here is taken as a full line.
        QTest::newRow("every sync line in order")
            << QByteArray("SYNC;1\nR;7;100\nSYNC;2\r\nSYNC;3") << Lines{"SYNC;1", "SYNC;2", "SYNC;3"}
            << Line{"R;7;100"} << Line{};
        QTest::newRow("last run and last finish only")
            << QByteArray("R;8;100\nR;7;900\nF;8;x\nF;7;y\n") << Lines{} << Line{"R;7;900"} << Line{"F;7;y"};
        QTest::newRow("kinds found anywhere in the line")
            << QByteArray("xR;1\nabcF;2\n") << Lines{} << Line{"xR;1"} << Line{"abcF;2"};
        // The kinds do not exclude each other: this line holds both R; and F;, so it fills both
        // results.
        QTest::newRow("one line of both kinds")
            << QByteArray("R;7;F;8\n") << Lines{} << Line{"R;7;F;8"} << Line{"R;7;F;8"};
        QTest::newRow("sync only as the first field")
            << QByteArray("X;SYNC;1\nSYNC\n;SYNC;2\n") << Lines{"SYNC", ";SYNC;2"} << Line{} << Line{};
        QTest::newRow("blank lines dropped")
            << QByteArray("\n\r\n\nSYNC;1\n\n") << Lines{"SYNC;1"} << Line{} << Line{};
        QTest::newRow("lower case is no sync line") << QByteArray("sync;1\n") << Lines{} << Line{} << Line{};
    }
    void sortsTheLinesOfAChunk() {
        QFETCH(QByteArray, chunk);
        QFETCH(std::vector<std::string>, sync);
        QFETCH(std::optional<std::string>, run);
        QFETCH(std::optional<std::string>, finish);
        const station::ParsedChunk parsed =
            station::ParseChunk(std::string_view(chunk.constData(), static_cast<std::size_t>(chunk.size())));
        QCOMPARE(parsed.syncLines, sync);
        QCOMPARE(parsed.lastRun, run);
        QCOMPARE(parsed.lastFinish, finish);
    }

    // TCP is a byte stream: however the reads cut it, the lines are the same.
    void feedLinesPutReadsTogether_data() {
        QTest::addColumn<QByteArrayList>("reads");
        QTest::addColumn<QByteArray>("complete"); // what the reads finished, in order
        QTest::addColumn<QByteArray>("flushed");  // the unfinished rest, taken as complete
        QTest::addColumn<int>("dropped");
        QTest::addColumn<bool>("endsItsLines"); // a read ended with a line end
        QTest::newRow("whole lines") << QByteArrayList{"SYNC;1\nR;7;1\n"} << QByteArray("SYNC;1\nR;7;1\n")
                                     << QByteArray() << 0 << true;
        QTest::newRow("finish line cut in two")
            << QByteArrayList{"F;1", "3;1000\n"} << QByteArray("F;13;1000\n") << QByteArray() << 0 << true;
        QTest::newRow("sync cut in the word")
            << QByteArrayList{"SY", "NC;77\n"} << QByteArray("SYNC;77\n") << QByteArray() << 0 << true;
        // The carriage return already ends the line, so the newline in the next read adds no blank
        // one.
        QTest::newRow("byte by byte") << QByteArrayList{"S", "Y", "N", "C", ";", "5", "\r", "\n"}
                                      << QByteArray("SYNC;5\n") << QByteArray() << 0 << true;
        QTest::newRow("last line not ended")
            << QByteArrayList{"SYNC;1\nF;7"} << QByteArray("SYNC;1\n") << QByteArray("F;7\n") << 0 << false;
        QTest::newRow("the last line never ended, read after read")
            << QByteArrayList{"SYNC;1\nF;7", ";1\nR;7"} << QByteArray("SYNC;1\nF;7;1\n")
            << QByteArray("R;7\n") << 0 << false;
        // True although the last read stops inside a line, because an earlier read ended with a
        // line end. In the row "last line not ended" the only line end lies in the middle of a
        // read, which gives false.
        QTest::newRow("a cut line of a feed that ends its lines")
            << QByteArrayList{"SYNC;1\n", "F;7"} << QByteArray("SYNC;1\n") << QByteArray("F;7\n") << 0
            << true;
        // The zero bytes are added as single characters because text taken from a C string literal
        // stops at its first zero byte. Two in a row give no blank line.
        QTest::newRow("carriage returns and zero bytes end lines")
            << QByteArrayList{QByteArray("SYNC;1\r") + '\0' + "SYNC;2" + '\0' + '\0' + "R;7\n"}
            << QByteArray("SYNC;1\nSYNC;2\nR;7\n") << QByteArray() << 0 << true;
        QTest::newRow("too long in one read")
            << QByteArrayList{"SYNC;1\n" + QByteArray(40, 'x') + "\nSYNC;2\n"}
            << QByteArray("SYNC;1\nSYNC;2\n") << QByteArray() << 1 << true;
        // With the bound of 16 the second read brings the line to 20 bytes. The rest up to the
        // newline is thrown away, and the line counts as dropped once, not once per read.
        QTest::newRow("too long over many reads, discarded up to its end")
            << QByteArrayList{QByteArray(10, 'x'), QByteArray(10, 'x'), QByteArray(10, 'x'), "yy\nSYNC;3\n"}
            << QByteArray("SYNC;3\n") << QByteArray() << 1 << true;
        QTest::newRow("too long and never ended") << QByteArrayList{QByteArray(30, 'x'), QByteArray(30, 'x')}
                                                  << QByteArray() << QByteArray() << 1 << false;
        // 16 bytes still pass, as the line end is not counted against the bound.
        QTest::newRow("exactly the bound")
            << QByteArrayList{QByteArray(16, 'x'), "\n"} << QByteArray(16, 'x') + "\n"
            << QByteArray() << 0 << true;
    }
    void feedLinesPutReadsTogether() {
        QFETCH(QByteArrayList, reads);
        QFETCH(QByteArray, complete);
        QFETCH(QByteArray, flushed);
        QFETCH(int, dropped);
        QFETCH(bool, endsItsLines);
        station::FeedLines lines(16);
        std::string taken;
        for (const QByteArray& read : reads) {
            taken += lines.Take(std::string_view(read.constData(), static_cast<std::size_t>(read.size())));
        }
        QCOMPARE(QByteArray::fromStdString(taken), complete);
        QCOMPARE(lines.TakeDropped(), static_cast<std::size_t>(dropped));
        QCOMPARE(lines.EndsItsLines(), endsItsLines);
        // A line being discarded still counts as pending until its end comes, though Flush has
        // nothing to give for it: 60 bytes without an end give pending true and an empty flush.
        QCOMPARE(lines.HasPending(), !flushed.isEmpty() || (dropped > 0 && !reads.last().endsWith('\n')));
        QCOMPARE(QByteArray::fromStdString(lines.Flush()), flushed);
        QVERIFY(!lines.HasPending());
        // After the flush the next line starts afresh.
        QCOMPARE(lines.Take("SYNC;9\n"), std::string("SYNC;9\n"));
    }
};

ORVANA_TEST_CLASS(ChunkParserTest)
#include "tst_chunkparser.moc"
