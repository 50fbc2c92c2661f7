/*
 * Builds operator texts as small trees, a pattern with nested texts as its values, and fills the
 * patterns in when Render walks the tree.
 */
#include "text/operatortext.h"

#include <utility>

namespace orvana {

OperatorText::OperatorText(const char* context, const char* pattern, std::vector<OperatorText> values)
    : context_(context), words_(pattern) {
    values_.reserve(values.size());
    for (OperatorText& value : values) {
        values_.push_back(std::make_shared<const OperatorText>(std::move(value)));
    }
}

OperatorText OperatorText::Verbatim(std::string words) {
    OperatorText text;
    // context_ stays null, which is what makes Render return the words untouched, even if they
    // hold "%1".
    text.words_ = std::move(words);
    return text;
}

std::string OperatorText::Czech() const {
    return Render([](const char*, const char* pattern) { return std::string(pattern); });
}

std::string OperatorText::FillPattern(std::string_view pattern, const std::vector<std::string>& values) {
    std::string out;
    out.reserve(pattern.size());
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] == '%' && i + 1 < pattern.size() && pattern[i + 1] >= '1' && pattern[i + 1] <= '9') {
            const auto index = static_cast<std::size_t>(pattern[i + 1] - '1');
            // "%2" gives index 1. Only one digit is read, so "%12" is the first value followed by
            // "2".
            if (index < values.size()) {
                out += values[index];
                ++i;
                continue;
            }
        }
        out += pattern[i];
    }
    return out;
}

} // namespace orvana
