#pragma once

// The operator's texts of the update steps (context "update" of the English
// catalogue).

#include "text/operatortext.h"

#include <utility>
#include <vector>

namespace update {

inline constexpr const char* kTextContext = "update";

// "Aktualizace byla odmítnuta: " and `why` (a pattern marked in context
// "update") with its values.
inline orvana::OperatorText Refused(const char* why, std::vector<orvana::OperatorText> values = {}) {
    return {kTextContext,
            QT_TRANSLATE_NOOP("update", "Aktualizace byla odmítnuta: %1"),
            {orvana::OperatorText(kTextContext, why, std::move(values))}};
}

} // namespace update
