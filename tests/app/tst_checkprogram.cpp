// `orvana_ruru --check` as a real process: the report on the standard output
// in the window's language, the exit code, nothing published unless asked,
// and a running station of the same install left undisturbed.
#include "app_helpers.h"
#include "http_server.h"
#include "test_certs.h"
#include "testmain.h"
#include "testpaths.h"
#include "timing_fixture.h"
#include "timing_pc.h"
#include "update/version.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <filesystem>
#include <memory>

using namespace Qt::StringLiterals;
namespace fs = std::filesystem;

namespace {

constexpr int kBoundMs = 30000; // the program under the sanitizers starts slowly

testsupport::ScriptedAnswer Answer(int status, std::string body = {}) {
    testsupport::ScriptedAnswer answer;
    answer.status = status;
    answer.body = std::move(body);
    return answer;
}

// An install ready for the race: its settings file (no web address: the
// built-in one, which the engine options point at the test's HTTPS service),
// its timing folder with a small race, the timing PC listening, the service
// answering the version check with the station's own version.
struct Install : testsupport::ProgramInstall {
    const testsupport::TestCertificates& certificates;
    testsupport::RecordingServer web{certificates.Server().certificate, certificates.Server().privateKey};
    testsupport::TimingPc pc;

    // `authority`: one for every test of the class, as in the station's tests.
    explicit Install(const testsupport::TestCertificates& authority, const QByteArray& language = "cs")
        : certificates(authority) {
        testsupport::TimingFiles::Write(SettingsFile().parent_path() / "chronyx", testsupport::SmallRace());
        pc.Listen();
        web.SetAnswer("/file.php", Answer(200, update::GetProgramVersion(true) + ";2500000;on"));
        Write("[ID]\nUser=123\n[Code]\nValue=6865736c6f\n[Chronyx]\nDir=" +
                  QFile::encodeName(QDir::fromNativeSeparators(Path(u"chronyx"_s))) +
                  "\nIP=127.0.0.1\n[Settings]\nLanguage=" + language + "\n",
              "\"feedPort\": " + QByteArray::number(pc.Port()) + ", \"serverUrl\": \"" +
                  QByteArray::fromStdString(testsupport::TrustedUrl(web.BaseUrl())) +
                  "/\", \"caBundle\": \"" +
                  QDir::fromNativeSeparators(testsupport::ToQString(certificates.CaBundle())).toUtf8() +
                  "\", \"readinessStepMs\": 3000, \"readinessMinFreeBytes\": 1, \"reconnectIntervalMs\": "
                  "100, ");
    }

    // Runs `--check` with the arguments to its end: its exit code and output.
    int Check(const QStringList& arguments, QString& output) const {
        const auto process = Start(QStringList{u"--check"_s} + arguments);
        if (!process->waitForFinished(kBoundMs)) {
            return -1;
        }
        output = QString::fromUtf8(process->readAllStandardOutput());
        return process->exitStatus() == QProcess::NormalExit ? process->exitCode() : -1;
    }

    // The targets the web service was asked for, in order.
    std::vector<std::string> Targets() const {
        std::vector<std::string> targets;
        for (const auto& r : web.Requests()) {
            targets.push_back(r.target);
        }
        return targets;
    }
};

} // namespace

class CheckProgramTest : public QObject {
    Q_OBJECT

    std::unique_ptr<testsupport::TestCertificates> certificates_;

private Q_SLOTS:
    void initTestCase() { certificates_ = std::make_unique<testsupport::TestCertificates>(); }
    void cleanupTestCase() { certificates_.reset(); }

    void readyInstallPasses_data() {
        QTest::addColumn<QByteArray>("language");
        QTest::addColumn<bool>("publish");
        QTest::addColumn<QString>("verdict");
        QTest::addColumn<int>("items");
        QTest::newRow("Czech, nothing published")
            << QByteArray("cs") << false << u"Vše připraveno (položek: 12)"_s << 12;
        QTest::newRow("English, the account tried")
            << QByteArray("en") << true << u"All ready (items: 13)"_s << 13;
    }
    void readyInstallPasses() {
        QFETCH(QByteArray, language);
        QFETCH(bool, publish);
        QFETCH(QString, verdict);
        QFETCH(int, items);
        Install install(*certificates_, language);
        QString output;
        const int code = install.Check(publish ? QStringList{u"--publish-online"_s} : QStringList{}, output);
        QVERIFY2(code == 0, qPrintable(output));
        QVERIFY2(output.contains(verdict), qPrintable(output));
        const QStringList lines = output.split(u'\n');
        QCOMPARE(std::count_if(lines.begin(), lines.end(),
                               [](const QString& line) { return line.startsWith(u"OK  "_s); }),
                 items);
        // The timing PC's port was tried, and let go at once.
        QTRY_COMPARE_WITH_TIMEOUT(install.pc.connections.size(), 1, 5000);
        QTRY_COMPARE_WITH_TIMEOUT(install.pc.closedByStationAt.size(), 1, 5000);
        // Nothing reached a race endpoint but the online state when asked for.
        for (const std::string& target : install.Targets()) {
            QVERIFY2(target == "/file.php?get_version" || (publish && target == "/123/online"),
                     target.c_str());
        }
        const auto targets = install.Targets();
        QCOMPARE(std::count(targets.begin(), targets.end(), std::string("/123/online")), publish ? 1 : 0);
        QVERIFY(!QFile::exists(install.OutboxFile()));
        // The report is in the journal too.
        QVERIFY(install.Log().contains(u"pre-race check, timing folder passed"_s));
    }

    void failedItemsEndWithOne() {
        Install install(*certificates_);
        install.web.SetAnswer("/file.php", Answer(200, "99.0.0.0;2500000;on"));
        QString output;
        QCOMPARE(install.Check({}, output), 1);
        QVERIFY2(output.contains(u"CHYBA  Aktualizace: nabízena verze 99.0.0.0"_s), qPrintable(output));
        QVERIFY(output.contains(u"Neprošlo 1 z 12 položek"_s));
    }

    // A station of this install runs: the check leaves its link, its lock
    // and its outbox alone, and says so.
    void runningStationIsLeftAlone() {
        Install install(*certificates_);
        const auto station = install.Start({});
        QTRY_COMPARE_WITH_TIMEOUT(install.pc.connections.size(), 1, kBoundMs);
        QString output;
        QCOMPARE(install.Check({}, output), 1);
        QVERIFY2(output.contains(u"CHYBA  Jiná stanice: stanice této instalace už běží (proces %1)"_s.arg(
                     station->processId())),
                 qPrintable(output));
        QVERIFY(output.contains(u"CHYBA  Měřící PC: neověřeno"_s));
        // The station still has its one link and its lock: a start of the
        // install now is a second start.
        QCoreApplication::processEvents();
        QCOMPARE(install.pc.connections.size(), 1);
        QVERIFY(install.pc.closedByStationAt.isEmpty());
        QVERIFY(station->state() == QProcess::Running);
        const auto second = install.Start({});
        QVERIFY(second->waitForFinished(kBoundMs));
        QVERIFY(second->readAllStandardError().contains("runs already"));
#ifndef Q_OS_WIN
        station->terminate();
#else
        station->kill();
#endif
        QVERIFY(station->waitForFinished(10000));
    }
};

ORVANA_TEST_CLASS(CheckProgramTest)
#include "tst_checkprogram.moc"
