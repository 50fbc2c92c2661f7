/*
 * Moves documents between JSON values and the service's wire text, in both directions. The
 * document builders let the publish writer make a document, fill in the password and parse the
 * text back into a Json value that a test can look into. RowsWire and PostDocument go the other
 * way: they print a Json value through WriteWire, whose recursive Write lays out the text itself
 * and leaves string escaping to text::AppendJsonString. No state is kept between calls.
 */
#include "wire_form.h"

#include "publish/writer.h"
#include "text/json.h"
#include "text/utf8.h"

namespace testsupport {

namespace {

// Text that is not valid JSON ends in a Json exception here. The ordered Json type keeps the
// members in the order they were written, so a test can check that order too.
Json Parsed(const publish::WireDocument& document, std::string_view password) {
    return Json::parse(document.With(password));
}

// Recursive by the document's depth, which the documents keep at four levels.
void Write(std::string& out, const Json& value) { // NOLINT(misc-no-recursion)
    using Type = Json::value_t;
    switch (value.type()) {
    case Type::object: {
        // Without this case an empty object would come out as "{  }", with both inner spaces; one
        // member gives { "a" : 1 }. Arrays have no inner spaces and need no such case.
        if (value.empty()) {
            out += "{}";
            break;
        }
        out += "{ ";
        bool first = true;
        for (const auto& [name, member] : value.items()) {
            if (!first) {
                out += ", ";
            }
            first = false;
            text::AppendJsonString(out, name);
            out += " : ";
            Write(out, member);
        }
        out += " }";
        break;
    }
    case Type::array: {
        out += '[';
        bool first = true;
        for (const auto& element : value) {
            if (!first) {
                out += ", ";
            }
            first = false;
            Write(out, element);
        }
        out += ']';
        break;
    }
    case Type::string:
        text::AppendJsonString(out, value.get_ref<const std::string&>());
        break;
    case Type::number_integer:
        out += std::to_string(value.get<std::int64_t>());
        break;
    // The parser stores non-negative integers as unsigned. Read as signed, 18446744073709551615
    // would print as -1.
    case Type::number_unsigned:
        out += std::to_string(value.get<std::uint64_t>());
        break;
    case Type::number_float:
        out += value.dump();
        break;
    case Type::boolean:
        out += value.get<bool>() ? "true" : "false";
        break;
    case Type::null:
    case Type::binary:
    case Type::discarded:
        out += "null";
        break;
    }
}

} // namespace

std::string WriteWire(const Json& document) {
    std::string out;
    Write(out, document);
    return out;
}

std::optional<Json> SyncDocument(std::string_view password, std::string_view codex, std::string_view line) {
    const std::optional<publish::WireDocument> document = publish::WriteSync(codex, line);
    return document ? std::optional<Json>(Parsed(*document, password)) : std::nullopt;
}

std::optional<Json> OnlineObject(std::string_view event, std::string_view password, std::string_view heat,
                                 std::string_view title, std::string_view codex, std::string_view title1,
                                 std::string_view title2) {
    race::OnlineState state;
    state.event = event;
    state.heat = heat;
    state.title = title;
    state.title1 = title1;
    state.title2 = title2;
    const std::optional<publish::WireDocument> document = publish::WriteOnline(state, codex);
    return document ? std::optional<Json>(Parsed(*document, password)) : std::nullopt;
}

Json MessageDocument(std::string_view password, std::string_view codex, std::string_view text) {
    return Parsed(publish::WriteMessage(codex, text), password);
}

Json DeleteObject(std::string_view password) {
    return Parsed(publish::WriteDelete(), password);
}

std::optional<std::string> RowsWire(std::string_view password, std::string_view codex,
                                    const std::vector<std::string>& rows) {
    // Checked first, so that no rows never turn into a document with an empty payload.
    if (rows.empty()) {
        return std::nullopt;
    }
    Json list = Json::array();
    for (const std::string& row : rows) {
        try {
            // The parser throws on invalid UTF-8, so the row passes through ValidUtf8 first.
            list.push_back(Json::parse(text::ValidUtf8(row)));
        } catch (const Json::exception& error) {
            throw DocumentError(std::string("a row is not valid JSON: ") + error.what());
        }
    }
    Json document = Json::array();
    document.push_back(Json{{"pass", text::ValidUtf8(password)}, {"Codex", text::ValidUtf8(codex)}});
    // Added as one element, which keeps the rows nested: the row [1,2] with password p and codex c
    // gives [{ "pass" : "p", "Codex" : "c" }, [[1, 2]]].
    document.push_back(std::move(list));
    return WriteWire(document);
}

publish::Outcome PostDocument(const std::string& baseUrl, const std::string& user,
                              const std::string& password, const std::string& endpoint, const Json& document,
                              const publish::TransportOptions& options) {
    // The password is handed to PostWire but not put into the document here.
    return publish::PostWire(baseUrl, user, password, endpoint, WriteWire(document), options);
}

} // namespace testsupport
