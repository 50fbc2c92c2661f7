#pragma once

// Texts the timing-database module makes of what it reads: race times from
// hundredths, and the read-only URIs it opens the files with. The numbers
// underneath are the text library's.

#include <cstdint>
#include <string>
#include <string_view>

namespace timingdb::detail {

// Appends FormatRaceTime(`hundredths`); throws std::invalid_argument when the
// text is not a decimal integer.
void AppendRaceTime(std::string& out, std::string_view hundredths);
// Appends the race time of a number of hundredths.
void AppendRaceTime(std::string& out, std::int64_t hundredths);

// A "file:" URI that opens `path` read-only ("mode=ro"); every byte outside the
// unreserved URI characters is percent-encoded, so no character of the path
// (such as "?", "#" or "%") is taken as part of the URI syntax.
std::string ReadOnlyFileUri(std::string_view path);

} // namespace timingdb::detail
