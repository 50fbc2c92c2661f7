#pragma once

// Text helpers of the timing-database module: JSON row text, the NAT/CLUB
// column, race times, SQL identifier quoting and read-only file URIs. The
// escaping, the UTF-8 check and the numbers underneath are the text library's.

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

namespace uSQLiteComm::detail {

// A value of a row. A `checked` value is known to need no escaping and to be
// valid UTF-8 (the module's own texts: numbers, times, fixed words, and texts
// that passed text::IsJsonPlain), so the row writer copies it as it is.
struct RowValue {
    RowValue(std::string_view value) : text(value) {}
    RowValue(const std::string& value) : text(value) {}
    RowValue(const char* value) : text(value) {}
    RowValue(std::string_view value, bool isChecked) : text(value), checked(isChecked) {}

    std::string_view text;
    bool checked = false;
};

// The text of a JSON array of strings, without blanks: ["a","b"], each value
// escaped as text::AppendJsonString does.
std::string JsonRow(std::initializer_list<RowValue> values);

// Sets `column` to the NAT/CLUB column of a row: nation, club, "nation/club"
// or "&nbsp" as the switches ("1" = on) decide. `nation` and `club` are already
// "&nbsp" when NULL.
void NatClubColumn(std::string& column, std::string_view natSetting, std::string_view clubSetting,
                   std::string_view nation, std::string_view club);

// Appends FormatRaceTime(`hundredths`); throws std::invalid_argument when the
// text is not a decimal integer.
void AppendRaceTime(std::string& out, std::string_view hundredths);
// Appends the race time of a number of hundredths.
void AppendRaceTime(std::string& out, std::int64_t hundredths);

// `name` as an SQL identifier in double quotes, inner double quotes doubled.
std::string QuoteIdentifier(std::string_view name);

// A "file:" URI that opens `path` read-only ("mode=ro"); every byte outside the
// unreserved URI characters is percent-encoded, so no character of the path
// (such as "?", "#" or "%") is taken as part of the URI syntax.
std::string ReadOnlyFileUri(std::string_view path);

} // namespace uSQLiteComm::detail
