#pragma once

#include "text/result.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

namespace station {

// The clocks the station reads. Every wait, pause and retry runs on the
// steady clock, which never jumps; the wall clock (the PC's time, which a time
// sync may set back or forward by hours) only stamps what must keep its age
// across a restart. Tests move the wall clock through a clock of their own.
class Clock {
public:
    Clock() = default;
    virtual ~Clock() = default;
    Clock(const Clock&) = delete;
    Clock& operator=(const Clock&) = delete;
    Clock(Clock&&) = delete;
    Clock& operator=(Clock&&) = delete;

    // ms since 1970 (UTC), as the PC's clock says.
    virtual std::int64_t WallMs() const;
    // ms of a clock that only goes forward, at a steady rate.
    virtual std::int64_t SteadyMs() const;
};

// The system's clocks.
const Clock& SystemClock();

// Every timer length, the feed port and the transport settings of the station
// in one place. The defaults are the values the station runs with at a race;
// tests shorten the timers and pick free ports.
struct EngineOptions {
    int reconnectIntervalMs = 1000;       // between two attempts to connect to the timing PC
    int watchdogIntervalMs = 9000;        // a feed silent this long counts as lost
    int onlineRetryMs = 1000;             // between two tries to read the online state
    int reconnectPauseMs = 5000;          // pause after dropping the link before connecting again
    int closeTickMs = 200;                // how often a close looks whether the link has ended
    int closeWaitMs = 3000;               // longest wait for the timing PC to end the link on close
    int feedSilenceWarningMs = 15000;     // a connected feed quiet this long is shown in the warning colour
    int lineHoldMs = 150;                 // an unfinished last line counts as complete after this silence
    int lineRestMs = 1000;                // ... or after this, once the feed has shown that it ends its lines
    std::size_t maxLineBytes = 64 * 1024; // a longer feed line is dropped
    std::uint16_t feedPort = 5409;        // the timing PC's feed port
    long answerTimeoutMs = 5000;          // each wait for answer data of a web request
    long connectTimeoutMs = 10000;        // connecting to the web service
    std::string caBundle;                 // trusted roots for HTTPS; empty: the system's
    std::filesystem::path settingsFile;   // empty: beside the executable
    std::filesystem::path programDir;     // where updates are unpacked; empty: the executable's folder
    long downloadTimeoutMs = 30 * 60 * 1000; // the whole update download
    long exchangeTimeoutMs = 30000;          // the whole exchange of one document with the web service
    long answerBodyMs = 1000;                // an answer's body may take this long to keep the connection
    int retryFirstMs = 1000;                 // a document that did not get through goes again after this,
    int retryMaxMs = 30000;                  // doubling up to this
    int courseMaxAgeMs = 20000;              // a "course" document older than this is never sent
    int outboxSaveMs = 300;                  // a document not accepted within this is in the outbox file
    std::filesystem::path outboxFile;        // empty: "outbox.json" in the per-user data folder
    int outboxLockRetryMs = 5000; // another station holds the outbox file: it is asked for again this often
    int timingTroubleMs = 3000;   // the timing databases cannot be read this long: the operator is told why
    int lockedTroubleMs = 10000;  // ... when the timing software holds a file locked, after this long
    int stuckKindMs = 60000; // one kind of document refused this long while others go: the operator is told
    const Clock* clock = nullptr; // nullptr: the system's clocks (SystemClock)
};

// Options for rehearsals and tests, from a JSON file whose members carry the
// names of the fields above (missing members keep their defaults); the
// reason (English) when the file cannot be read or is not such JSON.
orvana::Result<EngineOptions> ReadEngineOptions(const std::filesystem::path& file);

} // namespace station
