#include "text/utf8.h"

namespace text {

namespace {

// The offset of the first byte from `from` on that is not part of a
// well-formed sequence; the text's size when there is none.
std::size_t FirstInvalid(std::string_view text, std::size_t from) {
    std::size_t i = from;
    while (i < text.size()) {
        if (static_cast<unsigned char>(text[i]) < 0x80U) {
            ++i;
            continue;
        }
        const std::size_t length = Utf8SequenceLength(text.substr(i));
        if (length == 0) {
            return i;
        }
        i += length;
    }
    return text.size();
}

} // namespace

bool IsValidUtf8(std::string_view text) {
    return FirstInvalid(text, 0) == text.size();
}

std::string ValidUtf8(std::string_view text) {
    // Valid stretches are copied whole; each invalid byte interrupts them.
    std::string out;
    out.reserve(text.size());
    std::size_t start = 0;
    for (std::size_t bad = FirstInvalid(text, 0); bad < text.size(); bad = FirstInvalid(text, start)) {
        out.append(text.substr(start, bad - start));
        out.push_back('?');
        start = bad + 1;
    }
    out.append(text.substr(start));
    return out;
}

std::filesystem::path PathFromUtf8(std::string_view text) {
#ifdef _WIN32
    // The conversion to the wide form throws on bytes that are not UTF-8.
    if (!IsValidUtf8(text)) {
        const std::string repaired = ValidUtf8(text);
        return std::filesystem::path(std::u8string(repaired.begin(), repaired.end()));
    }
#endif
    return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

std::string Utf8(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

} // namespace text
