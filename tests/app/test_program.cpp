// The station program itself, started as an operator starts it: its settings
// file beside it, no display (offscreen), and stopped by a signal.
#include "http_server.h"
#include "testpaths.h"

#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <filesystem>

using namespace Qt::StringLiterals;
namespace fs = std::filesystem;

class ProgramTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The program is copied into a folder of its own so that the settings file written there lies
    // beside it, and the test plays the timing PC it connects to.
    void terminationSignalEndsTheLinkInOrder() {
        QTemporaryDir dir;
        const fs::path folder = dir.path().toStdString();
        fs::copy_file(testsupport::BinaryDir() / "bin" / "orvana_ruru", folder / "orvana_ruru");
        fs::create_directories(folder / "chronyx");
        testsupport::RecordingServer web;
        QTcpServer timingPc;
        // Port 0 lets the system pick a free port; the program learns it from options.json below.
        QVERIFY(timingPc.listen(QHostAddress::LocalHost, 0));
        QFile ini(dir.filePath(u"orvana_ruru.ini"_s));
        QVERIFY(ini.open(QIODevice::WriteOnly));
        ini.write("[Chronyx]\nDir=" + QByteArray::fromStdString((folder / "chronyx").string()) +
                  "\nIP=127.0.0.1\n[WEB]\nURL=" + QByteArray::fromStdString(web.BaseUrl()) + "/\n");
        ini.close();
        QFile options(dir.filePath(u"options.json"_s));
        QVERIFY(options.open(QIODevice::WriteOnly));
        options.write("{\"feedPort\": " + QByteArray::number(timingPc.serverPort()) + "}");
        options.close();

        QProcess station;
        station.setWorkingDirectory(dir.path());
        station.start(dir.filePath(u"orvana_ruru"_s), {u"--engine-options"_s, options.fileName()});
        QVERIFY(station.waitForStarted(5000));
        QTRY_VERIFY_WITH_TIMEOUT(timingPc.hasPendingConnections(), 20000);
        QTcpSocket* link = timingPc.nextPendingConnection();
        // Watched from before the signal, so a quick disconnect is not missed.
        QSignalSpy ended(link, &QTcpSocket::disconnected);

        station.terminate(); // SIGTERM
        QVERIFY(station.waitForFinished(10000));
        // A process that SIGTERM kills outright counts as CrashExit, so NormalExit with code 0
        // shows that the program handled the signal and ran to its end.
        QCOMPARE(station.exitStatus(), QProcess::NormalExit);
        QCOMPARE(station.exitCode(), 0);
        // The socket reports the closed link only when this test's event loop runs, which can be
        // after the program has gone.
        QTRY_COMPARE_WITH_TIMEOUT(ended.count(), 1, 5000);
    }
};

QTEST_MAIN(ProgramTest)
#include "test_program.moc"
