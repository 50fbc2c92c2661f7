#pragma once

// Text helpers of the publishing: the field split of feed lines, strict
// decimal numbers, trimming, UTF-8 repair and JSON string escaping.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace publish {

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

// The text without leading and trailing blanks and control characters
// (every byte up to and including the blank, 0x00..0x20).
std::string_view TrimBlanks(std::string_view text);

// The text with every byte that does not belong to a well-formed UTF-8
// character (stray continuation bytes, truncated or overlong sequences,
// surrogates, code points above U+10FFFF) replaced by "?". Valid text comes
// back unchanged.
std::string ValidUtf8(std::string_view text);

// JSON string escaping, without the enclosing quotes: '"' and '\' get a
// backslash; backspace, tab, line feed, form feed and carriage return become
// \b \t \n \f \r; every other byte below 32 becomes \u00XX with upper-case
// hexadecimal digits; the slash and all other characters stay as they are.
// Invalid UTF-8 is repaired as ValidUtf8 does, so the result always parses.
std::string JsonEscape(std::string_view text);

// Appends JsonEscape(text) to out.
void AppendJsonEscaped(std::string& out, std::string_view text);

} // namespace publish
