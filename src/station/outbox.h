#pragma once

// The outbox: the documents of the race that the web service has not yet
// accepted, at most one per endpoint (and online state, see Put), each bound
// to the service and account it was made for. A newer document of an
// endpoint replaces the waiting one (the web needs the latest state, not
// every state in between) and keeps its turn, so that no kind of document
// starves while documents come faster than the service takes them. Pure
// data, no clock of its own and no I/O, so that every rule can be tested as
// it stands; the courier (courier.h) sends, retries and keeps the outbox on
// disk.

#include "publish/endpoint.h"
#include "publish/writer.h"
#include "text/result.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace station {

// Where a document goes: the service's base URL and the user ID. Not the
// password: it is the operator's current one whenever a document is sent,
// and it is never written to the outbox file.
struct Target {
    std::string url;  // the service's base URL, ending with "/"
    std::string user; // the user ID; may be empty

    bool operator==(const Target&) const = default;
};

// One document waiting for the web service. Its wire form is kept as the
// writer made it, without the password (publish::WireDocument), which goes in
// only when it is sent. So the outbox file never holds the password, and a
// document refused for a wrong password goes out with the one the operator
// enters next.
struct Letter {
    publish::Endpoint endpoint = publish::Endpoint::Sync;
    publish::WireDocument document; // the wire form around the value of its "pass" member
    Target target;                  // where it may go, and nowhere else
    bool untargeted = false;        // read from a file that did not name targets (see Outbox::Adopt)
    std::int64_t madeMs = 0;        // when it was made, wall clock (ms since 1970, UTC): kept in the file
    std::int64_t madeAt = 0;        // when it was made, steady clock (ms): its age in this run
    std::uint64_t serial = 0;       // the order of making within the outbox
    std::uint64_t epoch = 0;        // the online state it belongs to (see Outbox::Put)
    std::int64_t notBefore = 0;     // steady clock (ms): not sent before, its own retry after a refusal
    int failures = 0;               // refusals in a row that a resend may cure
    bool held = false;              // refused for good (4xx): waits for new entries or a newer document
    bool tried = false;             // it went to the service (in flight, or refused since): its turn is used
    std::int64_t finishArrived =
        0; // "result": when its finish line arrived (steady ms); 0 otherwise; not kept
};

class Outbox {
public:
    // Takes a newly made document. It replaces the waiting document of its
    // endpoint within the same online state: in that one's place when that
    // one has not yet had its turn, else at the end of the line. So every
    // endpoint's latest document goes within one round of the others that
    // wait, however fast documents come. "delete" (clear the web) first drops
    // everything that waits. An "online" document begins a new online state
    // (another event or heat): documents made before it are never replaced
    // by documents made after it, lest the last result list of a heat give
    // way to the first of the next.
    void Put(Letter letter);

    // Drops the "course" document when it is older than maxAgeMs at `now`
    // (steady clock): competitors on the course shown late would be wrong,
    // not late. True when one was dropped.
    bool DropStaleCourse(std::int64_t now, std::int64_t maxAgeMs);

    // The next letter to send at `now` (steady clock): the first in line that
    // is not held and not waiting for its own retry. Nothing made after a
    // waiting "delete" goes before it: the web would clear what it just got.
    // A letter never overtakes an older one of its endpoint that may still
    // go (one from before an online fence waiting for its own retry): the web
    // would end with the older document. Only a held one (refused for good)
    // may be overtaken, and the newer one's acceptance then drops it.
    const Letter* Next(std::int64_t now) const;
    // The earliest time (steady clock) a letter that waits for its own retry
    // may go; 0 when none does.
    std::int64_t NextRetry() const;

    // The letter of this serial went to the service: its turn is used, and a
    // newer document of its endpoint goes to the end of the line.
    void Sending(std::uint64_t serial);
    // The letter of this serial never reached the service (no connection, no
    // answer): its turn is not used, and it keeps its place in the line.
    void NotDelivered(std::uint64_t serial);
    // The letter of this serial and endpoint was accepted: it leaves, and so
    // does every older letter of its endpoint (from before an online fence,
    // or held): sent after it, they would put an older state on the web.
    // False when the letter itself was no longer there (replaced meanwhile).
    bool Accept(std::uint64_t serial, publish::Endpoint endpoint);
    // The service refused it, and the same document may pass later: it waits
    // until `retryAt` (steady clock).
    void Defer(std::uint64_t serial, std::int64_t retryAt);
    // The service refused it for good (401, 404, a redirect ...): it waits
    // for new entries or a newer document.
    void Hold(std::uint64_t serial);
    // New entries: every held letter may go again.
    void ReleaseHeld();
    // The service is back: every letter waiting for its own retry goes now.
    void RetryNow();

    // Letters read from a file without targets are taken as made for
    // `target` (the settings in force when they are first known).
    void Adopt(const Target& target);
    // Takes out every letter made for another target than `target`, except
    // the one of serial `keep` (in flight: it goes where it was made for),
    // and returns them in their order. They are never sent to `target`.
    std::vector<Letter> TakeOtherTargets(const Target& target, std::uint64_t keep = 0);
    // The letters of `older` (read from the outbox file after this outbox
    // began) go before this outbox's own, as if made first: a letter of this
    // outbox replaces an older one of its endpoint as Put does. Serials
    // change: what became of them.
    struct Absorbed {
        std::vector<std::pair<std::uint64_t, std::uint64_t>> renumbered; // this outbox's: was, is
        std::vector<std::uint64_t> older;                                // the serials of older's letters
    };
    Absorbed Absorb(Outbox older);

    // Letters read from a file get their age in this run (madeAt, steady
    // clock) from the wall-clock time they were stamped with. A stamp in the
    // future, or further back than longestAgeMs, says nothing of the
    // document's age but that the PC's clock was wrong: such a letter counts
    // as just made.
    void AgeFromWallClock(std::int64_t wallNowMs, std::int64_t steadyNowMs, std::int64_t longestAgeMs);

    std::size_t Size() const { return letters_.size(); }
    bool Empty() const { return letters_.empty(); }
    const std::deque<Letter>& Letters() const { return letters_; }
    // The letter of this serial; nullptr when it is no longer there.
    const Letter* Find(std::uint64_t serial) const;

    // The outbox file: a JSON object {"format": "orvana-outbox", "version": 2,
    // "letters": [{"endpoint", "made", "url", "user", "head", "tail"}, ...]}.
    // A letter is read back as neither held, deferred nor tried: the entries
    // may have changed. A file of version 1 (without "url" and "user") is
    // read too; its letters are untargeted.
    std::string Serialize() const;
    static std::string Serialize(const std::vector<Letter>& letters);
    // The outbox of such a file; a failure names what is wrong with it.
    static orvana::Result<Outbox> Parse(std::string_view bytes);

private:
    std::deque<Letter> letters_;
    std::uint64_t nextSerial_ = 1;
    std::uint64_t epoch_ = 0;
};

} // namespace station
