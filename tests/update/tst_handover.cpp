/*
 * Drives the self-update hand-over through temporary station folders, with real processes wherever
 * a program has to run. The steps follow each other as in use: a signed archive is unpacked into
 * "Temp", the updater waits for the old process to end, the new files go into place, the program
 * starts, and its start-up takes the report and clears the leftovers. Small shell scripts play the
 * old and new programs and leave a text file behind as proof that they ran. Key pairs are made
 * once for the class, and tests that need them skip when the public key is empty.
 */
#include "testmain.h"
#include "testpaths.h"
#include "update/selfupdate.h"
#include "update_helpers.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTest>
#include <string>
#include <thread>
#include <vector>

using namespace Qt::StringLiterals;
using namespace testsupport;
using namespace std::chrono_literals;

namespace {

bool IsExecutable(const fs::path& file) {
    return (fs::status(file).permissions() & fs::perms::owner_exec) != fs::perms::none;
}

const std::string kExe = update::ExecutableFileName();

// The old station: a program that runs until its standard input closes.
const std::string kOldProgram = "read line";
// The new one writes down that it was started, where and with how many arguments.
const std::string kNewProgram = "echo \"new $#\" > started-new.txt";

// Must give byte for byte what WriteScript puts into a file, because the tests compare file
// contents with it: "read line" becomes "#!/bin/sh\nread line\n".
std::string Script(const std::string& body) {
    return "#!/bin/sh\n" + body + "\n";
}

// The hand-over program the build made, as the station folder holds it.
fs::path HandOverProgram() {
    return BinaryDir() / "bin" / update::HandOverProgramFileName();
}

// A station folder with the old program, the hand-over program and a
// downloaded, signed update archive holding the new program, the info page
// and a picture folder.
std::string StageDownload(const fs::path& station, const KeyPair& keys) {
    WriteScript(station / kExe, kOldProgram);
    // copy_file throws when the program has not been built or when the target already exists, so
    // each call needs a fresh station folder.
    fs::copy_file(HandOverProgram(), station / update::HandOverProgramFileName());
    WriteBytes(station / "info.htm", "old page");
    // The flag true marks the program as executable, which prepareUpdate checks after unpacking.
    // The ".hidden" entry is unpacked into "Temp" but must not reach the station.
    WriteZip(update::ArchivePath(station),
             {ZipEntry::File(kExe, Script(kNewProgram), true), ZipEntry::File("info.htm", "new page"),
              ZipEntry::Folder("pictures/"), ZipEntry::File("pictures/okno.png", "PNG"),
              ZipEntry::File(".hidden/x", "not installed")});
    Sign(keys, update::ArchivePath(station), station / "signature", "orvana_ruru 1.4.0.0 Update.zip");
    const std::string signature = ReadBytes(station / "signature");
    // The text is handed over in memory; a signature file left here would show up in the folder
    // listings the tests compare.
    fs::remove(station / "signature");
    return signature;
}

update::TrustedKey Trusting(const KeyPair& keys) {
    const auto key = update::ParsePublicKey(keys.publicKey);
    return key ? update::TrustedKey::Success(*key)
               : update::TrustedKey::Failure(orvana::OperatorText::Verbatim("malformed test key"));
}

// Short polling keeps the tests quick: with a bound of 300 ms and a look every 20 ms there is room
// for about 15 looks at the old process.
update::HandOverOptions Bound(std::chrono::milliseconds bound) {
    update::HandOverOptions options;
    options.waitBound = bound;
    options.pollInterval = 20ms;
    return options;
}

} // namespace

// The file steps of the hand-over, with real processes.
class HandOverTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { MakeKeyPairs(keyDir_, trusted_, other_); }

    void prepareUpdate();
    void prepareUpdateWithoutHandOverProgram();
    void startUpdateInstance();
    void handOverDue_data();
    void handOverDue();
    void handOverInstallsAfterOldInstanceEnded();
    void handOverWithoutParameter();
    void handOverRefusesArguments_data();
    void handOverRefusesArguments();
    void handOverFailureKeepsOldStation();
    void handOverFailurePutsFilesBack();
    void cleanUp();

