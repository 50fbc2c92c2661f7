#pragma once

// The documents as JSON values, for the tests, benchmarks and fuzzers that
// look inside a document or write one by hand: an implementation of the
// service's wire form of its own, independent of the station's one writer
// (publish/writer.h), so that each checks the other.

#include "publish/request.h"

#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace testsupport {

using Json = nlohmann::ordered_json;

// Writes a JSON value in the service's fixed form:
// - an object with members: "{ ", the members separated by ", ", " }"; a
//   member is its quoted name, " : " and its value; members keep their order;
//   an object without members is "{}";
// - an array: "[", the elements separated by ", ", "]"; empty it is "[]";
// - a string: quoted and escaped as text::JsonEscape does (UTF-8 passes
//   unchanged, invalid UTF-8 bytes become "?");
// - an integer in decimal with a minus sign when negative; true, false, null;
//   a floating-point number as the JSON library writes it.
std::string WriteWire(const Json& document);

// The station's documents as JSON values, the password in place (see
// publish::WriteSync, WriteOnline, WriteMessage and WriteDelete).
std::optional<Json> SyncDocument(std::string_view password, std::string_view codex, std::string_view line);
std::optional<Json> OnlineObject(std::string_view event, std::string_view password, std::string_view heat,
                                 std::string_view title, std::string_view codex, std::string_view title1,
                                 std::string_view title2);
Json MessageDocument(std::string_view password, std::string_view codex, std::string_view text);
Json DeleteObject(std::string_view password);

// A row handed to RowsWire is not a JSON value.
class DocumentError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The wire form of an array document whose payload is one array of rows,
// each given as the text of a JSON value (a finish or result document as a
// test writes it by hand). No rows: nothing. Throws DocumentError when a
// row is not JSON.
std::optional<std::string> RowsWire(std::string_view password, std::string_view codex,
                                    const std::vector<std::string>& rows);

// Posts a JSON value in its wire form, as publish::PostWire posts a written
// document.
publish::Outcome PostDocument(const std::string& baseUrl, const std::string& user,
                              const std::string& password, const std::string& endpoint, const Json& document,
                              const publish::TransportOptions& options);

} // namespace testsupport
