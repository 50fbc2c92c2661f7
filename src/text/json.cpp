/*
 * Turns text into the inside of a JSON string and tells how much of a text needs no change.
 * WriteJsonEscaped does the work in room its caller provides; AppendJsonEscaped makes that room in
 * a string, and the other writers build on it. Bytes are sorted by a table made at compile time,
 * and those from 0x80 up are checked as UTF-8. IsJsonPlain uses the same table and check, so it
 * agrees with the writer on what stays unchanged.
 */
#include "text/json.h"

#include "text/utf8.h"

#include <array>
#include <cstring>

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
    // char may be signed: without the cast a byte such as 0xC3 would become a negative index.
    return kByteClasses[static_cast<unsigned char>(c)];
}

char* WriteEscape(char* out, unsigned char c) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    *out++ = '\\';
    switch (c) {
    case '"':
        *out++ = '"';
        return out;
    case '\\':
        *out++ = '\\';
        return out;
    case '\b':
        *out++ = 'b';
        return out;
    case '\t':
        *out++ = 't';
        return out;
    case '\n':
        *out++ = 'n';
        return out;
    case '\f':
        *out++ = 'f';
        return out;
    case '\r':
        *out++ = 'r';
        return out;
    default:
        out[0] = 'u';
        out[1] = '0';
        out[2] = '0';
        out[3] = kHex[c >> 4U];
        out[4] = kHex[c & 0x0FU];
        return out + 5;
    }
}

} // namespace

void AppendJsonEscaped(std::string& out, std::string_view text) {
    const std::size_t at = out.size();
    // Grows to the worst case first and cuts back to what was written: three plain bytes after ten
    // make the string 28 long, then 13. The text must not point into `out`, whose buffer may move
    // here.
    out.resize(at + text.size() * kJsonEscapeGrowth);
    const char* end = WriteJsonEscaped(out.data() + at, text);
    out.resize(static_cast<std::size_t>(end - out.data()));
}

char* WriteJsonEscaped(char* out, std::string_view text) noexcept {
    const char* p = text.data();
    const char* const end = p + text.size();
    while (p != end) {
        // The length is tested first because the word test reads eight bytes. When it fails, one
        // character is handled below and the word test is tried again.
        if (end - p >= 8 && EightJsonPlainBytes(p)) {
            std::memcpy(out, p, 8);
            out += 8;
            p += 8;
            continue;
        }
        const unsigned char kind = ClassOf(*p);
        if (kind == Plain) {
            *out++ = *p++;
            continue;
        }
        if (kind == MultiByte) {
            const std::size_t length =
                Utf8SequenceLength(std::string_view(p, static_cast<std::size_t>(end - p)));
            if (length != 0) {
                std::memcpy(out, p, length);
                out += length;
                p += length;
            } else {
                *out++ = '?';
                ++p;
            }
            continue;
        }
        out = WriteEscape(out, static_cast<unsigned char>(*p++));
    }
    return out;
}

std::string JsonEscape(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 8);
    AppendJsonEscaped(out, text);
    return out;
}

std::size_t JsonPlainLength(std::string_view text) noexcept {
    std::size_t i = 0;
    while (text.size() - i >= 8 && EightJsonPlainBytes(text.data() + i)) {
        i += 8;
    }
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
        // The byte here is not plain, so it either needs an escape or must start a well-formed
        // UTF-8 character.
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
