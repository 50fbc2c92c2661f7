#include "timingdb/rowtext.h"

#include "timingdb/uSQLiteComm.h"

#include <array>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <stdexcept>

namespace uSQLiteComm {

namespace {

// Length of the well-formed UTF-8 sequence that starts at p[0] (a byte >= 0x80),
// or 0 when the bytes there are not one: overlong forms, surrogates and code
// points above U+10FFFF count as invalid.
std::size_t Utf8SequenceLength(const unsigned char* p, std::size_t available) {
    const unsigned char lead = p[0];
    auto continuation = [](unsigned char c) { return (c & 0xC0U) == 0x80U; };
    if (lead < 0xC2U) {
        return 0;
    }
    if (lead < 0xE0U) {
        return available >= 2 && continuation(p[1]) ? 2 : 0;
    }
    if (lead < 0xF0U) {
        if (available < 3) {
            return 0;
        }
        const unsigned char low = lead == 0xE0U ? 0xA0U : 0x80U;
        const unsigned char high = lead == 0xEDU ? 0x9FU : 0xBFU;
        return p[1] >= low && p[1] <= high && continuation(p[2]) ? 3 : 0;
    }
    if (lead < 0xF5U) {
        if (available < 4) {
            return 0;
        }
        const unsigned char low = lead == 0xF0U ? 0x90U : 0x80U;
        const unsigned char high = lead == 0xF4U ? 0x8FU : 0xBFU;
        return p[1] >= low && p[1] <= high && continuation(p[2]) && continuation(p[3]) ? 4 : 0;
    }
    return 0;
}

} // namespace

std::string ValidUtf8(std::string_view bytes) {
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t size = bytes.size();
    std::string out;
    out.reserve(size);
    std::size_t start = 0;
    std::size_t i = 0;
    while (i < size) {
        if (data[i] < 0x80U) {
            ++i;
            continue;
        }
        const std::size_t length = Utf8SequenceLength(data + i, size - i);
        if (length != 0) {
            i += length;
            continue;
        }
        out.append(bytes.data() + start, i - start);
        out.push_back('?');
        ++i;
        start = i;
    }
    out.append(bytes.data() + start, size - start);
    return out;
}

namespace detail {

namespace {

// What a byte needs in a JSON string: nothing, an escape, or a UTF-8 check.
enum : unsigned char { kPlain = 0, kEscape = 1, kMultiByte = 2 };

constexpr std::array<unsigned char, 256> MakeByteClasses() {
    std::array<unsigned char, 256> classes{};
    for (std::size_t c = 0; c < 256; ++c) {
        classes[c] = c < 0x20 || c == '"' || c == '\\' ? kEscape : c >= 0x80 ? kMultiByte : kPlain;
    }
    return classes;
}

constexpr std::array<unsigned char, 256> kByteClasses = MakeByteClasses();

// True when none of the eight bytes at p needs attention: no byte below 32,
// none from 128 up, no '"' and no '\\' (word-at-a-time tests for a zero byte).
bool EightPlainBytes(const unsigned char* p) {
    constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
    constexpr std::uint64_t kHighs = 0x8080808080808080ULL;
    std::uint64_t x = 0;
    std::memcpy(&x, p, sizeof x);
    auto hasZero = [](std::uint64_t v) { return (v - kOnes) & ~v & kHighs; };
    const std::uint64_t below32 = (x - kOnes * 0x20U) & ~x & kHighs;
    return ((x & kHighs) | below32 | hasZero(x ^ (kOnes * '"')) | hasZero(x ^ (kOnes * '\\'))) == 0;
}

void AppendEscape(std::string& out, unsigned char c) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    switch (c) {
    case '"':
        out.append("\\\"");
        break;
    case '\\':
        out.append("\\\\");
        break;
    case '\b':
        out.append("\\b");
        break;
    case '\t':
        out.append("\\t");
        break;
    case '\n':
        out.append("\\n");
        break;
    case '\f':
        out.append("\\f");
        break;
    case '\r':
        out.append("\\r");
        break;
    default:
        out.append("\\u00");
        out.push_back(kHex[c >> 4U]);
        out.push_back(kHex[c & 0x0FU]);
        break;
    }
}

} // namespace

void AppendJsonString(std::string& out, std::string_view value) {
    // One pass: plain stretches are copied whole, escapes and invalid bytes
    // interrupt them.
    const auto* data = reinterpret_cast<const unsigned char*>(value.data());
    const std::size_t size = value.size();
    out.push_back('"');
    std::size_t start = 0;
    std::size_t i = 0;
    while (i < size) {
        const unsigned char kind = kByteClasses[data[i]];
        if (kind == kPlain) {
            ++i;
            continue;
        }
        if (kind == kMultiByte) {
            const std::size_t length = Utf8SequenceLength(data + i, size - i);
            if (length != 0) {
                i += length;
                continue;
            }
        }
        out.append(value.data() + start, i - start);
        if (kind == kEscape) {
            AppendEscape(out, data[i]);
        } else {
            out.push_back('?');
        }
        ++i;
        start = i;
    }
    out.append(value.data() + start, size - start);
    out.push_back('"');
}

namespace {

std::string EscapedJsonRow(std::initializer_list<RowValue> values) {
    std::size_t estimate = 2;
    for (const RowValue& value : values) {
        estimate += value.text.size() + 8;
    }
    std::string row;
    row.reserve(estimate);
    row.push_back('[');
    for (const RowValue& value : values) {
        AppendJsonString(row, value.text);
        row.push_back(',');
    }
    row.back() = ']';
    return row;
}

} // namespace

bool IsCheckedText(std::string_view value) {
    const auto* data = reinterpret_cast<const unsigned char*>(value.data());
    const std::size_t length = value.size();
    std::size_t i = 0;
    while (i < length) {
        if (length - i >= 8 && EightPlainBytes(data + i)) {
            i += 8;
            continue;
        }
        const unsigned char kind = kByteClasses[data[i]];
        if (kind == kPlain) {
            ++i;
        } else if (kind == kEscape) {
            return false;
        } else {
            const std::size_t sequence = Utf8SequenceLength(data + i, length - i);
            if (sequence == 0) {
                return false;
            }
            i += sequence;
        }
    }
    return true;
}

std::string JsonRow(std::initializer_list<RowValue> values) {
    // Without escapes a row is exactly as long as its values plus the quotes,
    // commas and brackets (an invalid byte becomes one "?"), so it is written
    // straight into a string of that size. A value that needs an escape sends
    // the row to the general writer.
    if (values.size() == 0) {
        return "[]";
    }
    std::size_t size = 1 + 3 * values.size();
    for (const RowValue& value : values) {
        size += value.text.size();
    }
    std::string row(size, '\0');
    char* out = row.data();
    *out++ = '[';
    for (const RowValue& value : values) {
        *out++ = '"';
        const auto* data = reinterpret_cast<const unsigned char*>(value.text.data());
        const std::size_t length = value.text.size();
        if (value.checked) {
            if (length != 0) {
                std::memcpy(out, data, length);
                out += length;
            }
        } else {
            std::size_t i = 0;
            for (;;) {
                // Plain bytes: eight at a time, then one at a time.
                while (length - i >= 8 && EightPlainBytes(data + i)) {
                    std::memcpy(out, data + i, 8);
                    out += 8;
                    i += 8;
                }
                while (i < length && kByteClasses[data[i]] == kPlain) {
                    *out++ = static_cast<char>(data[i++]);
                }
                if (i == length) {
                    break;
                }
                if (kByteClasses[data[i]] == kEscape) {
                    return EscapedJsonRow(values);
                }
                const std::size_t sequence = Utf8SequenceLength(data + i, length - i);
                if (sequence == 0) {
                    *out++ = '?';
                    ++i;
                    continue;
                }
                for (const std::size_t end = i + sequence; i < end; ++i) {
                    *out++ = static_cast<char>(data[i]);
                }
            }
        }
        *out++ = '"';
        *out++ = ',';
    }
    out[-1] = ']';
    return row;
}

void NatClubColumn(std::string& column, std::string_view natSetting, std::string_view clubSetting,
                   std::string_view nation, std::string_view club) {
    column.assign(natSetting == "1" ? nation : kNbsp);
    if (clubSetting == "1") {
        if (column == kNbsp) {
            column.assign(club);
        } else {
            column.push_back('/');
            column.append(club);
        }
    }
}

void AppendRaceTime(std::string& out, std::string_view hundredths) {
    if (hundredths == "0") {
        return;
    }
    std::int64_t value = 0;
    if (!ParseInt(hundredths, value)) {
        throw std::invalid_argument("not a time in hundredths: " + ValidUtf8(hundredths));
    }
    AppendRaceTime(out, value);
}

void AppendRaceTime(std::string& out, std::int64_t hundredths) {
    // A negative value (only bad data gives one) is written as "-" and the
    // magnitude, so that its digits stay readable.
    auto magnitude = static_cast<std::uint64_t>(hundredths);
    if (hundredths < 0) {
        out.push_back('-');
        magnitude = 0 - magnitude;
    }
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

bool ParseInt(std::string_view text, std::int64_t& value) {
    if (text.empty()) {
        return false;
    }
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    return ec == std::errc() && ptr == end;
}

std::string QuoteIdentifier(std::string_view name) {
    std::string quoted;
    quoted.reserve(name.size() + 2);
    quoted.push_back('"');
    for (char c : name) {
        if (c == '"') {
            quoted.push_back('"');
        }
        quoted.push_back(c);
    }
    quoted.push_back('"');
    return quoted;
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
            uri.push_back('%');
            uri.push_back(kHex[c >> 4U]);
            uri.push_back(kHex[c & 0x0FU]);
        }
    }
    uri.append("?mode=ro");
    return uri;
}

} // namespace detail

} // namespace uSQLiteComm
