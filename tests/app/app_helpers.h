#pragma once

// The main window over a real engine that is connected to a scripted timing
// PC with a small race in its timing folder and publishes to a recording web
// server on loopback, with the journal window beside it.

#include "app/dialogs.h"
#include "app/formjournal.h"
#include "app/formmain.h"
#include "fake_computer.h"
#include "http_server.h"
#include "info/formhelp.h"
#include "station/courier.h"
#include "station/engine.h"
#include "station/journal.h"
#include "station/updateoffer.h"
#include "testpaths.h"
#include "timing_fixture.h"
#include "timing_pc.h"

#include <QByteArray>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace testsupport {

// Shows no dialog: a confirmation gets `confirm`, the folder choice
// `folder`; the messages the operator would read are kept.
class SilentDialogs final : public DialogSeam {
public:
    bool confirm = false; // the answer to every confirmation
    QString folder;       // the folder chosen; empty: the choice is cancelled
    QStringList informed; // "<title>: <text>" of every message, in order
    QString ChooseFolder(QWidget*, const QString&, const QString&) override { return folder; }
    bool Confirm(QWidget*, const QString&, const QString&) override { return confirm; }
    void Inform(QWidget*, const QString& title, const QString& text) override {
        informed << title + QStringLiteral(": ") + text;
    }
};

struct RaceWindow {
    QTemporaryDir dir;
    TimingPc pc;
    RecordingServer web;
    std::unique_ptr<TimingFiles> files;
    SilentDialogs dialogs;
    std::unique_ptr<station::Journal> journal;
    std::unique_ptr<station::Engine> engine;
    std::unique_ptr<TFormHelp> help;
    std::unique_ptr<TFormMain> window;
    std::unique_ptr<TFormJournal> journalWindow;
};

// How a test's station is set up: the feed counts as quiet after
// `silenceMs`; `tune` may change the options further; `webUrl` replaces the
// recording server's address; the station's password is `password` and its
// timing folder `timingFolder` under the test's folder, its user ID `user`. With `firstStart`
// the settings file holds the web address alone, as if nothing had been
// entered yet: the station does not connect. `computer`, when set, describes
// the computer under it instead of this one.
struct RaceWindowSetup {
    bool firstStart = false;
    int silenceMs = 15000;
    std::function<void(station::EngineOptions&)> tune;
    std::string webUrl;
    std::string user = "123";
    std::string password = "heslo";
    std::filesystem::path timingFolder = "chronyx";
    std::shared_ptr<ComputerState> computer;
};

// Short timers. Returns once the window is shown and the timing PC has the
// station's connection (on a first start: the window shows the entries), or
// a test failure was recorded.
std::unique_ptr<RaceWindow> StartRaceWindow(const RaceWindowSetup& setup = {});

// An install of the station for tests that start the real program: its
// settings file and engine options in a folder of its own. The program runs
// from the build (on Windows its libraries are there) and reads that
// settings file (`settingsFile` of the options), so that the install is that
// file, as one program folder would be; updates would be unpacked in the folder too.
class ProgramInstall {
public:
    ProgramInstall();

    // Writes the settings file and the engine options: `settingsFile`,
    // `outboxFile` and `programDir` in this folder, then `members` (JSON
    // members, each followed by a comma: "\"feedPort\": 5409, ").
    void Write(const QByteArray& ini, const QByteArray& members) const;
    // A start of the program, as the operator makes it, with `arguments` after the options.
    std::unique_ptr<QProcess> Start(const QStringList& arguments = {}) const;

    QString Path(const QString& name) const { return dir_.filePath(name); }
    std::filesystem::path SettingsFile() const { return PathOf(dir_) / "orvana_ruru.ini"; }
    QString OutboxFile() const { return dir_.filePath(QStringLiteral("outbox.json")); }
    // Where its programs keep their per-user data (the lock, the log files):
    // a folder of this install's own; on Windows the user's, shared by every
    // test's programs.
    std::filesystem::path DataFolder() const;
    // The journal's log file there, as it stands.
    QString Log() const;

private:
    QTemporaryDir dir_;
};

// Runs `function` of the test class `testClass` of this program again in a
// process of its own on a screen scaled by `scale` (1.25 for 125 %): Qt
// takes the scale only when the application starts. True when the child
// ended normally with every case passed and the functions of each name in
// `mustPass` among them ("Class::function(row)"); else `output` says why.
bool PassesScaled(const QString& scale, const QString& testClass, const QString& function,
                  const QStringList& mustPass, QByteArray& output);

} // namespace testsupport
