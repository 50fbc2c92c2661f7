#pragma once

#include <string>
#include <string_view>

namespace settings {

// The UTF-8 form of text that an older program or a text editor wrote in the
// code page Windows uses for programs without Unicode: on Windows the
// system's own (GetACP), elsewhere, and where the system's is UTF-8 itself or
// cannot read the text, windows-1250, the Czech one. Never throws on any input.
std::string FromAnsiCodePage(std::string_view bytes);

} // namespace settings
