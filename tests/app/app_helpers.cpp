#include "app_helpers.h"

#include "station/settingseditor.h"
#include "station_settings.h"
#include "testpaths.h"

#include <QSignalSpy>
#include <QTest>

namespace testsupport {

std::unique_ptr<RaceWindow> StartRaceWindow(const RaceWindowSetup& setup) {
    auto s = std::make_unique<RaceWindow>();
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
    if (setup.tune) {
        setup.tune(options);
    }
    s->engine = std::make_unique<station::Engine>(options);
    s->help = std::make_unique<TFormHelp>(folder / "info.htm");
    s->window = std::make_unique<TFormMain>(s->dialogs, *s->help);
    s->journalWindow = std::make_unique<TFormJournal>(*s->journal);
    s->window->AttachEngine(*s->engine);
    s->window->AttachJournal(*s->journalWindow);
    QSignalSpy shown(&s->engine->Settings(), &station::SettingsEditor::entriesShown);
    s->window->show();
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

} // namespace testsupport
