/*
 * Writes two kinds of text: race times from hundredths of a second, and the URIs through which
 * SQLite opens files read-only. The text overload of AppendRaceTime only parses and hands the
 * number to the other, which lays out the digits. A text that is no number throws before anything
 * is appended.
 */
#include "timingdb/racetime.h"

#include "text/fields.h"
#include "text/utf8.h"

#include <array>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <stdexcept>

namespace timingdb::detail {

void AppendRaceTime(std::string& out, std::string_view hundredths) {
    // Only this overload leaves a zero out; the number 0 given to the other one is written as
    // "0.00".
    if (hundredths == "0") {
        return;
    }
    const std::optional<long long> value = text::ParseDecimal(hundredths);
    if (!value) {
        throw std::invalid_argument("not a time in hundredths: " + text::ValidUtf8(hundredths));
    }
    AppendRaceTime(out, static_cast<std::int64_t>(*value));
}

void AppendRaceTime(std::string& out, std::int64_t hundredths) {
    // Written into a buffer of its own and appended once: the result pass
    // writes up to four times a row.
    std::array<char, 48> buffer{};
    char* p = buffer.data();
    char* const end = buffer.data() + buffer.size();
    // A negative value (only bad data gives one) is written as "-" and the
    // magnitude, so that its digits stay readable.
    auto magnitude = static_cast<std::uint64_t>(hundredths);
    if (hundredths < 0) {
        *p++ = '-';
        // Unsigned subtraction is defined even for the smallest 64-bit value, whose signed
        // negation would overflow.
        magnitude = 0 - magnitude;
    }
    const std::uint64_t seconds = magnitude / 100;
    // 12345 gives 123 seconds and 2 minutes, written "2:03.45"; 5999 gives no minutes and is
    // written "59.99".
    const std::uint64_t minutes = seconds / 60;
    const auto twoDigits = [&p](std::uint64_t number) {
        *p++ = static_cast<char>('0' + number / 10);
        *p++ = static_cast<char>('0' + number % 10);
    };
    if (minutes > 0) {
        p = std::to_chars(p, end, minutes).ptr;
        *p++ = ':';
        twoDigits(seconds % 60);
    } else {
        p = std::to_chars(p, end, seconds).ptr;
    }
    *p++ = '.';
    twoDigits(magnitude % 100);
    out.append(buffer.data(), static_cast<std::size_t>(p - buffer.data()));
}

std::string ReadOnlyFileUri(std::string_view path) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string uri = "file:";
    for (char ch : path) {
        const auto c = static_cast<unsigned char>(ch);
        const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                                c == '-' || c == '.' || c == '_' || c == '~';
        if (unreserved) {
            uri.push_back(ch);
        } else {
            // A space becomes %20. Even "/" is encoded, as %2F, so a path starting with "//" is
            // not taken for a host name; SQLite decodes it before opening.
            uri.push_back('%');
            uri.push_back(kHex[c >> 4U]);
            uri.push_back(kHex[c & 0x0FU]);
        }
    }
    uri.append("?mode=ro");
    return uri;
}

} // namespace timingdb::detail
