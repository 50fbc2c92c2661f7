#pragma once

// The values of feed lines, database fields and documents: the field split,
// trimming, strict decimal numbers and the placeholder of a missing value.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace text {

// What stands for every missing value in rows, titles, course data and
// documents (the live-results page shows it as an empty cell).
inline constexpr std::string_view kPlaceholder = "&nbsp";

// Splits a feed chunk or line into items.
// - The separators are `separator`, carriage return and line feed.
// - The scan stops at the end of the text or at the first zero byte.
// - A double quote or an apostrophe outside a quoted stretch opens a stretch of
//   that kind; the same character closes it unless it is doubled (then both
//   characters belong to the item and the stretch goes on). The other quote
//   kind means nothing inside a stretch. Separators inside a stretch are
//   ordinary characters.
// - Empty items are dropped (leading, trailing and consecutive separators).
// - Nothing is trimmed and nothing is unquoted: quotes and blanks stay.
std::vector<std::string> SplitFields(std::string_view text, char separator);

// A whole decimal integer: an optional minus sign followed by one or more
// digits and nothing else (no blanks, no plus sign, no hexadecimal). Values
// outside the range of long long are rejected as well.
std::optional<long long> ParseDecimal(std::string_view text);

// `name` as an SQL identifier in double quotes, inner double quotes doubled
// (a table name read from a database, used in a statement).
std::string QuoteSqlIdentifier(std::string_view name);

// The text without leading and trailing blanks and control characters
// (every byte up to and including the blank, 0x00..0x20).
std::string_view TrimBlanks(std::string_view text);

} // namespace text
