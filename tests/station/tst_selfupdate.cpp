// The version check and the self-update through the engine, against a real
// local web service, and the whole three-process update with the real
// station executable.
#include "http_server.h"
#include "station/courier.h"
#include "station/engine.h"
#include "station/journal.h"
#include "station/link.h"
#include "station/settingseditor.h"
#include "station/startup.h"
#include "station/updateoffer.h"
#include "station/updater.h"
#include "testmain.h"
#include "testpaths.h"
#include "update/names.h"
#include "update/selfupdate.h"
#include "update/signature.h"
#include "update/version.h"
#include "update_fixture.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

#ifndef Q_OS_WIN
#include <csignal>
#endif

using namespace Qt::StringLiterals;
using testsupport::RecordingServer;
using testsupport::ScriptedAnswer;
namespace fs = std::filesystem;

namespace {

ScriptedAnswer Answer(int status, std::string body) {
    ScriptedAnswer answer;
    answer.status = status;
    answer.body = std::move(body);
    return answer;
}

#ifndef Q_OS_WIN
// The processes whose program is `exe` (the new station the hand-over started).
QList<qint64> ProcessesOf(const fs::path& exe) {
    // A process is found by its executable and not by its name: each numeric folder of /proc is
    // one process, and its "exe" link leads to the program it runs.
    QList<qint64> found;
    for (const QString& entry : QDir(u"/proc"_s).entryList(QDir::Dirs)) {
        bool number = false;
        const qint64 pid = entry.toLongLong(&number);
        std::error_code ec;
        // The error_code form does not throw. A process that has ended meanwhile, or whose link
        // may not be read, gives an empty path, which never equals exe.
        if (number && fs::read_symlink("/proc/" + entry.toStdString() + "/exe", ec) == exe) {
            found << pid;
        }
    }
    return found;
}
#endif

} // namespace

// Each test sets up its own web server and folder in a Station, scripts the server's answers, and
// then reads the engine's behaviour from the signals the spies caught and the requests the server
// recorded. Only the last test runs the station as a process of its own.
class SelfUpdateTest : public QObject {
    Q_OBJECT

    struct Station {
        // The order of the members matters: they are destroyed in reverse, so the spies go first,
        // then the engine, and only then the folder and the server it works with.
        RecordingServer web;
        QTemporaryDir dir;
        fs::path Dir() const { return testsupport::PathOf(dir); }
        fs::path Ini() const { return Dir() / "orvana_ruru.ini"; }
        std::unique_ptr<station::Engine> engine;
        // Pointers, because a spy needs the engine's objects and these exist only once Start has
        // made the engine. Until then they are null. warnings counts updateFailed, which carries
        // the text for the operator; abandoned counts updateAbandoned, which the tests wait for as
        // the end of a failed update.
        std::unique_ptr<QSignalSpy> offers, terminations, entries, warnings, abandoned;

        // The answer to get_version has to be scripted before this call if the start-up check is
        // to see it. extraIni is written after the [WEB] section, so it has to open with a section
        // header of its own, or its keys would land under [WEB]. A feedPort of 0 leaves the
        // engine's default port.
        void Start(const std::string& extraIni = {}, quint16 feedPort = 0) {
            testsupport::WriteBytes(Ini(), "[WEB]\nURL=" + web.BaseUrl() + "/\n" + extraIni);
            station::EngineOptions options;
            options.settingsFile = Ini();
            options.programDir = Dir();
            options.outboxFile = Dir() / "outbox.json";
            // Short intervals, so that a lost or refused connection to the timing PC is tried
            // again well within the tests' waits of 5 s.
            options.reconnectIntervalMs = 50;
            options.reconnectPauseMs = 50;
            if (feedPort != 0) {
                options.feedPort = feedPort;
            }
            engine = std::make_unique<station::Engine>(options);
            // The spies are connected before Begin, so no signal of the start-up can be missed.
            offers = std::make_unique<QSignalSpy>(&engine->Offer(), &station::UpdateOffer::updateOffered);
            terminations =
                std::make_unique<QSignalSpy>(&engine->Offer(), &station::UpdateOffer::terminateRequested);
            entries =
                std::make_unique<QSignalSpy>(&engine->Settings(), &station::SettingsEditor::entriesShown);
            warnings = std::make_unique<QSignalSpy>(&engine->Offer(), &station::UpdateOffer::updateFailed);
            abandoned =
                std::make_unique<QSignalSpy>(&engine->Offer(), &station::UpdateOffer::updateAbandoned);
            engine->StartUpSequence().Begin();
            // The version check runs on the updater's thread; whatever the
            // answer, its outcome is at least one of these signals, all
            // emitted together.
            QTRY_VERIFY_WITH_TIMEOUT(offers->count() + entries->count() + terminations->count() > 0, 10000);
        }
    };

