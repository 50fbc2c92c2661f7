#pragma once

// The outbox: the documents of the race that the web service has not yet
// accepted, at most one per endpoint (and online state, see Put). A newer
// document of an endpoint replaces the waiting one (the web needs the latest
// state, not every state in between); documents of different endpoints wait
// in the order they were made. Pure data, no clock of its own and no I/O,
// so that every rule can be tested as it stands; the courier (courier.h)
// sends, retries and keeps the outbox on disk.

#include "publish/writer.h"
#include "text/result.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

namespace station {

// One document waiting for the web service. Its wire form is kept as the
// writer made it, without the password (publish::WireDocument), which goes in
// only when it is sent. So the outbox file never holds the password, and a
// document refused for a wrong password goes out with the one the operator
// enters next.
struct Letter {
    std::string endpoint;
    publish::WireDocument document; // the wire form around the value of its "pass" member
    std::int64_t madeMs = 0;        // when it was made, ms since 1970 (UTC): kept across restarts
    std::uint64_t serial = 0;       // the order of making within the outbox
    std::uint64_t epoch = 0;        // the online state it belongs to (see Outbox::Put)
    std::int64_t notBeforeMs = 0;   // not sent before (ms since 1970): its own retry after a refusal
    int failures = 0;               // refusals in a row that a resend may cure
    bool held = false;              // refused for good (4xx): waits for new entries or a newer document
    std::int64_t finishArrived =
        0; // "result": when its finish line arrived (steady ms); 0 otherwise; not kept
};

class Outbox {
public:
    // Takes a newly made document: it replaces the waiting document of its
    // endpoint and goes to the end of the line; "delete" (clear the web)
    // first drops everything that waits. An "online" document begins a new
    // online state (another event or heat): documents made before it are
    // never replaced by documents made after it, lest the last result list
    // of a heat give way to the first of the next.
    void Put(Letter letter);

    // Drops the "course" document when it is older than maxAgeMs at nowMs:
    // competitors on the course shown late would be wrong, not late. True
    // when one was dropped.
    bool DropStaleCourse(std::int64_t nowMs, std::int64_t maxAgeMs);

    // The next letter to send at nowMs: the first in line that is not held
    // and not waiting for its own retry. Nothing made after a waiting
    // "delete" goes before it: the web would clear what it just got. A
    // letter never overtakes an older one of its endpoint that may still go
    // (one from before an online fence waiting for its own retry): the web
    // would end with the older document. Only a held one (refused for good)
    // may be overtaken, and the newer one's acceptance then drops it.
    const Letter* Next(std::int64_t nowMs) const;
    // The earliest time a letter that waits for its own retry may go; 0 when
    // none does.
    std::int64_t NextRetryMs() const;

    // The letter of this serial and endpoint was accepted: it leaves, and so
    // does every older letter of its endpoint (from before an online fence,
    // or held): sent after it, they would put an older state on the web.
    // False when the letter itself was no longer there (replaced meanwhile).
    bool Accept(std::uint64_t serial, std::string_view endpoint);
    // The service refused it, and the same document may pass later (408,
    // 429, 5xx): it waits until retryAtMs.
    void Defer(std::uint64_t serial, std::int64_t retryAtMs);
    // The service refused it for good (401, 404, ...): it waits for new
    // entries or a newer document.
    void Hold(std::uint64_t serial);
    // New entries: every held letter may go again.
    void ReleaseHeld();
    // The service is back: every letter waiting for its own retry goes now.
    void RetryNow();

    std::size_t Size() const { return letters_.size(); }
    bool Empty() const { return letters_.empty(); }
    const std::deque<Letter>& Letters() const { return letters_; }

    // The outbox file: a JSON object {"format": "orvana-outbox", "version": 1,
    // "letters": [{"endpoint", "made", "head", "tail"}, ...]}. A letter is
    // read back as neither held nor deferred: the entries may have changed.
    std::string Serialize() const;
    // The outbox of such a file; a failure names what is wrong with it.
    static orvana::Result<Outbox> Parse(std::string_view bytes);

private:
    std::deque<Letter> letters_;
    std::uint64_t nextSerial_ = 1;
    std::uint64_t epoch_ = 0;
};

// The endpoints a document may go to.
bool IsEndpoint(std::string_view name);

} // namespace station