private:
    // Owns the folder with the key files. QTemporaryDir deletes it on destruction, so it has to
    // live as long as a test may still sign something.
    std::unique_ptr<QTemporaryDir> keyDir_;
    KeyPair trusted_;
    KeyPair other_;
};

// Compares the whole folder after unpacking, so an extra file fails the test as much as a missing
// one. The expected list is in byte order with a slash after folder names: capitals sort before
// small letters, which puts "Update.zip" ahead of "info.htm".
void HandOverTest::prepareUpdate() {
    if (trusted_.publicKey.empty()) {
        QSKIP("minisign is not installed");
    }
    QTemporaryDir dir;
    const fs::path station = PathOf(dir);
    const std::string signature = StageDownload(station, trusted_);

    const update::PrepareResult result = update::PrepareUpdate(station, signature, Trusting(trusted_));
    QVERIFY2(result.ok, result.reason.Czech().c_str());
    // The hand-over program runs from "Temp", beside the new files.
    QCOMPARE(Tree(station),
             (std::vector<std::string>{"Temp/", "Temp/.hidden/", "Temp/.hidden/x",
                                       "Temp/" + update::UpdaterFileName(), "Temp/info.htm", "Temp/" + kExe,
                                       "Temp/pictures/", "Temp/pictures/okno.png", "Update.zip", "info.htm",
                                       kExe, update::HandOverProgramFileName()}));
    // The updater in "Temp" is the station's hand-over program under another name; the staged
    // archive has no such entry.
    QCOMPARE(ReadBytes(update::UpdaterPath(station)), ReadBytes(HandOverProgram()));
    QCOMPARE(ReadBytes(update::TempPath(station) / kExe), Script(kNewProgram));
#ifndef Q_OS_WIN
    QVERIFY(IsExecutable(update::UpdaterPath(station)));
    QVERIFY(IsExecutable(update::TempPath(station) / kExe));
#endif
    // The running station is untouched until the hand-over.
    QCOMPARE(ReadBytes(station / kExe), Script(kOldProgram));
    QCOMPARE(ReadBytes(station / "info.htm"), std::string("old page"));
}

// Without the hand-over program preparing has to fail at once, name that program in the reason and
// remove both the archive and "Temp".
void HandOverTest::prepareUpdateWithoutHandOverProgram() {
    if (trusted_.publicKey.empty()) {
        QSKIP("minisign is not installed");
    }
    QTemporaryDir dir;
    const fs::path station = PathOf(dir);
    const std::string signature = StageDownload(station, trusted_);
    // Removed only after staging: the signature covers the archive alone and stays valid, which
    // leaves the missing program as the one cause of refusal.
    fs::remove(station / update::HandOverProgramFileName());

    const update::PrepareResult result = update::PrepareUpdate(station, signature, Trusting(trusted_));
    QVERIFY(!result.ok);
    QVERIFY(QString::fromStdString(result.reason.Czech()).contains(u"orvana_update"_s));
    QCOMPARE(Tree(station), (std::vector<std::string>{"info.htm", kExe}));
}

