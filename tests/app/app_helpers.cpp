/*
 * Sets up the station for tests in three ways: as a window with its engine inside the test
 * process, as the real program started from an install folder, and as a rerun of the test program
 * at another screen scale. StartRaceWindow builds the parts in the order they depend on each
 * other. A ProgramInstall needs Write before Start, because Start passes the options file that
 * Write creates.
 */
#include "app_helpers.h"

#include "station/settingseditor.h"
#include "station_settings.h"
#include "testpaths.h"
#include "update/names.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcessEnvironment>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>

using namespace Qt::StringLiterals;

namespace testsupport {

std::unique_ptr<RaceWindow> StartRaceWindow(const RaceWindowSetup& setup) {
    auto s = std::make_unique<RaceWindow>();
    // Listens first, because the port is read for options.feedPort below.
    s->pc.Listen();
    const auto folder = PathOf(s->dir);
    s->files = std::make_unique<TimingFiles>(TimingFiles::Write(folder / setup.timingFolder, SmallRace()));
    StationSettings settings;
    settings.user = setup.user;
    settings.password = setup.password;
    settings.timingDir = folder / setup.timingFolder;
    settings.webBaseUrl = setup.webUrl.empty() ? s->web.BaseUrl() : setup.webUrl;
    if (setup.firstStart) {
        WriteBytes(folder / "orvana_ruru.ini", "[WEB]\nURL=" + settings.webBaseUrl + "/\n");
    } else {
        WriteStationSettings(folder / "orvana_ruru.ini", settings);
    }

    station::JournalOptions journalOptions;
    journalOptions.folder = folder / "logs";
    journalOptions.echo = false;
    s->journal = std::make_unique<station::Journal>(journalOptions);
    s->journal->Install();

    station::EngineOptions options;
    options.reconnectIntervalMs = 50;
    options.reconnectPauseMs = 50;
    options.watchdogIntervalMs = 20000;
    options.feedSilenceWarningMs = setup.silenceMs;
    options.answerTimeoutMs = 2000;
    options.connectTimeoutMs = 2000;
    options.feedPort = s->pc.Port();
    options.settingsFile = folder / "orvana_ruru.ini";
    options.outboxFile = folder / "outbox.json";
    // Runs after the defaults are set and before the engine is built, so tune can override any of
    // them, feedPort and the file paths included.
    if (setup.tune) {
        setup.tune(options);
    }
    s->engine =
        setup.computer != nullptr
            ? std::make_unique<station::Engine>(options, std::make_unique<FakeComputer>(setup.computer))
            : std::make_unique<station::Engine>(options);
    s->help = std::make_unique<TFormHelp>(folder / "info.htm");
    s->window = std::make_unique<TFormMain>(s->dialogs, *s->help);
    s->journalWindow = std::make_unique<TFormJournal>(*s->journal);
    s->window->AttachEngine(*s->engine);
    s->window->AttachJournal(*s->journalWindow);
    // Created before show(), so that an entriesShown sent while the window opens is counted too.
    QSignalSpy shown(&s->engine->Settings(), &station::SettingsEditor::entriesShown);
    s->window->show();
    // The QTest macros leave the enclosing function with a plain return, which would not compile
    // in a function returning a pointer. The lambda takes that return, so after a failed wait the
    // caller still gets the window and has to look at the recorded failure itself.
    [&] {
        QVERIFY(QTest::qWaitForWindowExposed(s->window.get()));
        if (setup.firstStart) {
            QTRY_VERIFY_WITH_TIMEOUT(!shown.isEmpty(), 10000);
            return;
        }
        QTRY_VERIFY_WITH_TIMEOUT(s->engine->TimingConnected() && s->pc.Last() != nullptr, 10000);
    }();
    return s;
}

ProgramInstall::ProgramInstall() = default;

void ProgramInstall::Write(const QByteArray& ini, const QByteArray& members) const {
    WriteBytes(testsupport::ToQString(SettingsFile()), ini);
    // Forward slashes, since a backslash in a Windows path would begin an escape in JSON.
    const auto quoted = [](const QString& path) {
        return "\"" + QDir::fromNativeSeparators(path).toUtf8() + "\"";
    };
    // members stands first and brings its own trailing comma, so an empty value gives valid JSON
    // too; with "feedPort": 5409, the text begins {"feedPort": 5409, "settingsFile": and so on.
    WriteBytes(Path(u"options.json"_s),
               "{" + members + "\"settingsFile\": " + quoted(testsupport::ToQString(SettingsFile())) +
                   ", \"outboxFile\": " + quoted(OutboxFile()) + ", \"programDir\": " + quoted(dir_.path()) +
                   "}");
}

// Returns without waiting for the program to come up. The caller must keep the QProcess for as
// long as the program should run, as its destructor kills a process that is still running.
std::unique_ptr<QProcess> ProgramInstall::Start(const QStringList& arguments) const {
    auto process = std::make_unique<QProcess>();
    process->setWorkingDirectory(dir_.path());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"XDG_DATA_HOME"_s, dir_.filePath(u"data"_s));
    environment.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
    process->setProcessEnvironment(environment);
    process->start(ToQString(BinaryDir() / "bin" / update::ExecutableFileName()),
                   QStringList{u"--engine-options"_s, Path(u"options.json"_s)} + arguments);
    return process;
}

std::filesystem::path ProgramInstall::DataFolder() const {
#ifdef Q_OS_WIN
    return std::filesystem::path(
               QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation).toStdU16String()) /
           "Orvana Ruru";
#else
    // Has to match the XDG_DATA_HOME that Start sets.
    return PathOf(dir_) / "data" / "Orvana Ruru";
#endif
}

// A log that is missing or cannot be opened reads as empty, so a test can poll it before the
// program has written anything.
QString ProgramInstall::Log() const {
    QFile log(ToQString(DataFolder() / "logs" / "orvana_ruru.log"));
    return log.open(QIODevice::ReadOnly) ? QString::fromUtf8(log.readAll()) : QString();
}

bool PassesScaled(const QString& scale, const QString& testClass, const QString& function,
                  const QStringList& mustPass, QByteArray& output) {
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"QT_SCALE_FACTOR"_s, scale);
    environment.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    // The results go to a file: under Wine a child's console output does not reach the pipe.
    QTemporaryDir results;
    if (!results.isValid()) {
        output = "no folder for the child's results";
        return false;
    }
    const QString file = results.filePath(u"results.txt"_s);
    child.start(QCoreApplication::applicationFilePath(), {testClass, function, u"-o"_s, file + u",txt"_s});
    const bool ended = child.waitForFinished(120000);
    QFile written(file);
    output = child.readAll() + (written.open(QIODevice::ReadOnly) ? written.readAll() : QByteArray());
    // ended is also false when the child did not start or ran past the two minutes.
    if (!ended || child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0) {
        return false;
    }
    // A skipped test also leaves the exit code at 0, so the PASS lines are looked up by name.
    for (const QString& passed : mustPass) {
        if (!output.contains(u"PASS   : %1"_s.arg(passed).toUtf8())) {
            return false;
        }
    }
    return true;
}

} // namespace testsupport
