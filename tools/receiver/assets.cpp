#include "receiver/assets.h"

#include "race/resultcolumns.h"
#include "receiver/embedded.h"

#include <string>

namespace receiver {

namespace {

// columns.js: the positions of the result row's columns for the live page,
// from the station's own table, so that the page states them nowhere.
std::string ColumnsScript() {
    std::string script = "// The result row's columns, from the station's table (race/resultcolumns.h).\n"
                         "'use strict';\n"
                         "window.orvanaColumns = Object.freeze({\n"
                         "  result: Object.freeze({ ";
    for (std::size_t at = 0; at < race::kResultColumns.size(); ++at) {
        script += at == 0 ? "" : ", ";
        script += race::kResultColumns[at].name;
        script += ": " + std::to_string(at);
    }
    script += " }),\n";
    script += "  resultLength: " + std::to_string(race::kResultRowLength) + ",\n";
    script += "  blankLength: " + std::to_string(race::kBlankRowLength) + ",\n";
    script += "});\n";
    return script;
}

std::string_view ContentTypeOf(std::string_view name) {
    // The size test comes first: for "a.js" and ".html" the subtraction 4 - 5 would wrap and
    // substr would throw.
    const auto ends = [name](std::string_view suffix) {
        return name.size() >= suffix.size() && name.substr(name.size() - suffix.size()) == suffix;
    };
    if (ends(".html")) {
        return "text/html; charset=utf-8";
    }
    if (ends(".css")) {
        return "text/css; charset=utf-8";
    }
    if (ends(".js")) {
        return "text/javascript; charset=utf-8";
    }
    return "application/octet-stream";
}

} // namespace

std::optional<Asset> FindAsset(std::string_view name) {
    if (name == "columns.js") {
        static const std::string script = ColumnsScript();
        return Asset{script, ContentTypeOf(name)};
    }
    for (std::size_t i = 0; i < embedded::kFileCount; ++i) {
        const embedded::File& file = embedded::kFiles[i];
        if (name == file.name) {
            return Asset{std::string_view(reinterpret_cast<const char*>(file.data), file.size),
                         ContentTypeOf(name)};
        }
    }
    return std::nullopt;
}

} // namespace receiver
