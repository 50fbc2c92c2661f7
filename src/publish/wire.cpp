/*
 * Turns a JSON tree into text with its own fixed spacing by walking it depth first and appending
 * to a single string. WriteWire owns that string, and Write calls itself for each member and
 * element. Names and string values both go through text::AppendJsonString.
 */
#include "publish/wire.h"

#include "text/json.h"

namespace publish {

namespace {

// Recursive by the document's depth, which the builders keep at four levels.
void Write(std::string& out, const nlohmann::ordered_json& value) { // NOLINT(misc-no-recursion)
    using Type = nlohmann::ordered_json::value_t;
    switch (value.type()) {
    case Type::object: {
        // Without this branch the opening and closing pieces would meet as "{  }".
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
    // Kept apart from the signed case, because a value above the int64_t maximum would come out
    // negative if read as signed.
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
        // Binary and discarded values have no JSON form; null keeps the surrounding document
        // parsable.
        out += "null";
        break;
    }
}

} // namespace

std::string WriteWire(const nlohmann::ordered_json& document) {
    std::string out;
    Write(out, document);
    return out;
}

} // namespace publish
