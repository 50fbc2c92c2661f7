#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace receiver {

// Outside text made fit for a reason, a log line or a summary: valid UTF-8
// (a broken byte becomes "?"), control characters as "?", cut to at most
// `maxBytes` bytes at a character boundary ("..." marks a cut).
std::string SafeText(std::string_view text, std::size_t maxBytes);

} // namespace receiver
