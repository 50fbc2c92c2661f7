#pragma once

// JSON string escaping, byte for byte as every document of the station has
// it on the wire.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace text {

// The escaping, without the enclosing quotes: '"' and '\' get a backslash;
// backspace, tab, line feed, form feed and carriage return become \b \t \n \f
// \r; every other byte below 32 becomes \u00XX with upper-case hexadecimal
// digits; the slash, DEL and all other characters stay as they are. Invalid
// UTF-8 is repaired as ValidUtf8 does, so the result always parses.
std::string JsonEscape(std::string_view text);

// Appends JsonEscape(text) to out.
void AppendJsonEscaped(std::string& out, std::string_view text);

// Appends JsonEscape(text) in double quotes: a whole JSON string.
void AppendJsonString(std::string& out, std::string_view text);

// Writes JsonEscape(text) at `out`, which has room for kJsonEscapeGrowth
// bytes per byte of `text`, and returns the end: for writers that make room
// for many strings at once.
inline constexpr std::size_t kJsonEscapeGrowth = 6; // a control byte becomes \u00XX
char* WriteJsonEscaped(char* out, std::string_view text) noexcept;

// True for the bytes the escaping changes in any case: those below 32, '"'
// and '\'.
constexpr bool NeedsJsonEscape(char c) noexcept {
    return static_cast<unsigned char>(c) < 0x20U || c == '"' || c == '\\';
}

// True for the bytes the escaping leaves as they are without looking
// further: ASCII from the blank up, except '"' and '\'.
constexpr bool IsJsonPlainByte(char c) noexcept {
    const auto byte = static_cast<unsigned char>(c);
    return byte >= 0x20U && byte < 0x80U && c != '"' && c != '\\';
}

// True when all eight bytes at `p` are plain bytes (IsJsonPlainByte), tested
// a word at a time. Writers that copy plain stretches themselves (the rows of
// the timing database) use it with IsJsonPlainByte for the rest of a stretch.
inline bool EightJsonPlainBytes(const char* p) noexcept {
    constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
    constexpr std::uint64_t kHighs = 0x8080808080808080ULL;
    const auto hasZero = [](std::uint64_t v) { return (v - kOnes) & ~v & kHighs; };
    std::uint64_t x = 0;
    std::memcpy(&x, p, sizeof x);
    const std::uint64_t below32 = (x - kOnes * 0x20U) & ~x & kHighs;
    return ((x & kHighs) | below32 | hasZero(x ^ (kOnes * '"')) | hasZero(x ^ (kOnes * '\\'))) == 0;
}

// The length of the longest start of `text` made of plain bytes.
std::size_t JsonPlainLength(std::string_view text) noexcept;

// True when JsonEscape(text) == text: valid UTF-8 without a byte that needs
// an escape.
bool IsJsonPlain(std::string_view text) noexcept;

} // namespace text
