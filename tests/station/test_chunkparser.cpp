// The lines of one chunk of the feed, sorted without a socket.
#include "station/chunkparser.h"

#include <QTest>

#include <optional>
#include <string>
#include <vector>

using namespace Qt::StringLiterals;

// Checks how station::ParseChunk sorts one block of text: sync lines are all kept in order, while
// of the run and finish lines just the last of each kind is kept, or none. Qt Test calls the _data
// slot first, then runs the slot of the same name once per row, each row pairing a chunk with the
// three expected results. No state is carried from one row to the next.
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
        QTest::newRow("every sync line in order")
            << QByteArray("SYNC;1\nR;7;100\nSYNC;2\r\nSYNC;3") << Lines{"SYNC;1", "SYNC;2", "SYNC;3"}
            << Line{"R;7;100"} << Line{};
        // Last means last by position in the chunk, whatever the second field says: R;7;900
        // replaces R;8;100, and F;7;y replaces F;8;x.
        QTest::newRow("last run and last finish only")
            << QByteArray("R;8;100\nR;7;900\nF;8;x\nF;7;y\n") << Lines{} << Line{"R;7;900"} << Line{"F;7;y"};
        QTest::newRow("kinds found anywhere in the line")
            << QByteArray("xR;1\nabcF;2\n") << Lines{} << Line{"xR;1"} << Line{"abcF;2"};
        QTest::newRow("one line of both kinds") << QByteArray("R;7;F;8\n") << Lines{} << Line{"R;7;F;8"}
                                                << Line{"R;7;F;8"};
        // A leading separator does not count as a field, so ;SYNC;2 is a sync line, and so is a
        // bare SYNC; X;SYNC;1 is none because X comes first.
        QTest::newRow("sync only as the first field")
            << QByteArray("X;SYNC;1\nSYNC\n;SYNC;2\n") << Lines{"SYNC", ";SYNC;2"} << Line{} << Line{};
        QTest::newRow("blank lines dropped") << QByteArray("\n\r\n\nSYNC;1\n\n") << Lines{"SYNC;1"} << Line{}
                                             << Line{};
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
};

QTEST_GUILESS_MAIN(ChunkParserTest)
#include "test_chunkparser.moc"
