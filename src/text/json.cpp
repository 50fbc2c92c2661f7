/*
 * Escapes text for JSON strings and tells whether a text needs escaping at all. A table built at
 * compile time sorts each byte into plain, escape or multi-byte, and multi-byte starts are then
 * checked as UTF-8. AppendJsonEscaped does the rewriting, and the other writers wrap it.
 * IsJsonPlain follows the same rules without output, so a change to what gets escaped must reach
 * both paths, including the plain-byte tests in the header.
 */
#include "text/json.h"

#include "text/utf8.h"

#include <array>

namespace text {

namespace {

// What a byte needs in a JSON string: nothing, an escape, or a UTF-8 check.
enum : unsigned char { Plain = 0, Escape = 1, MultiByte = 2 };

constexpr std::array<unsigned char, 256> MakeByteClasses() {
    std::array<unsigned char, 256> classes{};
    for (std::size_t c = 0; c < classes.size(); ++c) {
        classes[c] = NeedsJsonEscape(static_cast<char>(c)) ? Escape : c >= 0x80 ? MultiByte : Plain;
    }
    return classes;
}

constexpr std::array<unsigned char, 256> kByteClasses = MakeByteClasses();

unsigned char ClassOf(char c) {
    // The cast keeps the index in 0..255 where char is signed.
    return kByteClasses[static_cast<unsigned char>(c)];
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

// `text` must not view `out` itself, since appending can move the buffer it points into.
void AppendJsonEscaped(std::string& out, std::string_view text) {
    // One pass: plain stretches and valid characters are copied whole,
    // escapes and invalid bytes interrupt them.
    std::size_t start = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        const unsigned char kind = ClassOf(text[i]);
        if (kind == Plain) {
            ++i;
            continue;
        }
        if (kind == MultiByte) {
            const std::size_t length = Utf8SequenceLength(text.substr(i));
            if (length != 0) {
                // A valid character stays in the pending stretch, so `start` does not move.
                i += length;
                continue;
            }
        }
        // For a"b the quote is met at i = 1: "a" is copied, then \" is added, `start` becomes 2,
        // and the append after the loop brings "b".
        out.append(text.substr(start, i - start));
        if (kind == Escape) {
            AppendEscape(out, static_cast<unsigned char>(text[i]));
        } else {
            out.push_back('?');
        }
        // Just one byte is passed even when a sequence is broken, so the next byte is judged
        // afresh: E2 41 becomes "?A".
        ++i;
        start = i;
    }
    out.append(text.substr(start));
}

std::string JsonEscape(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 8);
    AppendJsonEscaped(out, text);
    return out;
}

std::size_t JsonPlainLength(std::string_view text) noexcept {
    std::size_t i = 0;
    // `i` never exceeds the size, so the subtraction cannot wrap, and the test keeps the
    // eight-byte read inside the text.
    while (text.size() - i >= 8 && EightJsonPlainBytes(text.data() + i)) {
        i += 8;
    }
    // Finds the exact stop within a block that failed the test, or finishes a tail shorter than
    // eight bytes.
    while (i < text.size() && IsJsonPlainByte(text[i])) {
        ++i;
    }
    return i;
}

void AppendJsonString(std::string& out, std::string_view text) {
    out.push_back('"');
    AppendJsonEscaped(out, text);
    out.push_back('"');
}

bool IsJsonPlain(std::string_view text) noexcept {
    std::size_t i = 0;
    for (;;) {
        i += JsonPlainLength(text.substr(i));
        if (i == text.size()) {
            return true;
        }
        // The byte here is not plain, so it either needs an escape or must start a valid
        // multi-byte character.
        if (ClassOf(text[i]) == Escape) {
            return false;
        }
        const std::size_t length = Utf8SequenceLength(text.substr(i));
        if (length == 0) {
            return false;
        }
        i += length;
    }
}

} // namespace text
