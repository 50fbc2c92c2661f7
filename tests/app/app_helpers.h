#pragma once

// The main window over a real engine that is connected to a scripted timing
// PC with a small race in its timing folder and publishes to a recording web
// server on loopback, with the journal window beside it.

#include "app/dialogs.h"
#include "app/formjournal.h"
#include "app/formmain.h"
#include "http_server.h"
#include "info/formhelp.h"
#include "station/courier.h"
#include "station/engine.h"
#include "station/journal.h"
#include "station/updateoffer.h"
#include "timing_fixture.h"
#include "timing_pc.h"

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
// entered yet: the station does not connect.
struct RaceWindowSetup {
    bool firstStart = false;
    int silenceMs = 15000;
    std::function<void(station::EngineOptions&)> tune;
    std::string webUrl;
    std::string user = "123";
    std::string password = "heslo";
    std::filesystem::path timingFolder = "chronyx";
};

// Short timers. Returns once the window is shown and the timing PC has the
// station's connection (on a first start: the window shows the entries), or
// a test failure was recorded.
std::unique_ptr<RaceWindow> StartRaceWindow(const RaceWindowSetup& setup = {});

} // namespace testsupport
