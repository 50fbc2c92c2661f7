#pragma once

// The one form in which documents go on the wire to the live-results service.

#include <nlohmann/json.hpp>
#include <string>

namespace publish {

// Writes a document in the service's fixed JSON form:
// - an object with members: "{ ", the members separated by ", ", " }"; a
//   member is its quoted name, " : " and its value; members keep the order in
//   which they were built; an object without members is "{}";
// - an array: "[", the elements separated by ", ", "]"; empty it is "[]";
// - a string: quoted and escaped as text::JsonEscape does (UTF-8 passes unchanged,
//   invalid UTF-8 bytes become "?");
// - an integer in decimal with a minus sign when negative; true, false, null;
//   a floating-point number (never produced by the builders) as the JSON
//   library writes it.
std::string WriteWire(const nlohmann::ordered_json& document);

} // namespace publish
