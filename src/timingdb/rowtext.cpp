/*
 * Lays out times in hundredths of a second as text such as "1:05.43" and turns file paths into
 * read-only SQLite URIs. The text overload deals with "0" and with parsing, then hands the number
 * to the integer overload, which does the layout. Text that does not parse throws before anything
 * is appended, so the caller's string is then unchanged.
 */
#include "timingdb/rowtext.h"

#include "text/fields.h"
#include "text/json.h"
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
    // Only the exact text "0" appends nothing; the number 0 passed straight to the integer
    // overload comes out as "0.00".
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
    // A negative value (only bad data gives one) is written as "-" and the
    // magnitude, so that its digits stay readable.
    auto magnitude = static_cast<std::uint64_t>(hundredths);
    if (hundredths < 0) {
        out.push_back('-');
        // Unsigned negation wraps modulo 2^64, so even the smallest int64 value gets its right
        // magnitude, where negating the signed value would overflow.
        magnitude = 0 - magnitude;
    }
    // 6543 gives 65 seconds and 1 minute, hence "1:05.43"; 543 has no minutes and gives "5.43".
    // Minutes do not roll over into hours: 360000 is "60:00.00".
    const std::uint64_t seconds = magnitude / 100;
    const std::uint64_t minutes = seconds / 60;
    std::array<char, 24> digits{};
    auto appendNumber = [&out, &digits](std::uint64_t number) {
        const auto result = std::to_chars(digits.data(), digits.data() + digits.size(), number);
        out.append(digits.data(), static_cast<std::size_t>(result.ptr - digits.data()));
    };
    auto appendTwoDigits = [&out](std::uint64_t number) {
        out.push_back(static_cast<char>('0' + number / 10));
        out.push_back(static_cast<char>('0' + number % 10));
    };
    if (minutes > 0) {
        appendNumber(minutes);
        out.push_back(':');
        appendTwoDigits(seconds % 60);
    } else {
        appendNumber(seconds);
    }
    out.push_back('.');
    appendTwoDigits(magnitude % 100);
}

std::string ReadOnlyFileUri(std::string_view path) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string uri = "file:";
    for (char ch : path) {
        // The shift and mask below index kHex, so the byte must not be negative; a space (0x20)
        // becomes "%20".
        const auto c = static_cast<unsigned char>(ch);
        const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                                c == '-' || c == '.' || c == '_' || c == '~';
        if (unreserved) {
            uri.push_back(ch);
        } else {
            uri.push_back('%');
            uri.push_back(kHex[c >> 4U]);
            uri.push_back(kHex[c & 0x0FU]);
        }
    }
    uri.append("?mode=ro");
    return uri;
}

} // namespace timingdb::detail
