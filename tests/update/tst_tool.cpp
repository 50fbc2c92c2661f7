/*
 * Builds a small station folder, runs the release script on it in bash and feeds the results to
 * the program's own update code. The printed line goes through the version parser, the archive
 * through the signature check and then the unpacker, so script and station have to agree on these
 * formats. Two further runs on the same folder check the default version and the refusal of a
 * folder without the program. The refusal comes last because it deletes the program file that the
 * earlier steps need.
 */
#include "testmain.h"
#include "testpaths.h"
#include "update/archive.h"
#include "update/signature.h"
#include "update/version.h"
#include "update_helpers.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTest>
#include <string>
#include <vector>

using namespace Qt::StringLiterals;
using namespace testsupport;

namespace {

struct ToolRun {
    bool finished = false;
    int exitCode = -1;
    std::string out;
    std::string err;
};

// Passes the arguments as a list, so a path with blanks stays one argument. Blocks for up to a
// minute. A run that does not start, crashes or times out returns with finished false, and its
// exit code then means nothing.
ToolRun RunTool(const QStringList& arguments) {
    QProcess process;
    process.setProgram(QStandardPaths::findExecutable(u"bash"_s));
    process.setArguments(QStringList{ToQString(testsupport::SourceDir() / "tools" / "make_update.sh")} +
                         arguments);
    process.start();
    // Anything in the script that reads its input meets the end at once instead of waiting for the
    // timeout.
    process.closeWriteChannel();
    ToolRun run;
    run.finished = process.waitForFinished(60'000) && process.exitStatus() == QProcess::NormalExit;
    run.exitCode = process.exitCode();
    run.out = process.readAllStandardOutput().toStdString();
    run.err = process.readAllStandardError().toStdString();
    return run;
}

} // namespace

// The release tool (tools/make_update.sh), run as a release is made.
class ToolTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { MakeKeyPairs(keyDir_, trusted_, other_); }

    void releaseTool();

private:
    // The key files lie in this folder and are deleted with it, so it has to live as long as the
    // class.
    std::unique_ptr<QTemporaryDir> keyDir_;
    KeyPair trusted_;
    KeyPair other_;
};

void ToolTest::releaseTool() {
    if (trusted_.publicKey.empty()) {
        QSKIP("minisign is not installed");
    }
    if (QStandardPaths::findExecutable(u"bash"_s).isEmpty() ||
        QStandardPaths::findExecutable(u"zip"_s).isEmpty()) {
        QSKIP("bash or zip is not installed");
    }
    QTemporaryDir root;
    const fs::path station = PathOf(root) / "station";
    fs::create_directories(station / "pictures");
    const std::string exe = update::ExecutableFileName();
    WriteScript(station / exe, "echo new");
    // The references cover both kinds of quotes, capitals, a web address, a path out of the folder
    // and files that do not exist (x, missing.htm).
    WriteBytes(station / "info.htm",
               "<html><img src=\"okno.png\"><img src='x'><img SRC=\"pictures/a.png\">"
               "<a href=\"https://live.orvana.cz/\">web</a><a href=\"../secret.txt\">no</a>"
               "<a href=\"missing.htm\">gone</a></html>");
    // The English page with a picture of its own.
    WriteBytes(station / "info_en.htm", "<html><img src=\"okno.png\"><img src=\"pictures/en.png\"></html>");
    WriteBytes(station / "okno.png", "PNG");
    WriteBytes(station / "pictures" / "a.png", "A");
    WriteBytes(station / "pictures" / "en.png", "EN");
    // No page refers to this file, so it must stay out of the archive.
    WriteBytes(station / "test_other", "not part of the station");
    WriteBytes(PathOf(root) / "secret.txt", "outside the station");
    const fs::path out = PathOf(root) / "out";

    const ToolRun run =
        RunTool({u"-k"_s, ToQString(trusted_.secretKeyFile), u"-p"_s, ToQString(trusted_.publicKeyFile),
                 u"-v"_s, u"1.4.0.0"_s, u"-o"_s, ToQString(out), ToQString(station)});
    QVERIFY2(run.finished && run.exitCode == 0, run.err.c_str());

    // The version line to publish, with the archive's real size.
    const fs::path archive = out / "Update.zip";
    QCOMPARE(run.out, "1.4.0.0;" + std::to_string(fs::file_size(archive)) + ";on\n");
    const update::VersionAnswer answer = update::ParseVersionAnswer(200, run.out, QLocale::c());
    QVERIFY(answer.valid);
    QCOMPARE(answer.version, std::string("1.4.0.0"));

    // Signed with the release key in the form the station accepts ...
    const auto key = update::ParsePublicKey(trusted_.publicKey);
    QVERIFY(key.has_value());
    const update::VerifyResult verified =
        update::VerifyArchive(archive, ReadBytes(out / "Update.zip.minisig"), *key);
    QVERIFY2(verified.ok, verified.reason.Czech().c_str());
    QVERIFY(QString::fromStdString(verified.value).contains(u"1.4.0.0"_s));

    // ... holding the program, the pages and their local pictures only.
    const fs::path unpacked = PathOf(root) / "unpacked";
    const update::UnpackResult result = update::UnpackUpdate(archive, unpacked);
    QVERIFY2(result.ok, result.reason.Czech().c_str());
    // This is the complete listing in order, so an extra entry such as test_other fails it just as
    // a lost picture does.
    QCOMPARE(Tree(unpacked), (std::vector<std::string>{"info.htm", "info_en.htm", "okno.png", exe,
                                                       "pictures/", "pictures/a.png", "pictures/en.png"}));
    QCOMPARE(ReadBytes(unpacked / exe), ReadBytes(station / exe));

    // Without -v the version is the project's, the program's own.
    const ToolRun defaults =
        RunTool({u"-k"_s, ToQString(trusted_.secretKeyFile), u"-o"_s, ToQString(out), ToQString(station)});
    QVERIFY2(defaults.finished && defaults.exitCode == 0, defaults.err.c_str());
    QVERIFY2(QString::fromStdString(defaults.out)
                 .startsWith(QString::fromStdString(update::GetProgramVersion(true) + ";")),
             defaults.out.c_str());

    // A station folder without the program is refused.
    fs::remove(station / exe);
    const ToolRun missing =
        RunTool({u"-k"_s, ToQString(trusted_.secretKeyFile), u"-o"_s, ToQString(out), ToQString(station)});
    // Checked before the exit code, so that a crash or a timeout cannot pass for a refusal.
    QVERIFY(missing.finished);
    QVERIFY(missing.exitCode != 0);
    QVERIFY(missing.out.empty());
}

ORVANA_TEST_CLASS(ToolTest)
#include "tst_tool.moc"
