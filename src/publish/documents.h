#pragma once

// What the station derives from the race's values before they are written
// (the heat key of a start-list table, the codex), and the documents as JSON
// values with the password in place, for the tests and tools that look
// inside a document. The station itself writes every document once, with
// the writer (publish/writer.h), and never parses it again.

#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace publish {

// A row handed to RowsWire as text is not a JSON value.
class DocumentError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The heat key of a start-list table: its name with every "TSTARTLIST_HEAT"
// removed ("TSTARTLIST_HEAT2" gives "2").
std::string HeatKeyOf(std::string_view tableName);

// Cleans the codex read from the event database. An empty codex gives "0000"
// with the label text "0". Otherwise the label text is the codex as read and
// the result is the codex cut at its first "." with every "CZE" removed
// (case-sensitive, one pass from left to right).
std::string CleanCodex(std::string raw, std::string& labelText);

// The documents of the writer as JSON values, the password in place (see
// WriteSync, WriteOnline, WriteMessage and WriteDelete).
std::optional<nlohmann::ordered_json> SyncDocument(std::string_view password, std::string_view codex,
                                                   std::string_view line);
std::optional<nlohmann::ordered_json> OnlineObject(std::string_view event, std::string_view password,
                                                   std::string_view heat, std::string_view title,
                                                   std::string_view codex, std::string_view title1,
                                                   std::string_view title2);
nlohmann::ordered_json MessageDocument(std::string_view password, std::string_view codex,
                                       std::string_view text);
nlohmann::ordered_json DeleteObject(std::string_view password);

// The wire form of an array document whose payload is one array of rows,
// each given as the text of a JSON value (a finish or result document as a
// test writes it by hand). No rows: nothing. Throws DocumentError when a
// row is not JSON.
std::optional<std::string> RowsWire(std::string_view password, std::string_view codex,
                                    const std::vector<std::string>& rows);

} // namespace publish