    static std::string OtherVersion() { return "9.9.9.9"; }

private Q_SLOTS:
    void initTestCase() {
        // Test mode sends QStandardPaths to locations of its own, away from the user's real files.
        // The C locale keeps texts formatted with the default QLocale the same on every machine.
        QStandardPaths::setTestModeEnabled(true);
        QLocale::setDefault(QLocale::c());
    }

    void startUpAnswers_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("body");
        QTest::addColumn<bool>("offered");
        QTest::addColumn<bool>("startUpGoesOn");
        QTest::addColumn<bool>("terminated");
        // The version is asked of the program itself, so the "same version" row stays true when
        // the number is raised.
        const QString own = QString::fromStdString(update::GetProgramVersion(true));
        // The body has three fields parted by semicolons: version, size in bytes and the switch.
        QTest::newRow("newer, on") << 200 << u"9.9.9.9;2500000;on"_s << true << true << false;
        QTest::newRow("same version") << 200 << own + u";2500000;on"_s << false << true << false;
        // An offer depends on the version being different, not higher, so a server can also lead
        // stations back to an older one.
        QTest::newRow("older is offered too") << 200 << u"0.1.0.0;1000;on"_s << true << true << false;
        // "off" outweighs the new version: no offer is made, the start-up stops and the program is
        // asked to end.
        QTest::newRow("off") << 200 << u"9.9.9.9;2500000;off"_s << false << false << true;
        // A switch that is neither "on" nor "off" still brings the offer, but holds the start-up
        // without ending the program.
        QTest::newRow("other switch") << 200 << u"9.9.9.9;2500000;pause"_s << true << false << false;
        // Status 200 alone proves nothing. This page has one semicolon and so not three fields; it
        // is ignored and the start-up goes on.
        QTest::newRow("login page") << 200 << u"<html>Přihlášení; verze 1.2</html>"_s << false << true
                                    << false;
        // The body would switch the station off, but with status 404 it is not obeyed.
        QTest::newRow("error status") << 404 << u"9.9.9.9;2500000;off"_s << false << true << false;
        // With the size empty the whole answer is dropped, the differing version included.
        QTest::newRow("two fields") << 200 << u"9.9.9.9;;on"_s << false << true << false;
    }
    void startUpAnswers() {
        QFETCH(int, status);
        QFETCH(QString, body);
        QFETCH(bool, offered);
        QFETCH(bool, startUpGoesOn);
        QFETCH(bool, terminated);
        Station s;
        s.web.SetAnswer("/file.php?get_version", Answer(status, body.toStdString()));
        s.Start();
        // The version has to be the very first thing asked of the server, ahead of other requests
        // the start-up may make.
        QCOMPARE(s.web.Requests().front().target, std::string("/file.php?get_version"));
        QCOMPARE(s.offers->count(), offered ? 1 : 0);
        if (offered) {
            QVERIFY(!s.offers->first().at(0).toString().isEmpty());
        }
        // The settings entries being shown is the sign that the start-up went past the check.
        QCOMPARE(s.entries->count(), startUpGoesOn ? 1 : 0);
        QCOMPARE(s.terminations->count(), terminated ? 1 : 0);
        if (terminated) {
            QCOMPARE(s.terminations->first().at(0).value<Ending>(), Ending::RunSwitchOff);
        }
    }

    void offerCaptionCarriesTheSize() {
        Station s;
        // The answer ends in a newline, as a script's output often does, and still has to give an
        // offer.
        s.web.SetAnswer("/file.php?get_version", Answer(200, "9.9.9.9;2500000;on\n"));
        s.Start();
        QCOMPARE(s.offers->count(), 1);
        QCOMPARE(s.offers->first().at(0).toString(), u"9.9.9.9"_s);
        // The size is in decimal megabytes: 2500000 / 1000000 = 2.5. Divided by 1024 twice it
        // would show 2.4.
        QCOMPARE(s.offers->first().at(1).toString(), u"(2.5 MB)"_s);
    }

    void everyConnectionAsksAgain() {
        // The timing PC listens only once the server has a new version, so
        // that the first connection is made after the start-up's check.
        QTcpServer timingPc;
        // Port 0 lets the system choose a free port. The number is kept and the listener closed,
        // so that the engine starts with nothing to connect to and the same port can be opened
        // later.
        QVERIFY(timingPc.listen(QHostAddress::LocalHost, 0));
        const quint16 feedPort = timingPc.serverPort();
        timingPc.close();
        Station s;
        s.Start("[Chronyx]\nDir=" + s.Dir().string() + "\nIP=127.0.0.1\n", feedPort);
        QCOMPARE(s.offers->count(), 0);
        // The new answer has to be in place before the port opens, since the engine may connect,
        // and ask, at once.
        s.web.SetAnswer("/file.php?get_version", Answer(200, "9.9.9.9;100;on"));
        QVERIFY(timingPc.listen(QHostAddress::LocalHost, feedPort));
        QTRY_COMPARE_WITH_TIMEOUT(s.offers->count(), 1, 5000);
        QTRY_VERIFY_WITH_TIMEOUT(s.engine->TimingConnected(), 5000);
        // The switch "off" at a new connection ends the program too.
        s.web.SetAnswer("/file.php?get_version", Answer(200, "9.9.9.9;100;off"));
        // Read before close, because a closed server reports port 0.
        const quint16 port = timingPc.serverPort();
        timingPc.close();
        // close only ends the listening; connections already made stay open. Those not taken from
        // the server are its children, and each has to be ended for the engine to notice the loss
        // and connect anew.
        for (QTcpSocket* c : timingPc.findChildren<QTcpSocket*>()) {
            c->disconnectFromHost();
        }
        QVERIFY(timingPc.listen(QHostAddress::LocalHost, port));
        QTRY_COMPARE_WITH_TIMEOUT(s.terminations->count(), 1, 5000);
    }

    void refusedUpdateLeavesNothing_data() {
        // An empty signature is served as a 404, and "other" is only a marker that the test
        // replaces with a real signature made with the second key. "AAAA" is sent as it stands.
        QTest::addColumn<QString>("signature");
        QTest::newRow("no signature") << QString();
        QTest::newRow("garbage") << u"AAAA"_s;
        QTest::newRow("signed by another key") << u"other"_s;
    }
    void refusedUpdateLeavesNothing() {
        QFETCH(QString, signature);
        if (testsupport::MinisignProgram().isEmpty()) {
            QSKIP("minisign is not installed");
        }
        Station s;
        // Keys, archive and signature are made in a subfolder, so that they are not mistaken for
        // leftovers when the station's folder is searched at the end.
        const auto keys = testsupport::GenerateKeyPair(s.Dir() / "keys", "release");
        const auto other = testsupport::GenerateKeyPair(s.Dir() / "keys", "other");
        const fs::path zip = s.Dir() / "keys" / "Update.zip";
        testsupport::WriteZip(
            zip, {testsupport::ZipEntry::File(update::ExecutableFileName(), "#!/bin/sh\n", true)});
        std::string sigText = signature.toStdString();
        if (signature == u"other"_s) {
            testsupport::Sign(other, zip, s.Dir() / "keys" / "sig", "x");
            sigText = testsupport::ReadBytes(s.Dir() / "keys" / "sig");
        }
        s.web.SetAnswer("/file.php?get_version", Answer(200, "9.9.9.9;100;on"));
        // The station knows the release key alone, so a well-formed signature by the other key has
        // to be refused too.
        s.Start("[Update]\nPublicKey=" + keys.publicKey + "\n");
        s.web.SetAnswer("/file.php?get_file", Answer(200, testsupport::ReadBytes(zip)));
        s.web.SetAnswer("/file.php?get_signature", Answer(sigText.empty() ? 404 : 200, sigText));
        s.engine->Offer().Install();
        QTRY_COMPARE_WITH_TIMEOUT(s.abandoned->count(), 1, 10000);
        // The signature is asked for last, after the archive, so the refusal came from the
        // signature and not from a failed download.
        QCOMPARE(s.web.Requests().back().target, std::string("/file.php?get_signature"));
        QCOMPARE(s.warnings->count(), 1);
        QVERIFY(!s.warnings->first().at(0).toString().isEmpty());
        // A refused update must not end the running station, and none of its files may stay beside
        // the program.
        QCOMPARE(s.terminations->count(), 0);
        for (const auto& name : {std::string(update::kArchiveFileName), std::string(update::kTempFolderName),
                                 update::UpdaterFileName(), update::NewVersionFileName()}) {
            QVERIFY2(!fs::exists(s.Dir() / name), name.c_str());
        }
    }

    // A download that does not come is told: the operator reads what
    // failed, the journal says what happened (the status the server gave,
    // not the transfer it cut short), nothing is left behind and the offer
    // stands for another try.
    void failedDownloadIsTold_data() {
        QTest::addColumn<int>("status");
        // With 1000 the server breaks off after that many of the 100000 bytes, although the status
        // was 200.
        QTest::addColumn<std::size_t>("cutAfter");
        QTest::addColumn<QString>("told");
        // Only a part of the journal line, looked for with contains; told is compared as a whole.
        QTest::addColumn<QString>("journal");
        QTest::newRow("404 with a page")
            << 404 << std::size_t{0}
            << u"Aktualizaci nelze stáhnout: server odpověděl 404 Not Found. Stanice "
               u"běží dál."_s
            << u"the server answered with HTTP status 404 Not Found"_s;
        QTest::newRow("500")
            << 500 << std::size_t{0}
            << u"Aktualizaci nelze stáhnout: server odpověděl 500 Internal Server Error. Stanice "
               u"běží dál."_s
            << u"the server answered with HTTP status 500 Internal Server Error"_s;
        // The part ends at the colon, so the cause that follows it may be worded in any way.
        QTest::newRow("cut off") << 200 << std::size_t{1000}
                                 << u"Aktualizaci nelze stáhnout: spojení přerušeno. Stanice běží dál."_s
                                 << u"the download failed after 1000 bytes: "_s;
    }
    void failedDownloadIsTold() {
        QFETCH(int, status);
        QFETCH(std::size_t, cutAfter);
        QFETCH(QString, told);
        QFETCH(QString, journal);
        // The journal is installed before the engine exists, so it catches its lines from the
        // first on, and being declared before the Station it also outlives the engine.
        station::JournalOptions journalOptions;
        journalOptions.echo = false;
        station::Journal lines(journalOptions);
        lines.Install();
        Station s;
        s.web.SetAnswer("/file.php?get_version", Answer(200, "9.9.9.9;100000;on"));
        s.Start();
        QCOMPARE(s.offers->count(), 1);
        // As long as the size announced by get_version, so a failure cannot come from a size that
        // does not match.
        ScriptedAnswer download = Answer(status, std::string(100000, 'z'));
        download.cutAfterBytes = cutAfter;
        s.web.SetAnswer("/file.php?get_file", download);
        s.engine->Offer().Install();
        QTRY_COMPARE_WITH_TIMEOUT(s.abandoned->count(), 1, 10000);
        // Read as soon as the update is abandoned, without further waiting: the operator has to
        // have been told by then, and only once.
        QCOMPARE(s.warnings->count(), 1);
        QCOMPARE(s.warnings->first().at(0).toString(), told);
        // No signature is asked for an archive that did not come, and none is left.
        QCOMPARE(s.web.Requests().back().target, std::string("/file.php?get_file"));
        QVERIFY(!fs::exists(s.Dir() / update::kArchiveFileName));
        QCOMPARE(s.terminations->count(), 0);
        lines.Deliver();
        int said = 0;
        for (const auto& e : lines.Latest()) {
            // The line found has to carry the operator's text beside the technical one, so that
            // both can be matched later.
            if (e.text.contains(journal)) {
                ++said;
                QCOMPARE(e.shown, told);
                QCOMPARE(e.level, station::LogLevel::Warning);
            }
            // Checked on every entry: this wording would blame the local writing of the file for
            // what the server did.
            QVERIFY2(!e.text.contains(u"Failure writing output"_s), qPrintable(e.text));
        }
        // Exactly one line; the same failure must not be reported twice.
        QCOMPARE(said, 1);
    }

    void acceptedUpdateStartsTheUpdateInstance() {
        if (testsupport::MinisignProgram().isEmpty()) {
            QSKIP("minisign is not installed");
        }
        Station s;
        const fs::path keysDir = s.Dir() / "keys";
        const auto keys = testsupport::GenerateKeyPair(keysDir, "release");
        const fs::path zip = keysDir / "Update.zip";
        // The new version's hand-over program is a script that notes how it was started.
        const std::string script = "#!/bin/sh\necho \"$@\" > \"" + (s.Dir() / "started").string() + "\"\n";
        testsupport::WriteZip(zip,
                              {testsupport::ZipEntry::File(update::ExecutableFileName(), "#!/bin/sh\n", true),
                               testsupport::ZipEntry::File(update::HandOverProgramFileName(), script, true)});
        testsupport::Sign(keys, zip, keysDir / "sig", "release");
        // The announced size is that of the archive really served.
        s.web.SetAnswer("/file.php?get_version",
                        Answer(200, "9.9.9.9;" + std::to_string(fs::file_size(zip)) + ";on"));
        s.Start("[Update]\nPublicKey=" + keys.publicKey + "\n");
        s.web.SetAnswer("/file.php?get_file", Answer(200, testsupport::ReadBytes(zip)));
        s.web.SetAnswer("/file.php?get_signature", Answer(200, testsupport::ReadBytes(keysDir / "sig")));
        // Connected before Install, so that no step of the progress is missed.
        QSignalSpy progress(&s.engine->Updater(), &station::StationUpdater::updateProgress);
        s.engine->Offer().Install();
        // An accepted update ends in a request to terminate, where a refused one ends in
        // updateAbandoned: the hand-over can replace the executable only once this program is
        // gone.
        QTRY_COMPARE_WITH_TIMEOUT(s.terminations->count(), 1, 10000);
        QCOMPARE(s.warnings->count(), 0);
        // HandedOver tells this ending from RunSwitchOff, which the server's "off" gives.
        QCOMPARE(s.terminations->first().at(0).value<Ending>(), Ending::HandedOver);
        QCOMPARE(progress.last().at(0).toInt(), 100);
        // It runs from "Temp", beside the new version.
        QVERIFY(fs::exists(update::UpdaterPath(s.Dir())));
        QVERIFY(fs::exists(update::TempPath(s.Dir()) / update::ExecutableFileName()));
        // The script runs as a process of its own, so its file is waited for. The shell creates
        // the file before echo fills it, which is why the contents are waited for separately
        // below.
        QTRY_VERIFY_WITH_TIMEOUT(fs::exists(s.Dir() / "started"), 5000);
        // It is told the old program's name (here this test program's) and its process id.
        QTRY_VERIFY_WITH_TIMEOUT(
            testsupport::ReadBytes(s.Dir() / "started")
                    .find(QFileInfo(QCoreApplication::applicationFilePath()).fileName().toStdString() + " " +
                          std::to_string(QCoreApplication::applicationPid())) != std::string::npos,
            5000);
    }

    // The three processes of an update with the real station: the old
    // instance downloads and verifies the archive and starts the hand-over
    // program from "Temp", which waits for it to end, replaces the old
    // executable and starts the new one, whose start-up removes what the
    // update left.
    void wholeUpdateWithTheRealStation() {
#ifdef Q_OS_WIN
        QSKIP(
            "finds the new station through /proc; the Windows hand-over is tested under Wine (test_windows)");
#else
        if (testsupport::MinisignProgram().isEmpty()) {
            QSKIP("minisign is not installed");
        }
        // The station's folder and the keys' folder lie side by side, so nothing made for the test
        // is in the folder being updated.
        QTemporaryDir work;
        const fs::path root = work.path().toStdString();
        const fs::path station = root / "station";
        fs::create_directories(station);
        const fs::path built = testsupport::BinaryDir() / "bin" / update::ExecutableFileName();
        const fs::path exe = station / update::ExecutableFileName();
        // The station runs from a copy, since the update replaces the executable and the built one
        // has to stay as it is.
        fs::copy_file(built, exe);
        fs::copy_file(testsupport::BinaryDir() / "bin" / update::HandOverProgramFileName(),
                      station / update::HandOverProgramFileName());
        // The new version: the same program with bytes appended, so that it runs and can be told apart.
        const std::string newProgram = testsupport::ReadBytes(built) + std::string("\nnew version marker\n");
        const auto keys = testsupport::GenerateKeyPair(root / "keys", "release");
        const fs::path zip = root / "keys" / "Update.zip";
        // The archive also holds a folder and a picture, to show that the update brings more than
        // the executable.
        testsupport::WriteZip(zip,
                              {testsupport::ZipEntry::File(update::ExecutableFileName(), newProgram, true),
                               testsupport::ZipEntry::Folder("obrazky/"),
                               testsupport::ZipEntry::File("obrazky/start.png", "png bytes")});
        testsupport::Sign(keys, zip, root / "keys" / "Update.zip.minisig", "release 9.9.9.9");

        // Step 1, the old instance's click, as the engine does it, for a real old instance.
        Station s;
        s.web.SetAnswer("/file.php?get_version", Answer(200, "9.9.9.9;100;on"));
        // Written before the process starts, because the station needs the server's address for
        // its first check.
        testsupport::WriteBytes(station / "orvana_ruru.ini", "[WEB]\nURL=" + s.web.BaseUrl() +
                                                                 "/\n[Update]\nPublicKey=" + keys.publicKey +
                                                                 "\n");
        QProcess old;
        old.setProgram(QString::fromStdString(exe.string()));
        old.setWorkingDirectory(QString::fromStdString(station.string()));
        old.start();
        QVERIFY(old.waitForStarted(5000));
        // Its start-up is over (clean-up done, version asked) before the click.
        QTRY_VERIFY_WITH_TIMEOUT(s.web.RequestCount() >= 1, 20000);
        // The test puts the archive in place itself, in the stead of a download. Any earlier, the
        // old instance's start-up could remove it as a leftover.
        fs::copy_file(zip, update::ArchivePath(station));
        const auto prepared =
            update::PrepareUpdate(station, testsupport::ReadBytes(root / "keys" / "Update.zip.minisig"),
                                  update::LoadTrustedKey(station / "orvana_ruru.ini"));
        QVERIFY2(prepared.ok, prepared.reason.Czech().c_str());
        // The process id tells the hand-over program which process to wait for.
        QVERIFY(update::StartUpdateInstance(station, update::ExecutableFileName(), old.processId()).ok);
        // The old instance ends; only then does the hand-over replace it.
        QTest::qWait(300);
        QVERIFY(fs::exists(update::UpdaterPath(station)));
        // On Unix this sends SIGTERM, which the station has to obey within 5 s.
        old.terminate();
        QVERIFY(old.waitForFinished(5000));

        // Steps 2 and 3: the new version runs under the old name and has cleaned up.
        QTRY_VERIFY_WITH_TIMEOUT(!ProcessesOf(exe).isEmpty(), 20000);
        // The clean-up is part of the new station's start-up and comes some time after its process
        // appears, hence a second wait, for all four to be gone.
        QTRY_VERIFY_WITH_TIMEOUT(
            !fs::exists(update::UpdaterPath(station)) && !fs::exists(update::NewVersionPath(station)) &&
                !fs::exists(update::TempPath(station)) && !fs::exists(update::ArchivePath(station)),
            20000);
        // The hand-over started this process, so no QProcess here will end it. It is stopped
        // before the comparisons, because a failing one leaves the test at once and the station
        // would go on running.
        for (const qint64 pid : ProcessesOf(exe)) {
            ::kill(static_cast<pid_t>(pid), SIGTERM);
        }
        // The whole file is compared; without the marker at its end the old and the new executable
        // would be equal and the test would prove nothing.
        QCOMPARE(testsupport::ReadBytes(exe), newProgram);
        QCOMPARE(testsupport::ReadBytes(station / "obrazky" / "start.png"), std::string("png bytes"));
#endif
    }
};

ORVANA_TEST_CLASS(SelfUpdateTest)
#include "tst_selfupdate.moc"
