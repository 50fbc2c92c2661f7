/*
 * Turns the outcome of one post into a verdict, a wait and a cause for holding. DecideRetry tests
 * its cases in order and the first match returns, so a readable Retry-After is tried before the
 * document's own doubling wait. RetryAfterMs takes plain digits as seconds and passes other text
 * to HttpDateMs, which cuts the date into tokens and counts days from 1970. A part that cannot be
 * read comes back as -1, 0 or an empty optional, and the header is then ignored. No state is kept
 * and no clock is read here: failures, pause and wall time come from the caller.
 */
#include "station/retryrule.h"

#include <algorithm>
#include <array>
#include <string>
#include <vector>

namespace station {

namespace {

// Empty text is not a number, and a sign or a blank fails too, so Number never meets anything but
// digits.
bool AllDigits(std::string_view text) {
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A number of at most `maxDigits` digits; -1 for anything else.
std::int64_t Number(std::string_view text, std::size_t maxDigits) {
    // The length limit also keeps the sum below from overflowing; callers pass at most 6.
    if (!AllDigits(text) || text.size() > maxDigits) {
        return -1;
    }
    std::int64_t value = 0;
    for (const char c : text) {
        value = value * 10 + (c - '0');
    }
    return value;
}

// Case-sensitive; 0 stands for an unknown name and is refused by the range check in HttpDateMs.
int MonthOf(std::string_view name) {
    static constexpr std::array<std::string_view, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const auto* const found = std::find(kMonths.begin(), kMonths.end(), name);
    return found == kMonths.end() ? 0 : static_cast<int>(found - kMonths.begin()) + 1;
}

// Days from 1970-01-01 to the date of the proleptic Gregorian calendar.
std::int64_t DaysFromCivil(std::int64_t year, int month, int day) {
    // The year is counted from March, so a leap day falls at its end; January and February belong
    // to the year before.
    year -= month <= 2 ? 1 : 0;
    const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
    const std::int64_t yearOfEra = year - era * 400;
    // With March as month 0, (153 * m + 2) / 5 is the number of days before month m: 31 for April,
    // 61 for May.
    const std::int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const std::int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    // 400 years have 146097 days, and 719468 moves the zero to 1970. For 1970-01-01 the year
    // becomes 1969: era 4 gives 584388, dayOfEra is 135080, and the result is 0.
    return era * 146097 + dayOfEra - 719468;
}

// An HTTP date in ms since 1970; nothing when it is none of the three forms.
std::optional<std::int64_t> HttpDateMs(std::string_view value) {
    std::vector<std::string_view> tokens;
    std::size_t start = std::string_view::npos;
    // Runs one step past the end so that the last token is closed too; the size test comes first
    // and keeps value[i] in range.
    for (std::size_t i = 0; i <= value.size(); ++i) {
        const bool separator = i == value.size() || value[i] == ' ' || value[i] == ',' || value[i] == '-' ||
                               value[i] == ':' || value[i] == '\t';
        if (separator && start != std::string_view::npos) {
            tokens.push_back(value.substr(start, i - start));
            start = std::string_view::npos;
        } else if (!separator && start == std::string_view::npos) {
            start = i;
        }
    }
    // Weekday, then "06 Nov 1994 08 49 37 GMT" (IMF-fixdate, RFC 850) or
    // "Nov 6 08 49 37 1994" (asctime).
    if (tokens.size() < 7 || AllDigits(tokens[0])) {
        return std::nullopt;
    }
    std::int64_t day = 0;
    std::int64_t year = 0;
    int month = 0;
    std::size_t clock = 0;
    if (AllDigits(tokens[1])) {
        if (tokens.size() != 8 || tokens[7] != "GMT") {
            return std::nullopt;
        }
        day = Number(tokens[1], 2);
        month = MonthOf(tokens[2]);
        year = Number(tokens[3], 4);
        // 94 becomes 1994 and 37 becomes 2037. Two characters that are no digits give -1, skip
        // this branch and are refused by the length test.
        if (tokens[3].size() == 2 && year >= 0) {
            year += year < 70 ? 2000 : 1900;
        } else if (tokens[3].size() != 4) {
            return std::nullopt;
        }
        clock = 4;
    } else {
        if (tokens.size() != 7) {
            return std::nullopt;
        }
        month = MonthOf(tokens[1]);
        day = Number(tokens[2], 2);
        year = Number(tokens[6], 4);
        clock = 3;
    }
    const std::int64_t hour = Number(tokens[clock], 2);
    const std::int64_t minute = Number(tokens[clock + 1], 2);
    const std::int64_t second = Number(tokens[clock + 2], 2);
    // Also catches the -1 of any unreadable number. Second 60 is let through for a leap second.
    if (month == 0 || day < 1 || day > 31 || year < 1970 || hour < 0 || hour > 23 || minute < 0 ||
        minute > 59 || second < 0 || second > 60) {
        return std::nullopt;
    }
    const std::int64_t days = DaysFromCivil(year, month, static_cast<int>(day));
    return ((days * 24 + hour) * 60 + minute) * 60000 + second * 1000;
}

} // namespace

std::optional<std::int64_t> RetryAfterMs(std::string_view value, std::int64_t wallNowMs) {
    if (AllDigits(value)) {
        // More than a day is as good as any long wait; the digits need not fit.
        const std::int64_t seconds = value.size() > 6 ? 86400 : Number(value, 6);
        // Six digits can still exceed a day, hence the second bound. "120" gives 120000 ms; "0"
        // gives 0, which DecideRetry raises to firstMs.
        return std::min<std::int64_t>(seconds, 86400) * 1000;
    }
    const auto at = HttpDateMs(value);
    if (!at || *at <= wallNowMs) {
        return std::nullopt;
    }
    return *at - wallNowMs;
}

RetryDecision DecideRetry(const publish::Outcome& outcome, int failures, std::int64_t pauseMs,
                          const RetryTimes& times, std::int64_t wallNowMs) {
    // std::clamp needs firstMs <= maxMs. With the default times a request for 120 s is cut to 30
    // s.
    const auto bounded = [&times](std::int64_t ms) { return std::clamp(ms, times.firstMs, times.maxMs); };
    // Tested before the code, which means nothing without an answer. With the default times the
    // pauses run 1000, 2000, 4000, 8000, 16000 and then 30000 ms.
    if (outcome.failure != publish::Failure::None) {
        // No answer: the whole service is away.
        return {Verdict::PauseAll, pauseMs == 0 ? times.firstMs : bounded(pauseMs * 2), HoldCause::None,
                false};
    }
    const long code = outcome.code;
    if (code >= 200 && code <= 299) {
        return {};
    }
    // Without a usable Retry-After both codes fall through to the next case, where only this
    // document waits.
    if (code == 429 || code == 503) {
        if (const auto asked = RetryAfterMs(outcome.retryAfter, wallNowMs)) {
            return {Verdict::PauseAll, bounded(*asked), HoldCause::None, true};
        }
    }
    if (code == 408 || code == 429 || code >= 500) {
        // Doubling with this document's failures; the shift cannot overflow.
        const std::int64_t wait = times.firstMs << std::clamp(failures, 0, 30);
        // With the default times, 0 failures wait 1000 ms, 1 waits 2000, and 5 would give 32000,
        // cut to 30000.
        return {Verdict::ResendAfter, bounded(wait), HoldCause::None, false};
    }
    if (code == 401 || code == 403) {
        return {Verdict::Hold, 0, HoldCause::Login, false};
    }
    if (code >= 300 && code <= 399) {
        return {Verdict::Hold, 0, HoldCause::Redirect, false};
    }
    // Every other answer (4xx, a 1xx that ended the exchange, a code outside
    // the classes): the same document cannot pass.
    return {Verdict::Hold, 0, HoldCause::Refused, false};
}

} // namespace station
