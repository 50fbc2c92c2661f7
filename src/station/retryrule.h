#pragma once

// What the station does after one exchange with the web service, as one pure
// decision: the outcome of the post, how often this document failed in a row
// and the pause in force in, what the courier must do out. The courier
// (courier.h) only carries it out on the steady clock and tells the operator.
//
// - Accepted (2xx): the document leaves; everything that waits goes now.
// - No answer (no connection, no answer in time, TLS or certificate refused):
//   the service is away, every document waits. The pause is retryFirstMs,
//   doubling with each further failure up to retryMaxMs.
// - 408, 429 and 5xx: the service refused this document for now. It goes
//   again after retryFirstMs, doubling with its own failures up to
//   retryMaxMs, while the others go on. A "Retry-After" on 429 or 503
//   (seconds or an HTTP date) speaks for the whole service: nothing goes
//   before it has passed (at least retryFirstMs, at most retryMaxMs; a date
//   in the past or a value that is neither is ignored).
// - 401 and 403 (the ID or the password), a redirect (3xx, never followed:
//   the address in the settings is wrong) and every other 4xx: sending the
//   same again cannot pass. The document is held until the operator saves new
//   entries or a newer document of its endpoint replaces it.

#include "publish/request.h"

#include <cstdint>
#include <optional>
#include <string_view>

namespace station {

struct RetryTimes {
    std::int64_t firstMs = 1000; // the first wait after a failure
    std::int64_t maxMs = 30000;  // the longest wait, however often it failed
};

enum class Verdict {
    Accepted,    // the service took the document
    ResendAfter, // this document goes again after waitMs; the others go on
    PauseAll,    // nothing goes for waitMs
    Hold,        // it waits for new entries or a newer document
};

// Why a document is held.
enum class HoldCause { None, Login, Redirect, Refused };

struct RetryDecision {
    Verdict verdict = Verdict::Accepted;
    std::int64_t waitMs = 0;           // ResendAfter, PauseAll
    HoldCause cause = HoldCause::None; // Hold
    bool serviceAskedToWait = false;   // the wait is the service's Retry-After
    bool operator==(const RetryDecision&) const = default;
};

// The decision after `outcome`, for a document that failed `failures` times
// in a row before (0 the first time), with `pauseMs` the pause in force (0
// while the service answers). `wallNowMs` is the wall clock (ms since 1970),
// against which a Retry-After date is read.
RetryDecision DecideRetry(const publish::Outcome& outcome, int failures, std::int64_t pauseMs,
                          const RetryTimes& times, std::int64_t wallNowMs);

// A Retry-After value as a wait in ms from `wallNowMs`: delay-seconds, or an
// HTTP date (IMF-fixdate, RFC 850 or asctime form). Nothing for a date that
// has passed or a value that is neither.
std::optional<std::int64_t> RetryAfterMs(std::string_view value, std::int64_t wallNowMs);

} // namespace station
