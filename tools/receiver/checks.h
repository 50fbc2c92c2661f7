#pragma once

// What the live-results receiver accepts: the endpoints of the station, the
// body parser and the shape of every document.
//
// The station posts one JSON document per request. Array documents begin
// with the envelope object {"pass": <string>, "Codex": <string>} (exactly
// these two members, in this order); "online" and "delete" are objects that
// carry "pass" as a member of their own. Every check answers with a short
// reason text for the operator who rehearses, or nothing when the document
// is good.

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace receiver {

using Json = nlohmann::ordered_json;

enum class Endpoint { Sync, StartList, Course, Finish, Result, Message, Online, Delete };

inline constexpr Endpoint kAllEndpoints[] = {Endpoint::Sync,   Endpoint::StartList, Endpoint::Course,
                                             Endpoint::Finish, Endpoint::Result,    Endpoint::Message,
                                             Endpoint::Online, Endpoint::Delete};

// The endpoint's name in the URL, spelled as the station spells it ("Message"
// with a capital M).
std::string_view EndpointName(Endpoint endpoint);

// The endpoint of a URL path segment; exact, case-sensitive.
std::optional<Endpoint> EndpointFromName(std::string_view name);

// True for the two object documents ("online", "delete").
bool IsObjectDocument(Endpoint endpoint);

// Parses a request body as JSON. A body that is not JSON (or not UTF-8), or an
// object that names a member twice, gives a reason and leaves `document`
// unspecified.
std::optional<std::string> ParseBody(std::string_view body, Json& document);

// The password a document carries: the "pass" of the envelope of an array
// document, the "pass" member of an object document. Gives a reason instead
// when the document has no place for it: not the expected kind of top-level
// value, or an envelope that is not exactly {"pass": <string>, "Codex":
// <string>}.
struct PasswordLookup {
    std::optional<std::string> password;
    std::string reason; // set when there is no password
};
PasswordLookup PasswordOf(Endpoint endpoint, const Json& document);

// The whole shape of a document of the endpoint, envelope included; a reason
// when it is malformed. "delete" documents need "status" "on".
std::optional<std::string> CheckShape(Endpoint endpoint, const Json& document);

// The same document with its password replaced by the empty string, for
// keeping and showing it.
Json WithoutPassword(Endpoint endpoint, Json document);

} // namespace receiver
