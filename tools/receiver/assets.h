#pragma once

#include <optional>
#include <string_view>

namespace receiver {

// One file of the live page.
struct Asset {
    std::string_view body;
    std::string_view contentType;
};

// The files of the live page (web/index.html, web/live.css, web/live.js),
// compiled into the program so that it runs from anywhere, and columns.js,
// the positions of the result row's columns made from race/resultcolumns.h;
// by file name.
std::optional<Asset> FindAsset(std::string_view name);

} // namespace receiver