// Checks what passes between station and updater: the updater runs in the station folder and gets
// exactly two arguments, the program name and the process id.
void HandOverTest::startUpdateInstance() {
#ifdef Q_OS_WIN
    QSKIP("uses shell scripts");
#endif
    QTemporaryDir dir;
    const fs::path station = PathOf(dir);
    QVERIFY(!update::StartUpdateInstance(station, kExe, 4242).ok);

    fs::create_directories(update::TempPath(station));
    // The script records its working folder, the argument count and both arguments. "pwd -P"
    // resolves links, which is why the expected text uses the canonical path: the temporary folder
    // may itself be reached through a link.
    WriteScript(update::UpdaterPath(station), "echo \"$(pwd -P)|$#|$1|$2\" > started.txt");
    // A blank in the name stays one argument: no shell splits it.
    QVERIFY(update::StartUpdateInstance(station, "orvana ruru \"1\"", 4242).ok);
    const std::string expected = fs::canonical(station).string() + "|2|orvana ruru \"1\"|4242\n";
    // The script is a process of its own and may still be starting when the call has returned, so
    // the file is polled for up to 10 seconds.
    QTRY_COMPARE_WITH_TIMEOUT(ReadBytes(station / "started.txt"), expected, 10'000);
}

// A hand-over is due only when both conditions hold: the program has the exact updater name and
// NewVersion exists. Each later row breaks one of them.
void HandOverTest::handOverDue_data() {
    QTest::addColumn<QString>("programName");
    QTest::addColumn<bool>("newVersionExists");
    QTest::addColumn<bool>("due");

    const QString updater = QString::fromStdString(update::UpdaterFileName());
    QTest::newRow("Update with NewVersion") << updater << true << true;
    QTest::newRow("Update without NewVersion") << updater << false << false;
    QTest::newRow("station with NewVersion") << QString::fromStdString(kExe) << true << false;
    QTest::newRow("name in another case") << updater.toLower() << true << false;
    // Crosses over to the name without or with ".exe": a name ending in it loses its last 4
    // characters, another one gains them. The match is exact, so neither counts.
    QTest::newRow("other platform's name")
        << (updater.endsWith(u".exe"_s) ? updater.chopped(4) : updater + u".exe"_s) << true << false;
}

void HandOverTest::handOverDue() {
    QFETCH(QString, programName);
    QFETCH(bool, newVersionExists);
    QFETCH(bool, due);

    QTemporaryDir dir;
    const fs::path station = PathOf(dir);
    if (newVersionExists) {
        WriteBytes(update::NewVersionPath(station), "new");
    }
    // The program file itself is not created, so the answer must come from the name in the path
    // and from NewVersion.
    QCOMPARE(update::IsHandOverDue(station / programName.toStdString()), due);
}

void HandOverTest::handOverInstallsAfterOldInstanceEnded() {
#ifdef Q_OS_WIN
    QSKIP("uses shell scripts");
#endif
    if (trusted_.publicKey.empty()) {
        QSKIP("minisign is not installed");
    }
    QTemporaryDir dir;
    const fs::path station = PathOf(dir);
    const update::PrepareResult prepared =
        update::PrepareUpdate(station, StageDownload(station, trusted_), Trusting(trusted_));
    QVERIFY2(prepared.ok, prepared.reason.Czech().c_str());

    QProcess old;
    old.setWorkingDirectory(ToQString(station));
    // The script blocks in "read" because QProcess keeps its standard input open, so the process
    // lives until the test closes the write channel.
    old.start(ToQString(station / kExe), {});
    QVERIFY(old.waitForStarted(10'000));
    const std::vector<std::string> arguments{kExe, std::to_string(old.processId())};

    // While the old instance runs, nothing is replaced or started.
    const std::vector<std::string> before = Tree(station);
    // The 300 ms pass with the old process still blocked, so this run has to give up and leave the
    // folder usable for the second run with the same arguments.
    const update::HandOverResult early = update::RunHandOver(station, arguments, Bound(300ms));
    QCOMPARE(early.outcome, update::HandOverOutcome::OldStillRunning);
    QVERIFY(!early.started);
    QVERIFY(!early.problem.empty());
    std::vector<std::string> after = Tree(station);
    std::erase(after, std::string(update::kReportFileName)); // what happened, for the log
    QCOMPARE(after, before);

    // The hand-over goes ahead as soon as the old instance has ended.
    update::HandOverResult result;
    // RunHandOver blocks while it waits, and the QProcess has to be used from the thread that
    // created it, so the hand-over gets the second thread. Its 20 s bound is longer than the 10 s
    // allowed for the old process to end.
    std::thread handOver([&] { result = update::RunHandOver(station, arguments, Bound(20s)); });
    old.closeWriteChannel();
    const bool oldEnded = old.waitForFinished(10'000);
    // Joined before any check: a failing QVERIFY returns from the function, and destroying a
    // thread that is still joinable terminates the whole program. The result may be read only
    // after the join, too.
    handOver.join();
    QVERIFY(oldEnded);
    QCOMPARE(result.outcome, update::HandOverOutcome::Installed);
    QVERIFY(result.started);
    QVERIFY(result.problem.empty());

    // "new 0" proves that the new program was started without arguments, so the old process id is
    // not passed on to it.
    QTRY_COMPARE_WITH_TIMEOUT(ReadBytes(station / "started-new.txt"), std::string("new 0\n"), 10'000);
    QCOMPARE(ReadBytes(station / kExe), Script(kNewProgram));
    QVERIFY(IsExecutable(station / kExe));
    QCOMPARE(ReadBytes(station / "info.htm"), std::string("new page"));
    QCOMPARE(ReadBytes(station / "pictures" / "okno.png"), std::string("PNG"));
    QVERIFY(!fs::exists(station / ".hidden"));
    QVERIFY(!fs::exists(station / (kExe + ".orvana-old")));

    // The new instance's start-up logs the report and removes what is left of the update.
    const auto report = update::TakeHandOverReport(station);
    QVERIFY(report && report->starts_with("hand-over: installed, started"));
    QVERIFY(update::RunCleanUp(station));
    // "Temp", "Update.zip" and the report are gone by now, while the hand-over program stays and
    // started-new.txt is the test program's own trace.
    QCOMPARE(Tree(station), (std::vector<std::string>{"info.htm", kExe, update::HandOverProgramFileName(),
                                                      "pictures/", "pictures/okno.png", "started-new.txt"}));
}

// With no arguments the hand-over must do nothing at all, although a new version is waiting. The
// listing is compared without filtering out a report, so not even that file may be written.
void HandOverTest::handOverWithoutParameter() {
    QTemporaryDir dir;
    const fs::path station = PathOf(dir);
    WriteBytes(station / kExe, "old");
    WriteBytes(update::NewVersionPath(station), "new");
    fs::create_directories(update::TempPath(station));
    WriteBytes(update::TempPath(station) / "info.htm", "new page");
    const std::vector<std::string> before = Tree(station);

    const update::HandOverResult result = update::RunHandOver(station, {}, Bound(300ms));
    QCOMPARE(result.outcome, update::HandOverOutcome::NoParameter);
    QVERIFY(!result.started);
    QCOMPARE(Tree(station), before);
}

// The parent, absolute and sub-folder rows name programs that handOverRefusesArguments really
// creates, so they are refused for their form and not because the file is missing.
void HandOverTest::handOverRefusesArguments_data() {
    QTest::addColumn<QStringList>("arguments");

    const QString exe = QString::fromStdString(kExe);
    QTest::newRow("parent path") << QStringList{u"../"_s + exe};
    QTest::newRow("absolute path") << QStringList{u"@STATION@/"_s + exe};
    QTest::newRow("sub-folder") << QStringList{u"pictures/"_s + exe};
    QTest::newRow("backslash") << QStringList{u"pictures\\"_s + exe};
    QTest::newRow("drive") << QStringList{u"C:"_s + exe};
    QTest::newRow("empty name") << QStringList{QString()};
    QTest::newRow("dot dot") << QStringList{u".."_s};
    QTest::newRow("missing file") << QStringList{u"gone"_s};
    QTest::newRow("not a program") << QStringList{u"info.htm"_s};
    QTest::newRow("a folder") << QStringList{u"pictures"_s};
    // The link leads to the station's real program, so following it would look valid; the link
    // itself has to be noticed.
    QTest::newRow("a link to the program") << QStringList{u"link"_s};
    QTest::newRow("the updater itself") << QStringList{QString::fromStdString(update::UpdaterFileName())};
    QTest::newRow("NewVersion") << QStringList{QString::fromStdString(update::NewVersionFileName())};
    QTest::newRow("the hand-over program")
        << QStringList{QString::fromStdString(update::HandOverProgramFileName())};
    // The program name is valid in this and the following rows, which leaves the second or the
    // extra argument as the cause. "12a" must not pass as 12.
    QTest::newRow("process id not a number") << QStringList{exe, u"12a"_s};
    QTest::newRow("process id zero") << QStringList{exe, u"0"_s};
    QTest::newRow("negative process id") << QStringList{exe, u"-1"_s};
    // A hand-over waiting for its own process could not see it end.
    QTest::newRow("own process id") << QStringList{exe, u"@OWNPID@"_s};
    QTest::newRow("three arguments") << QStringList{exe, u"1"_s, u"x"_s};
}

void HandOverTest::handOverRefusesArguments() {
#ifdef Q_OS_WIN
    QSKIP("uses shell scripts");
#endif
    QFETCH(QStringList, arguments);

    QTemporaryDir root;
    // The station is one level down, so "../" still lands inside the temporary root, where the
    // final listing can show a change.
    const fs::path station = PathOf(root) / "station";
    fs::create_directories(station / "pictures");
    WriteScript(PathOf(root) / kExe, kOldProgram);
    WriteScript(station / kExe, kOldProgram);
    WriteScript(station / "pictures" / kExe, kOldProgram);
    WriteBytes(station / "info.htm", "page");
    fs::create_symlink(kExe, station / "link");
    // These three are startable scripts, so a wrong start would leave started-new.txt behind.
    WriteScript(station / update::UpdaterFileName(), kNewProgram);
    WriteScript(update::NewVersionPath(station), kNewProgram);
    WriteScript(station / update::HandOverProgramFileName(), kNewProgram);
    const std::vector<std::string> before = Tree(PathOf(root));

    std::vector<std::string> args;
    for (QString argument : arguments) {
        argument.replace(u"@STATION@"_s, ToQString(station));
        argument.replace(u"@OWNPID@"_s, QString::number(QCoreApplication::applicationPid()));
        args.push_back(argument.toStdString());
    }
    const update::HandOverResult result = update::RunHandOver(station, args, Bound(300ms));
    QCOMPARE(result.outcome, update::HandOverOutcome::Refused);
    QVERIFY(!result.started);
    QVERIFY(QString::fromStdString(result.problem).contains(u"odmítnuto"_s));
    // The whole root is compared and no report is filtered out: a refused call must leave no
    // trace.
    QCOMPARE(Tree(PathOf(root)), before);
}

void HandOverTest::handOverFailureKeepsOldStation() {
#ifdef Q_OS_WIN
    QSKIP("uses shell scripts");
#endif
    QTemporaryDir dir;
    const fs::path station = PathOf(dir);
    const std::string oldProgram = "echo \"old $#\" > started-old.txt";
    WriteScript(station / kExe, oldProgram);
    WriteScript(station / update::UpdaterFileName(), kNewProgram);
    // An earlier version's "NewVersion" that cannot take the old program's place.
    fs::create_directories(update::NewVersionPath(station));
    WriteBytes(update::NewVersionPath(station) / "x", "x");

    const update::HandOverResult result = update::RunHandOver(station, {kExe}, Bound(300ms));
    QCOMPARE(result.outcome, update::HandOverOutcome::NotInstalled);
    QVERIFY(!result.problem.empty());
    // A failed installation still ends with a start, whereas a refusal or a missing parameter
    // starts nothing.
    QVERIFY(result.started);
    // The old station is still in place and runs again.
    QTRY_COMPARE_WITH_TIMEOUT(ReadBytes(station / "started-old.txt"), std::string("old 0\n"), 10'000);
    QCOMPARE(ReadBytes(station / kExe), Script(oldProgram));
    QVERIFY(IsExecutable(station / kExe));
}

// A step that fails after others were done: every file is as it was, the
// old station runs again.
void HandOverTest::handOverFailurePutsFilesBack() {
#ifdef Q_OS_WIN
    QSKIP("uses shell scripts");
#endif
    QTemporaryDir dir;
    const fs::path station = PathOf(dir);
    const std::string oldProgram = "echo \"old $#\" > started-old.txt";
    WriteScript(station / kExe, oldProgram);
    WriteBytes(station / "info.htm", "old page");
    fs::create_directories(station / "pictures");
    WriteBytes(station / "pictures" / "okno.png", "old PNG");
    // The update's file "zz" where the station has a folder: it is replaced last.
    fs::create_directories(station / "zz");
    WriteBytes(station / "zz" / "keep", "keep");
    const fs::path temp = update::TempPath(station);
    fs::create_directories(temp / "pictures" / "new");
    WriteScript(temp / kExe, kNewProgram);
    WriteBytes(temp / "info.htm", "new page");
    WriteBytes(temp / "pictures" / "okno.png", "new PNG");
    // The station has no "pictures/new", so undoing the update must take away the new folder as
    // well as restore the old files.
    WriteBytes(temp / "pictures" / "new" / "x.png", "x");
    WriteBytes(temp / "zz", "file");
    // The listing includes "Temp", so the unpacked files have to be back in their places there
    // too.
    const std::vector<std::string> before = Tree(station);

    const update::HandOverResult result = update::RunHandOver(station, {kExe}, Bound(300ms));
    QCOMPARE(result.outcome, update::HandOverOutcome::NotInstalled);
    QVERIFY(result.started);
    QVERIFY2(result.detail.find("zz") != std::string::npos, result.detail.c_str());
    QTRY_COMPARE_WITH_TIMEOUT(ReadBytes(station / "started-old.txt"), std::string("old 0\n"), 10'000);
    std::vector<std::string> after = Tree(station);
    std::erase(after, std::string(update::kReportFileName));
    std::erase(after, std::string("started-old.txt"));
    QCOMPARE(after, before);
    // A listing compares names only, so the contents are checked one by one: a new file left under
    // an old name would pass above.
    QCOMPARE(ReadBytes(station / kExe), Script(oldProgram));
    QCOMPARE(ReadBytes(station / "info.htm"), std::string("old page"));
    QCOMPARE(ReadBytes(station / "pictures" / "okno.png"), std::string("old PNG"));
    QVERIFY(IsExecutable(station / kExe));
}

void HandOverTest::cleanUp() {
    QTemporaryDir root;
    const fs::path station = PathOf(root) / "station";
    fs::create_directories(update::TempPath(station) / "sub" / ".hidden");
    WriteBytes(update::TempPath(station) / "sub" / ".hidden" / "x", "x");
    WriteBytes(update::TempPath(station) / "info.htm", "new page");
    WriteBytes(update::UpdaterPath(station), "new");
    WriteBytes(station / update::UpdaterFileName(), "new");
    WriteBytes(update::NewVersionPath(station), "new");
    WriteBytes(update::ArchivePath(station), "zip");
    WriteBytes(station / kExe, "program");
    WriteBytes(station / "info.htm", "page");
    WriteBytes(station / "orvana_ruru.ini", "[ID]\nUser=1\n");
    fs::create_directories(station / "pictures");
    WriteBytes(station / "pictures" / "okno.png", "PNG");
    // Files an earlier hand-over moved out of the way or left on their way in.
    WriteBytes(station / "info.htm.orvana-old", "old page");
    WriteBytes(station / "pictures" / "okno.png.orvana-new", "new PNG");
    // A digit after the suffix has to be recognised too, also in a sub-folder.
    WriteBytes(station / "pictures" / "okno.png.orvana-old1", "older PNG");
    const std::vector<std::string> kept{"info.htm", kExe, "orvana_ruru.ini", "pictures/",
                                        "pictures/okno.png"};

    QVERIFY(update::RunCleanUp(station));
    QCOMPARE(Tree(station), kept);
    // Nothing left to remove is no failure.
    QVERIFY(update::RunCleanUp(station));
    QCOMPARE(Tree(station), kept);

#ifndef Q_OS_WIN
    // A "Temp" that is a link goes; what it points to stays.
    fs::create_directories(PathOf(root) / "outside");
    WriteBytes(PathOf(root) / "outside" / "keep.txt", "keep");
    fs::create_directory_symlink(PathOf(root) / "outside", update::TempPath(station));
    QVERIFY(update::RunCleanUp(station));
    QCOMPARE(Tree(station), kept);
    QCOMPARE(ReadBytes(PathOf(root) / "outside" / "keep.txt"), std::string("keep"));
#endif
}

// The class with Q_OBJECT is declared in a .cpp file, so its moc output has to be included here;
// without it the class would lack its meta-object code.
ORVANA_TEST_CLASS(HandOverTest)
#include "tst_handover.moc"
