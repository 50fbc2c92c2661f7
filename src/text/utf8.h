#pragma once

// UTF-8: the check of one character, of a whole text, the repair of a text,
// and paths given as UTF-8 text.

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace text {

// Length of the well-formed UTF-8 character at the start of `text`: 1 for an
// ASCII byte, 2 to 4 for a multi-byte character, 0 when the bytes there are
// not one (an empty text, a stray continuation byte, a truncated or overlong
// sequence, a surrogate, a code point above U+10FFFF, the bytes C0, C1 and
// F5..FF).
constexpr std::size_t Utf8SequenceLength(std::string_view text) noexcept {
    if (text.empty()) {
        return 0;
    }
    const auto byte = [text](std::size_t at) { return static_cast<unsigned char>(text[at]); };
    const auto continuation = [&](std::size_t at) { return (byte(at) & 0xC0U) == 0x80U; };
    const unsigned char lead = byte(0);
    if (lead < 0x80U) {
        return 1;
    }
    if (lead < 0xC2U) {
        return 0;
    }
    if (lead < 0xE0U) {
        return text.size() >= 2 && continuation(1) ? 2 : 0;
    }
    if (lead < 0xF0U) {
        // E0 needs A0..BF (no overlong forms), ED needs 80..9F (no surrogates).
        const unsigned char low = lead == 0xE0U ? 0xA0U : 0x80U;
        const unsigned char high = lead == 0xEDU ? 0x9FU : 0xBFU;
        return text.size() >= 3 && byte(1) >= low && byte(1) <= high && continuation(2) ? 3 : 0;
    }
    if (lead < 0xF5U) {
        // F0 needs 90..BF (no overlong forms), F4 needs 80..8F (at most U+10FFFF).
        const unsigned char low = lead == 0xF0U ? 0x90U : 0x80U;
        const unsigned char high = lead == 0xF4U ? 0x8FU : 0xBFU;
        return text.size() >= 4 && byte(1) >= low && byte(1) <= high && continuation(2) && continuation(3)
                   ? 4
                   : 0;
    }
    return 0;
}

// True when every byte of `text` belongs to a well-formed UTF-8 character.
bool IsValidUtf8(std::string_view text);

// The text with every byte that does not belong to a well-formed UTF-8
// character replaced by "?". Valid text comes back unchanged.
std::string ValidUtf8(std::string_view text);

// A UTF-8 text as a path, the same on every platform (also where the system's
// own narrow encoding is something else, as on Windows). Never throws on any
// input: on Windows, whose file names are Unicode, each byte that does not
// belong to a UTF-8 character becomes "?" (as in ValidUtf8), a character no
// Windows file name holds, so such a path is simply not found; elsewhere the
// bytes name the file as they stand.
std::filesystem::path PathFromUtf8(std::string_view text);

// A path as UTF-8 text. Never throws: on Windows, a name that is not well
// formed UTF-16 (a lone surrogate, which Windows allows) gets "?" in its place.
std::string Utf8(const std::filesystem::path& path);

} // namespace text
