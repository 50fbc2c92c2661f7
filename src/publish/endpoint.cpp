#include "publish/endpoint.h"

#include <algorithm>

namespace publish {

namespace {

// The one table of the names, in the order of the enumeration.
constexpr std::array<std::string_view, kEndpoints.size()> kNames = {
    "sync", "startlist", "course", "finish", "result", "Message", "online", "delete"};

} // namespace

std::string_view EndpointName(Endpoint endpoint) {
    return kNames.at(static_cast<std::size_t>(endpoint));
}

std::optional<Endpoint> EndpointNamed(std::string_view name) {
    const auto* const found = std::find(kNames.begin(), kNames.end(), name);
    if (found == kNames.end()) {
        return std::nullopt;
    }
    return kEndpoints.at(static_cast<std::size_t>(found - kNames.begin()));
}

} // namespace publish
