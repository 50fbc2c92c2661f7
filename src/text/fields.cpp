/*
 * Four independent helpers that turn raw text into values and share no state. None calls another,
 * so a caller that wants trimmed items or numbers chains them itself. TrimBlanks returns a view
 * into the caller's bytes, which must outlive it, while SplitFields and QuoteSqlIdentifier build
 * strings of their own.
 */
#include "text/fields.h"

#include <charconv>
#include <system_error>

namespace text {

namespace {

bool IsQuote(char c) {
    return c == '"' || c == '\'';
}

} // namespace

std::vector<std::string> SplitFields(std::string_view text, char separator) {
    std::vector<std::string> items;
    std::string item;
    char quote = '\0'; // the quote of the open stretch, '\0' outside one
    const auto finishItem = [&] {
        if (!item.empty()) {
            items.push_back(std::move(item));
            // A moved-from string has unspecified content, so it is emptied before the next item
            // grows in it.
            item.clear();
        }
    };
    for (std::size_t i = 0; i < text.size() && text[i] != '\0'; ++i) {
        const char c = text[i];
        if (quote != '\0') {
            item += c;
            if (c == quote) {
                // With ';' as separator, "a""b;c";d gives two items, "a""b;c" and d: the doubled
                // quote is taken as a pair and the stretch stays open across the ';'.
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
    // The last item has no separator after it; a stretch whose quote never closes also ends here.
    finishItem();
    return items;
}

std::optional<long long> ParseDecimal(std::string_view text) {
    // from_chars reads exactly this form already (no blanks, no plus sign, no
    // base prefix); the plus sign is refused here so that the rule does not
    // hang on that detail.
    if (text.empty() || text.front() == '+') {
        return std::nullopt;
    }
    long long value = 0;
    const char* const end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value, 10);
    // A stop before the end means trailing characters, as in "12a".
    if (error != std::errc() || stop != end) {
        return std::nullopt;
    }
    return value;
}

std::string_view TrimBlanks(std::string_view text) {
    // Without the cast, a signed char would make bytes from 0x80 up negative, and UTF-8 letters
    // would be trimmed as blanks.
    const auto blank = [](char c) { return static_cast<unsigned char>(c) <= 0x20; };
    while (!text.empty() && blank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && blank(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

std::string QuoteSqlIdentifier(std::string_view name) {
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

} // namespace text
