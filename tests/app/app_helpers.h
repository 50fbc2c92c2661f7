#pragma once

// The main window over a real engine that is connected to a scripted timing
// PC with a small race in its timing folder and publishes to a recording web
// server on loopback, with the journal window beside it.

#include "app/dialogs.h"
#include "app/formjournal.h"
#include "app/formmain.h"
#include "http_server.h"
#include "info/formhelp.h"
#include "station/engine.h"
#include "station/journal.h"
#include "timing_fixture.h"
#include "timing_pc.h"

#include <QTemporaryDir>
#include <filesystem>
#include <memory>
#include <string>

namespace testsupport {

// Answers no dialog: the windows here ask none.
class SilentDialogs final : public DialogSeam {
public:
    QString ChooseFolder(QWidget*, const QString&, const QString&) override { return {}; }
    bool Confirm(QWidget*, const QString&, const QString&) override { return false; }
    void Inform(QWidget*, const QString&, const QString&) override {}
};

struct RaceWindow {
    QTemporaryDir dir;
    TimingPc pc;
    RecordingServer web;
    std::unique_ptr<TimingFiles> files;
    SilentDialogs dialogs;
    std::unique_ptr<station::Journal> journal;
    std::unique_ptr<Engine> engine;
    std::unique_ptr<TFormHelp> help;
    std::unique_ptr<TFormMain> window;
    std::unique_ptr<TFormJournal> journalWindow;
};

// Short timers; the feed counts as quiet after `silenceMs`. Returns once the
// window is shown and the timing PC has the station's connection (or a test
// failure was recorded).
// The station's password is `password` and its timing folder `timingFolder`
// under the test's folder.
std::unique_ptr<RaceWindow> StartRaceWindow(int silenceMs = 15000, const std::string& password = "heslo",
                                            const std::filesystem::path& timingFolder = "chronyx");

} // namespace testsupport
