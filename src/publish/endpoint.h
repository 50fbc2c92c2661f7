#pragma once

// The endpoints of the live-results service, one type for the whole station:
// a document goes to exactly one of them, and the rules that single one out
// ("online" begins a new online state, "delete" clears the web, "course" is
// never shown late) name it by its value, so that a typo cannot compile.
// The names are the service's own and appear only at the edge: in the URL of
// a post and in the outbox file.

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace publish {

enum class Endpoint : std::uint8_t { Sync, StartList, Course, Finish, Result, Message, Online, Delete };

// Every endpoint, in the order of the enumeration.
inline constexpr std::array<Endpoint, 8> kEndpoints = {
    Endpoint::Sync,   Endpoint::StartList, Endpoint::Course, Endpoint::Finish,
    Endpoint::Result, Endpoint::Message,   Endpoint::Online, Endpoint::Delete};

// The service's name of the endpoint ("Message" with a capital M).
std::string_view EndpointName(Endpoint endpoint);

// The endpoint of a name, spelled exactly; nothing for any other text.
std::optional<Endpoint> EndpointNamed(std::string_view name);

} // namespace publish
