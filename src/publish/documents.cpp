/*
 * Strips fixed markers from race values and gives the writer's documents as JSON values. The
 * document functions get a document from the writer, put the password into it and parse the
 * resulting text; where the writer may give no document, they pass that absence on. RowsWire
 * instead builds its array here from rows given as text and returns the wire form. No state is
 * kept between calls.
 */
#include "publish/documents.h"

#include "publish/wire.h"
#include "publish/writer.h"
#include "text/utf8.h"

namespace publish {

namespace {

using Json = nlohmann::ordered_json;

// Scans once and does not look again at what it has joined: removing "CZE" from "CCZEZE" leaves
// "CZE". The piece must not be empty, or the position would stop advancing.
std::string RemoveAll(std::string_view text, std::string_view piece) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        if (text.substr(at, piece.size()) == piece) {
            at += piece.size();
        } else {
            out += text[at];
            ++at;
        }
    }
    return out;
}

Json Parsed(const WireDocument& document, std::string_view password) {
    return Json::parse(document.With(password));
}

} // namespace

std::string HeatKeyOf(std::string_view tableName) {
    return RemoveAll(tableName, "TSTARTLIST_HEAT");
}

std::string CleanCodex(std::string raw, std::string& labelText) {
    if (raw.empty()) {
        labelText = "0";
        return "0000";
    }
    // Taken before the cut below: for "CZE1234.5" the label keeps the whole text while the result
    // becomes "1234".
    labelText = raw;
    if (const std::size_t dot = raw.find('.'); dot != std::string::npos) {
        raw.resize(dot);
    }
    return RemoveAll(raw, "CZE");
}

std::optional<Json> SyncDocument(std::string_view password, std::string_view codex, std::string_view line) {
    const std::optional<WireDocument> document = WriteSync(codex, line);
    return document ? std::optional<Json>(Parsed(*document, password)) : std::nullopt;
}

std::optional<Json> OnlineObject(std::string_view event, std::string_view password, std::string_view heat,
                                 std::string_view title, std::string_view codex, std::string_view title1,
                                 std::string_view title2) {
    const std::optional<WireDocument> document = WriteOnline(event, heat, title, codex, title1, title2);
    return document ? std::optional<Json>(Parsed(*document, password)) : std::nullopt;
}

Json MessageDocument(std::string_view password, std::string_view codex, std::string_view text) {
    return Parsed(WriteMessage(codex, text), password);
}

Json DeleteObject(std::string_view password) {
    return Parsed(WriteDelete(), password);
}

std::optional<std::string> RowsWire(std::string_view password, std::string_view codex,
                                    const std::vector<std::string>& rows) {
    if (rows.empty()) {
        return std::nullopt;
    }
    Json list = Json::array();
    for (const std::string& row : rows) {
        // One bad row abandons the whole document, because the exception leaves before anything is
        // written.
        try {
            list.push_back(Json::parse(text::ValidUtf8(row)));
        } catch (const Json::exception& error) {
            throw DocumentError(std::string("a row is not valid JSON: ") + error.what());
        }
    }
    Json document = Json::array();
    document.push_back(Json{{"pass", text::ValidUtf8(password)}, {"Codex", text::ValidUtf8(codex)}});
    document.push_back(std::move(list));
    return WriteWire(document);
}

} // namespace publish
