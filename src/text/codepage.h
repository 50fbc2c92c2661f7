#pragma once

// Text in windows-1250, the single-byte code page that Czech Windows uses for
// programs that do not speak Unicode, turned into UTF-8.

#include <string>
#include <string_view>

namespace text {

// The UTF-8 form of `bytes` read as windows-1250. Bytes 00..7F are ASCII and
// stay as they are; every byte 80..FF is one character. The five bytes the
// code page leaves unassigned (81, 83, 88, 90, 98) become the control
// characters of the same number, as Windows itself reads them, so that no
// byte is lost. Never throws on any input.
std::string FromWindows1250(std::string_view bytes);

} // namespace text
