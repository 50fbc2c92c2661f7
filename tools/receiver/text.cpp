/*
 * Copies the text piece by piece, one printable ASCII byte or one whole UTF-8 sequence at a time,
 * with "?" for a byte that fits neither.
 */
#include "receiver/text.h"

#include "text/utf8.h"

namespace receiver {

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
            if (const std::size_t sequence = text::Utf8SequenceLength(text.substr(at)); sequence != 0) {
                length = sequence;
                piece = text.substr(at, sequence);
            }
        }
        // Tested before the piece is added, so a sequence that does not fit is left out whole:
        // "aé" with a limit of 2 keeps "a".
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
