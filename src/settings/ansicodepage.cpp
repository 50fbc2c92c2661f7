/*
 * Converts legacy bytes to UTF-8, on Windows by way of UTF-16 with the system code page. An empty
 * string from FromSystemCodePage means that it could not or need not convert, and FromAnsiCodePage
 * then falls back to windows-1250.
 */
#include "settings/ansicodepage.h"

#include "text/codepage.h"

#ifdef _WIN32
#include <windows.h>
#include <climits>
#endif

namespace settings {

#ifdef _WIN32
namespace {

std::string FromSystemCodePage(std::string_view bytes) {
    const UINT codePage = ::GetACP();
    // The limit keeps the cast to int in range and leaves room for growth, as one UTF-16 unit can
    // take three UTF-8 bytes.
    if (codePage == CP_UTF8 || bytes.empty() || bytes.size() > static_cast<std::size_t>(INT_MAX / 4)) {
        return {};
    }
    const int size = static_cast<int>(bytes.size());
    // A call without a buffer only returns the size needed.
    const int wideSize = ::MultiByteToWideChar(codePage, 0, bytes.data(), size, nullptr, 0);
    if (wideSize <= 0) {
        return {};
    }
    std::wstring wide(static_cast<std::size_t>(wideSize), L'\0');
    if (::MultiByteToWideChar(codePage, 0, bytes.data(), size, wide.data(), wideSize) != wideSize) {
        return {};
    }
    const int utf8Size =
        ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), wideSize, nullptr, 0, nullptr, nullptr);
    if (utf8Size <= 0) {
        return {};
    }
    std::string utf8(static_cast<std::size_t>(utf8Size), '\0');
    if (::WideCharToMultiByte(CP_UTF8, 0, wide.data(), wideSize, utf8.data(), utf8Size, nullptr, nullptr) !=
        utf8Size) {
        return {};
    }
    return utf8;
}

} // namespace
#endif

std::string FromAnsiCodePage(std::string_view bytes) {
#ifdef _WIN32
    if (std::string utf8 = FromSystemCodePage(bytes); !utf8.empty()) {
        return utf8;
    }
#endif
    return text::FromWindows1250(bytes);
}

} // namespace settings
