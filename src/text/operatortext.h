#pragma once

// Texts for the operator from the libraries below the window, which know no
// Qt: a Czech pattern, marked with QT_TRANSLATE_NOOP so that the English
// catalogue (src/app/i18n/orvana_en.ts) holds it, and the values of its %1,
// %2 ... The station translates the whole text when it shows it
// (station::Translated); Czech() gives it as written.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

// The marker the catalogue's extractor looks for (it knows the name, so it
// must be this macro); Qt defines it the same way.
#ifndef QT_TRANSLATE_NOOP
#define QT_TRANSLATE_NOOP(scope, x) x // NOLINT(cppcoreguidelines-macro-usage)
#endif

namespace orvana {

class OperatorText {
public:
    OperatorText() = default;
    // `pattern` (a constant marked with QT_TRANSLATE_NOOP(context, ...)) with
    // its values in the order of %1, %2 ...
    OperatorText(const char* context, const char* pattern, std::vector<OperatorText> values = {});
    // Words shown as they are, never translated: a file name, the system's
    // description of an error.
    static OperatorText Verbatim(std::string words);

    bool Empty() const { return context_ == nullptr && words_.empty(); }
    // The text as written, in Czech.
    std::string Czech() const;

    // The text with every pattern passed through `translate(context,
    // pattern)` (which returns UTF-8 text) before its values are filled in.
    // Rendering recurses as deep as the libraries nest texts (two levels at most).
    template <typename Translate>
    std::string Render(const Translate& translate) const { // NOLINT(misc-no-recursion)
        if (context_ == nullptr) {
            return words_;
        }
        std::vector<std::string> values;
        values.reserve(values_.size());
        for (const auto& value : values_) {
            values.push_back(value->Render(translate));
        }
        return FillPattern(translate(context_, words_.c_str()), values);
    }

    // Replaces %1 ... %9 in `pattern` by the values, in one pass (a value that
    // holds "%1" stays as it is); a marker without a value stays too.
    static std::string FillPattern(std::string_view pattern, const std::vector<std::string>& values);

private:
    const char* context_ = nullptr; // null: words_ are shown as they are
    std::string words_;             // the pattern, or the verbatim words
    // Shared and never changed, so that a copy of a text copies no texts.
    std::vector<std::shared_ptr<const OperatorText>> values_;
};

} // namespace orvana
