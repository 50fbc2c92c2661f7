/*
 * Finds an embedded file by its exact, case-sensitive name and pairs its bytes with a content type
 * chosen from the name's ending.
 */
#include "receiver/assets.h"

#include "receiver/embedded.h"

namespace receiver {

namespace {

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
    for (std::size_t i = 0; i < embedded::kFileCount; ++i) {
        const embedded::File& file = embedded::kFiles[i];
        if (name == file.name) {
            // The view covers the embedded bytes in place, without copying them.
            return Asset{std::string_view(reinterpret_cast<const char*>(file.data), file.size),
                         ContentTypeOf(name)};
        }
    }
    return std::nullopt;
}

} // namespace receiver
