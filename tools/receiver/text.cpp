#include "receiver/text.h"

namespace receiver {

namespace {

// The length of the UTF-8 sequence that starts at `at`, 0 when it is broken.
std::size_t SequenceLength(std::string_view text, std::size_t at) {
    const auto lead = static_cast<unsigned char>(text[at]);
    std::size_t length = 0;
    unsigned int lowest = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        lowest = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        lowest = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        lowest = 0x10000;
    } else {
        return 0;
    }
    if (at + length > text.size()) {
        return 0;
    }
    unsigned int code = lead & (0x7Fu >> length);
    for (std::size_t i = 1; i < length; ++i) {
        const auto next = static_cast<unsigned char>(text[at + i]);
        if ((next & 0xC0) != 0x80) {
            return 0;
        }
        code = (code << 6) | (next & 0x3Fu);
    }
    if (code < lowest || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
        return 0;
    }
    return length;
}

} // namespace

std::string SafeText(std::string_view text, std::size_t maxBytes) {
    std::string safe;
    std::size_t at = 0;
    while (at < text.size()) {
        const auto byte = static_cast<unsigned char>(text[at]);
        std::size_t length = 1;
        std::string_view piece = "?";
        if (byte >= 0x20 && byte < 0x7F) {
            piece = text.substr(at, 1);
        } else if (byte >= 0x80) {
            if (const std::size_t sequence = SequenceLength(text, at); sequence != 0) {
                length = sequence;
                piece = text.substr(at, sequence);
            }
        }
        if (safe.size() + piece.size() > maxBytes) {
            safe += "...";
            break;
        }
        safe += piece;
        at += length;
    }
    return safe;
}

} // namespace receiver
