// The station program itself, started as an operator starts it: its settings
// file beside it, no display (offscreen), and stopped by a signal.
#include "http_server.h"
#include "testmain.h"
#include "testpaths.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <filesystem>

using namespace Qt::StringLiterals;
namespace fs = std::filesystem;

namespace {

// A station program in a folder of its own, with its settings file beside it.
class Program {
public:
    Program(const std::string& webBaseUrl, quint16 feedPort, const QByteArray& extraOptions = {},
            const QByteArray& extraIni = {}) {
        const fs::path folder = dir_.path().toStdString();
        fs::copy_file(testsupport::BinaryDir() / "bin" / "orvana_ruru", folder / "orvana_ruru");
        fs::create_directories(folder / "chronyx");
        QFile ini(dir_.filePath(u"orvana_ruru.ini"_s));
        QVERIFY(ini.open(QIODevice::WriteOnly));
        // The password "heslo" as an older version stored it (plain hexadecimal).
        ini.write("[ID]\nUser=123\n[Code]\nValue=6865736c6f\n[Chronyx]\nDir=" +
                  QByteArray::fromStdString((folder / "chronyx").string()) +
                  "\nIP=127.0.0.1\n[WEB]\nURL=" + QByteArray::fromStdString(webBaseUrl) + "/\n" + extraIni);
        ini.close();
        QFile options(dir_.filePath(u"options.json"_s));
        QVERIFY(options.open(QIODevice::WriteOnly));
        options.write("{\"feedPort\": " + QByteArray::number(feedPort) + ", \"outboxFile\": \"" +
                      QFile::encodeName(dir_.filePath(u"outbox.json"_s)) + "\"" + extraOptions + "}");
        options.close();
        process.setWorkingDirectory(dir_.path());
        // The per-user data folder, where the journal writes its files.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(u"XDG_DATA_HOME"_s, dir_.filePath(u"data"_s));
        process.setProcessEnvironment(environment);
        process.start(dir_.filePath(u"orvana_ruru"_s), {u"--engine-options"_s, options.fileName()});
    }

    QProcess process;
    QString LogFile() const { return dir_.filePath(u"data/Orvana Ruru/logs/orvana_ruru.log"_s); }

private:
    QTemporaryDir dir_;
};

} // namespace

class ProgramTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void terminationSignalEndsTheLinkInOrder() {
#ifdef Q_OS_WIN
        QSKIP("SIGTERM is POSIX; on Windows the station ends by closing its window");
#endif
        testsupport::RecordingServer web;
        QTcpServer timingPc;
        QVERIFY(timingPc.listen(QHostAddress::LocalHost, 0));
        Program station(web.BaseUrl(), timingPc.serverPort());
        QVERIFY(station.process.waitForStarted(5000));
        QTRY_VERIFY_WITH_TIMEOUT(timingPc.hasPendingConnections(), 20000);
        QTcpSocket* link = timingPc.nextPendingConnection();
        QSignalSpy ended(link, &QTcpSocket::disconnected);

        station.process.terminate(); // SIGTERM
        QVERIFY(station.process.waitForFinished(10000));
        QCOMPARE(station.process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(station.process.exitCode(), 0);
        QTRY_COMPARE_WITH_TIMEOUT(ended.count(), 1, 5000);
    }

    // A web server that takes a post and keeps silent must not hold the
    // close up: the exchange in flight is aborted, and the program ends
    // within the link's own bound.
    void terminationAbortsAPublicationInFlight() {
#ifdef Q_OS_WIN
        QSKIP("SIGTERM is POSIX; on Windows the station ends by closing its window");
#endif
        testsupport::RecordingServer web;
        testsupport::ScriptedAnswer silent;
        silent.neverAnswer = true;
        web.SetAnswer("/123/sync", silent);
        QTcpServer timingPc;
        QVERIFY(timingPc.listen(QHostAddress::LocalHost, 0));
        // The station would wait a minute for each answer.
        Program station(web.BaseUrl(), timingPc.serverPort(), ", \"answerTimeoutMs\": 60000");
        QVERIFY(station.process.waitForStarted(5000));
        QTRY_VERIFY_WITH_TIMEOUT(timingPc.hasPendingConnections(), 20000);
        QTcpSocket* link = timingPc.nextPendingConnection();
        link->write("SYNC;1\n");
        const auto syncArrived = [&web] {
            for (const auto& r : web.Requests()) {
                if (r.target == "/123/sync") {
                    return true;
                }
            }
            return false;
        };
        QTRY_VERIFY_WITH_TIMEOUT(syncArrived(), 20000);

        station.process.terminate(); // SIGTERM
        // The close waits at most 3 s for the timing PC; a bit more for the sanitizers.
        QVERIFY(station.process.waitForFinished(8000));
        QCOMPARE(station.process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(station.process.exitCode(), 0);
    }

    // The journal's files in the per-user data folder; settings the program
    // does not understand are said there and the defaults used.
    void journalFileSaysWhatHappened() {
#ifdef Q_OS_WIN
        QSKIP("stopped by SIGTERM, which is POSIX; on Windows the journal is checked by "
              "scripts/windows-check.sh");
#endif
        testsupport::RecordingServer web;
        QTcpServer timingPc;
        QVERIFY(timingPc.listen(QHostAddress::LocalHost, 0));
        Program station(web.BaseUrl(), timingPc.serverPort(), {},
                        "[Settings]\nLanguage=xx\n[Log]\nLevel=loud\n");
        QVERIFY(station.process.waitForStarted(5000));
        QTRY_VERIFY_WITH_TIMEOUT(timingPc.hasPendingConnections(), 20000);
        station.process.terminate();
        QVERIFY(station.process.waitForFinished(10000));
        QFile log(station.LogFile());
        QVERIFY2(log.open(QIODevice::ReadOnly), qPrintable(station.LogFile()));
        const QString text = QString::fromUtf8(log.readAll());
        QVERIFY2(text.contains(u"unknown log level \"loud\" in [Log] Level"_s), qPrintable(text));
        QVERIFY(text.contains(u"unknown language \"xx\" in [Settings] Language"_s));
        // Each line: the area, the operator's words, then the English detail.
        QVERIFY(text.contains(QRegularExpression(u"INFO    orvana\\.link: .*connected to the timing PC"_s)));
        QVERIFY(text.contains(QRegularExpression(u"orvana\\.settings: .* – settings read from"_s)));
        QVERIFY(text.contains(u"orvana.app: the station ends"_s));
        // The password of the settings file is nowhere.
        QVERIFY(!text.contains(u"heslo"_s));
    }
};

ORVANA_TEST_CLASS(ProgramTest)
#include "tst_program.moc"
