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
#ifdef _WIN32
    // Windows names are UTF-16 that need not be well formed: the library's
    // conversion throws on a lone surrogate, which becomes "?" here.
    const std::wstring& wide = path.native();
    std::string out;
    out.reserve(wide.size());
    const auto append = [&out](char32_t c) {
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else if (c < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (c >> 12)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (c >> 18)));
            out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    };
    for (std::size_t i = 0; i < wide.size(); ++i) {
        const auto unit = static_cast<char32_t>(wide[i]);
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < wide.size() && wide[i + 1] >= 0xDC00 &&
            wide[i + 1] <= 0xDFFF) {
            append(0x10000 + ((unit - 0xD800) << 10) + (static_cast<char32_t>(wide[i + 1]) - 0xDC00));
            ++i;
        } else if (unit >= 0xD800 && unit <= 0xDFFF) {
            out.push_back('?');
        } else {
            append(unit);
        }
    }
    return out;
#else
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
#endif
}

} // namespace text
