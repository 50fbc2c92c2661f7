#pragma once

// The check before the race ("Kontrola před závodem"): the whole chain the
// race will run on, walked in a few seconds, one line per item, each passed
// or not with what was found and, when it did not pass, what to do:
// - the settings complete, and the web address the built-in one (not a
//   rehearsal left in the settings file);
// - the timing folder: Online.scdb and the current event's two files
//   readable, the event's title, codex and heat;
// - the timing PC taking connections on its port (or the link's state, in
//   the running station);
// - the web service: its name resolved, connected, its TLS certificate valid,
//   the version check answered, the round trip and the upload rate measured
//   with real requests, and what they mean for this event's result list;
// - the account accepted, by publishing the online state the station would
//   publish anyway (only when asked);
// - the per-user data folder writable with free space;
// - another station running (of this install, or one writing the same outbox);
// - an update offered.
//
// The web's upload rate is measured with a POST of a known size to the
// version check's address, which the service answers with its version line
// whatever the request carries; no race endpoint ever gets a document it
// would not get anyway.
//
// The check blocks while it runs (each network step has its bound,
// readinessStepMs): the running station runs it on a thread of its own
// (ReadinessCheck), `orvana_ruru --check` on its only thread. The words of
// every line are made here, in the window's language (Qt's translation
// system), so that the window, `--check` and the journal say the same.

#include "publish/request.h"
#include "publish/writer.h"
#include "settings/settings.h"
#include "station/engineoptions.h"

#include <QDateTime>
#include <QMetaType>
#include <QObject>
#include <QString>
#include <atomic>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class QThread;

namespace station {

class Publisher;
class SettingsEditor;
class TimingLink;

enum class ReadinessItem {
    Settings,
    Rehearsal,
    TimingFolder,
    TimingPc,
    WebName,
    WebConnection,
    WebCertificate,
    WebVersion,
    WebSpeed,
    Account,
    DataFolder,
    OtherStation,
    Update,
};

// One line of the report.
struct ReadinessLine {
    ReadinessItem item = ReadinessItem::Settings;
    bool passed = false;
    QString text;    // what was found and, when it did not pass, what to do; the window's language
    QString english; // the same for the journal, with the technical detail
};

struct ReadinessReport {
    QDateTime at;
    QString version;      // the station's own, bare
    QString settingsFile; // the settings file checked
    std::vector<ReadinessLine> lines;
    bool accountChecked = false; // false: the account was not tried (not asked for)

    bool Passed() const;
};

// How the running station's link stands, for the check from its window: the
// timing PC keeps one link, so the check never makes a second one.
struct LinkState {
    bool wanted = false; // the link is started (a timing folder is set)
    bool connected = false;
    QString address; // "192.168.1.20:5409"
    QString reason;  // why it is down, in the operator's words
};

struct ReadinessInput {
    settings::TConfig config; // as the station holds it; an empty URL is the built-in one (serverUrl)
    std::string password;     // in plain form
    std::filesystem::path settingsFile;
    // The check runs inside the running station, whose link stands so; its
    // own locks are no other station's. Without it the check is a program
    // of its own (`--check`) and connects to the timing PC's port itself,
    // unless a station of this install runs.
    std::optional<LinkState> link;
    bool publishOnline = false; // try the account by publishing the online state
};

struct ReadinessHooks {
    // Each line as soon as it is known, in the report's order (on the check's thread).
    std::function<void(const ReadinessLine&)> lineDone;
    // Delivers the online document as the station delivers its documents
    // and answers how the service took it; empty: the check posts it itself.
    std::function<publish::Outcome(publish::WireDocument)> publishOnline;
    // Set: every exchange ends at once, and so does the check.
    const std::atomic<bool>* cancel = nullptr;
};

ReadinessReport CheckReadiness(const ReadinessInput& input, const EngineOptions& options,
                               const ReadinessHooks& hooks = {});

// The item's name ("Nastavení"), and "OK" or "CHYBA", in the window's language.
QString ReadinessTitle(ReadinessItem item);
QString ReadinessMark(bool passed);
// The line as the window shows it: "<name>: <text>".
QString ReadinessText(const ReadinessLine& line);
// The verdict under the lines ("Vše připraveno" / "Neprošlo 2 z 12 položek").
QString ReadinessSummary(const ReadinessReport& report);
// The whole report as plain text, for the standard output and for support.
QString ReadinessReportText(const ReadinessReport& report);
// Every line to the journal: the operator's words, then the English detail.
void JournalReadiness(const ReadinessReport& report);

// The check from the running station's window: on a thread of its own, with
// the station's settings, its link's state, and its publisher for the
// account. Lives on the engine's thread.
class ReadinessCheck : public QObject {
    Q_OBJECT
public:
    ReadinessCheck(EngineOptions options, TimingLink& link, const SettingsEditor& editor,
                   Publisher& publisher, QObject* parent = nullptr);
    ~ReadinessCheck() override;
    ReadinessCheck(const ReadinessCheck&) = delete;
    ReadinessCheck& operator=(const ReadinessCheck&) = delete;

    bool Running() const { return worker_ != nullptr; }
    // Ends a check in progress at once (the station is closing); from any thread.
    void Abort() { cancel_ = true; }

public Q_SLOTS:
    // The operator asked for the check; one at a time (a second ask while
    // one runs is dropped).
    void Run();

Q_SIGNALS:
    void started();
    void lineDone(const station::ReadinessLine& line);
    void finished(const station::ReadinessReport& report);

private:
    // The online document through the outbox, and the service's verdict on
    // it as the courier reports it (on the check's thread).
    publish::Outcome PublishOnline(publish::WireDocument document, const std::string& url,
                                   const std::string& user, const std::string& password);

    EngineOptions options_;
    TimingLink& link_;
    const SettingsEditor& editor_;
    Publisher& publisher_;
    QThread* worker_ = nullptr;
    std::atomic<bool> cancel_{false};
};

} // namespace station

Q_DECLARE_METATYPE(station::ReadinessLine)
Q_DECLARE_METATYPE(station::ReadinessReport)
