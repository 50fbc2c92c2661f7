/*
 * Works on raw bytes, with no locale and no state kept between calls. Utf8Length alone decides
 * what a valid character is, and ValidUtf8 and AppendJsonEscaped both advance by its result, so
 * they repair broken input alike. JsonEscape only wraps AppendJsonEscaped with a fresh string.
 * SplitFields and ParseDecimal do not trim, so text that may carry blanks has to go through
 * TrimBlanks before it is parsed as a number.
 */
#include "publish/text.h"

#include <charconv>
#include <system_error>

namespace publish {

namespace {

bool IsQuote(char c) {
    return c == '"' || c == '\'';
}

bool InRange(unsigned char c, unsigned char low, unsigned char high) {
    return c >= low && c <= high;
}

// Length of the well-formed UTF-8 character that starts at text[at] (1 to 4),
// or 0 when the bytes there are not one.
std::size_t Utf8Length(std::string_view text, std::size_t at) {
    // Reads past the end give 0, which lies outside every continuation range, so a truncated
    // sequence fails the checks below without a length test of its own.
    const auto byte = [&](std::size_t offset) -> unsigned char {
        return at + offset < text.size() ? static_cast<unsigned char>(text[at + offset]) : 0;
    };
    const unsigned char lead = byte(0);
    if (lead < 0x80) {
        return 1;
    }
    const auto continuation = [&](std::size_t offset) { return InRange(byte(offset), 0x80, 0xBF); };
    // C0 and C1 are left out because they could only start overlong forms of ASCII. C3 A9 gives 2,
    // while C3 at the end of the text gives 0.
    if (InRange(lead, 0xC2, 0xDF)) {
        return continuation(1) ? 2 : 0;
    }
    if (InRange(lead, 0xE0, 0xEF)) {
        // E0 needs A0..BF (no overlong forms), ED needs 80..9F (no surrogates).
        const unsigned char low = lead == 0xE0 ? 0xA0 : 0x80;
        const unsigned char high = lead == 0xED ? 0x9F : 0xBF;
        return InRange(byte(1), low, high) && continuation(2) ? 3 : 0;
    }
    if (InRange(lead, 0xF0, 0xF4)) {
        // F0 needs 90..BF (no overlong forms), F4 needs 80..8F (at most U+10FFFF).
        const unsigned char low = lead == 0xF0 ? 0x90 : 0x80;
        const unsigned char high = lead == 0xF4 ? 0x8F : 0xBF;
        return InRange(byte(1), low, high) && continuation(2) && continuation(3) ? 4 : 0;
    }
    return 0;
}

} // namespace

// With ';' the text a;"x;""y";;b gives three items: a, "x;""y" and b. Because empty items vanish,
// an item's index is not its column number in the line.
std::vector<std::string> SplitFields(std::string_view text, char separator) {
    std::vector<std::string> items;
    std::string item;
    char quote = '\0'; // the quote of the open stretch, '\0' outside one
    const auto finishItem = [&] {
        if (!item.empty()) {
            items.push_back(std::move(item));
            // A moved-from string has unspecified content, so it must be cleared before the next
            // item is collected.
            item.clear();
        }
    };
    for (std::size_t i = 0; i < text.size() && text[i] != '\0'; ++i) {
        const char c = text[i];
        if (quote != '\0') {
            item += c;
            if (c == quote) {
                if (i + 1 < text.size() && text[i + 1] == quote) {
                    item += quote;
                    ++i;
                } else {
                    quote = '\0';
                }
            }
        } else if (IsQuote(c)) {
            quote = c;
            item += c;
        } else if (c == separator || c == '\r' || c == '\n') {
            finishItem();
        } else {
            item += c;
        }
    }
    // The last item has no separator after it. A stretch that was never closed also ends here, as
    // one item with any separators and line ends it swallowed.
    finishItem();
    return items;
}

std::optional<long long> ParseDecimal(std::string_view text) {
    if (text.empty() || text.front() == '+') {
        return std::nullopt;
    }
    long long value = 0;
    const char* const end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value, 10);
    // from_chars stops quietly at the first character it cannot use, so "12x" succeeds with 12 and
    // only the comparison with `end` rejects it. The error code covers missing digits and
    // overflow.
    if (error != std::errc() || stop != end) {
        return std::nullopt;
    }
    return value;
}

// The result is a view into the caller's storage and is valid only as long as that is.
std::string_view TrimBlanks(std::string_view text) {
    // Without the cast, bytes from 0x80 up would be negative where char is signed, and UTF-8
    // letters at the ends would be trimmed as blanks.
    const auto blank = [](char c) { return static_cast<unsigned char>(c) <= 0x20; };
    while (!text.empty() && blank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && blank(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

std::string ValidUtf8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t length = Utf8Length(text, i);
        // Only one byte is skipped, so a good character right after a broken lead survives: C3 41
        // becomes "?A".
        if (length == 0) {
            out += '?';
            ++i;
        } else {
            out.append(text.substr(i, length));
            i += length;
        }
    }
    return out;
}

// Appends without clearing `out`. `text` must not be a view into `out`, since growing the string
// can move its storage.
void AppendJsonEscaped(std::string& out, std::string_view text) {
    constexpr std::string_view kHex = "0123456789ABCDEF";
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x80) {
            const std::size_t length = Utf8Length(text, i);
            if (length == 0) {
                out += '?';
                ++i;
            } else {
                out.append(text.substr(i, length));
                i += length;
            }
            continue;
        }
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\f':
            out += "\\f";
            break;
        case '\r':
            out += "\\r";
            break;
        default:
            if (c < 0x20) {
                out += "\\u00";
                out += kHex[c >> 4U];
                out += kHex[c & 0x0FU];
            } else {
                out += static_cast<char>(c);
            }
            break;
        }
        ++i;
    }
}

std::string JsonEscape(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 8);
    AppendJsonEscaped(out, text);
    return out;
}

} // namespace publish
