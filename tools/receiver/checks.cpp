#include "receiver/checks.h"

#include "race/resultcolumns.h"
#include "receiver/text.h"

#include <cstddef>
#include <initializer_list>
#include <set>
#include <vector>

namespace receiver {

namespace {

// Names that come out of a document reach a reason text through here, so each is passed through
// SafeText with 40 as its limit before it is quoted.
std::string Quoted(std::string_view text) {
    return '"' + SafeText(text, 40) + '"';
}

// "1 value", "2 values".
std::string Several(std::size_t count, std::string_view noun) {
    // Only a count of exactly 1 drops the "s", so 0 gives "0 values". The noun must be one that
    // forms its plural with a plain "s".
    return std::to_string(count) + ' ' + std::string(noun) + (count == 1 ? "" : "s");
}

// The three number types share one wording. A 1.5 where an integer is expected is therefore
// reported as "must be an integer, not a number".
std::string_view KindOf(const Json& value) {
    switch (value.type()) {
    case Json::value_t::object:
        return "an object";
    case Json::value_t::array:
        return "an array";
    case Json::value_t::string:
        return "a string";
    case Json::value_t::boolean:
        return "a boolean";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
    case Json::value_t::number_float:
        return "a number";
    case Json::value_t::null:
        return "null";
    default:
        return "a value of another kind";
    }
}

enum class Kind { String, Integer };

struct Member {
    std::string_view name;
    Kind kind;
};

// An object with exactly the given members, in this order, of the given kinds.
std::optional<std::string> CheckMembers(const Json& object, std::string_view what,
                                        std::initializer_list<Member> members) {
    // The sizes are compared first so that the walk below cannot run past the end of the object.
    // Json is an ordered_json, which iterates in the order of the text, so comparing names
    // position by position also checks their order: {"Codex", "pass"} fails against {"pass",
    // "Codex"}.
    bool same = object.size() == members.size();
    if (same) {
        auto it = object.begin();
        for (const Member& member : members) {
            same = same && it.key() == member.name;
            ++it;
        }
    }
    if (!same) {
        std::string expected;
        for (const Member& member : members) {
            expected += (expected.empty() ? "" : ", ") + Quoted(member.name);
        }
        std::string found;
        std::size_t shown = 0;
        for (auto it = object.begin(); it != object.end(); ++it) {
            // The object comes from the sender and can have any number of members, so the reason
            // lists ten names at most. With 12 members it shows the first ten and then ", ...".
            if (shown == 10) {
                found += ", ...";
                break;
            }
            found += (found.empty() ? "" : ", ") + Quoted(it.key());
            ++shown;
        }
        return std::string(what) + " must have exactly the members " + expected + " in this order, not " +
               (found.empty() ? std::string("none") : found);
    }
    // The names and their order are settled by now, so at() finds each member and cannot throw.
    // Only the kinds remain to be checked.
    for (const Member& member : members) {
        const Json& value = object.at(std::string(member.name));
        // is_number_integer() is true for signed and unsigned integers but false for a number
        // written with a fraction or an exponent, so 3 fits and 3.0 does not.
        const bool fits = member.kind == Kind::String ? value.is_string() : value.is_number_integer();
        if (!fits) {
            return std::string(what) + ": " + Quoted(member.name) + " must be " +
                   (member.kind == Kind::String ? "a string" : "an integer") + ", not " +
                   std::string(KindOf(value));
        }
    }
    return std::nullopt;
}

// An array of strings, between `fewest` and `most` of them.
std::optional<std::string> CheckStringRow(const Json& row, const std::string& what, std::size_t fewest,
                                          std::size_t most) {
    if (!row.is_array()) {
        return what + " must be an array of strings, not " + std::string(KindOf(row));
    }
    if (row.size() < fewest || row.size() > most) {
        // The wording "10 or 11" fits only limits that are equal or next to each other, as those
        // of the present callers are. A wider range would need another text here.
        const std::string expected =
            fewest == most ? std::to_string(fewest) : std::to_string(fewest) + " or " + std::to_string(most);
        return what + " has " + Several(row.size(), "value") + ", expected " + expected;
    }
    // The index in the reason counts from 0, as the row and element numbers in the other reasons
    // do.
    for (std::size_t i = 0; i < row.size(); ++i) {
        if (!row[i].is_string()) {
            return what + ", value " + std::to_string(i) + " is " + std::string(KindOf(row[i])) +
                   ", expected a string";
        }
    }
    return std::nullopt;
}

std::optional<std::string> CheckEnvelope(const Json& document) {
    if (!document.is_array()) {
        return "the document must be a JSON array, not " + std::string(KindOf(document));
    }
    // front() must not be called on an empty array, so this test has to stay ahead of the access
    // below.
    if (document.empty()) {
        return std::string("the document is an empty array; it must begin with the envelope "
                           "{\"pass\", \"Codex\"}");
    }
    const Json& envelope = document.front();
    if (!envelope.is_object()) {
        return "element 0 must be the envelope object {\"pass\", \"Codex\"}, not " +
               std::string(KindOf(envelope));
    }
    return CheckMembers(envelope, "the envelope", {{"pass", Kind::String}, {"Codex", Kind::String}});
}

// Array documents with exactly one payload element after the envelope.
std::optional<std::string> CheckSinglePayload(const Json& document, std::string_view what) {
    // Expects an array whose envelope has already been checked. The count in the reason includes
    // the envelope, so a document with nothing after it is reported as "not 1 element".
    if (document.size() != 2) {
        return "the document must hold the envelope and " + std::string(what) + ", not " +
               Several(document.size(), "element");
    }
    return std::nullopt;
}

std::optional<std::string> CheckRows(const Json& rows, bool result) {
    if (!rows.is_array()) {
        return "element 1 must be the array of rows, not " + std::string(KindOf(rows));
    }
    if (rows.empty()) {
        return std::string("the list of rows is empty");
    }
    if (result && rows.size() % 10 != 0) {
        return "the result list has " + Several(rows.size(), "row") + ", expected a multiple of 10";
    }
    for (std::size_t i = 0; i < rows.size(); ++i) {
        // A data row, or a blank one (a page filler, a finish pair without a row).
        if (auto reason = CheckStringRow(rows[i], "row " + std::to_string(i), race::kBlankRowLength,
                                         race::kResultRowLength)) {
            return reason;
        }
    }
    return std::nullopt;
}

// Accepts one or more ASCII digits. The key stays text and is not converted, so its length cannot
// overflow anything, and leading zeros as in "007" are accepted.
bool IsHeatKey(const std::string& key) {
    if (key.empty()) {
        return false;
    }
    for (const char c : key) {
        if (c < '0' || c > '9') {
            return false;
        }
    }
    return true;
}

std::optional<std::string> CheckStartLists(const Json& document) {
    // Element 0 is the envelope, so the heats start at 1. A document of the envelope alone skips
    // the loop and passes, and so does a heat whose array of rows is empty.
    for (std::size_t i = 1; i < document.size(); ++i) {
        const Json& heat = document[i];
        const std::string where = "element " + std::to_string(i);
        if (!heat.is_object()) {
            return where + " must be an object {<heat>: [rows]}, not " + std::string(KindOf(heat));
        }
        if (heat.size() != 1) {
            return where + " has " + Several(heat.size(), "member") +
                   "; a start list has exactly one, named by its heat";
        }
        // begin() can be dereferenced because the object was just found to have exactly one
        // member.
        const auto member = heat.begin();
        if (!IsHeatKey(member.key())) {
            return "the heat " + Quoted(member.key()) + " of " + where + " is not a heat number";
        }
        const std::string list = "start list " + Quoted(member.key());
        const Json& rows = member.value();
        if (!rows.is_array()) {
            return list + " must be an array of rows, not " + std::string(KindOf(rows));
        }
        for (std::size_t r = 0; r < rows.size(); ++r) {
            // A start list row has exactly 7 values. The prefix names both list and row, so a
            // short third row of heat 5 is reported as: start list "5", row 2 has 6 values,
            // expected 7.
            if (auto reason = CheckStringRow(rows[r], list + ", row " + std::to_string(r), 7, 7)) {
                return reason;
            }
        }
    }
    return std::nullopt;
}

std::optional<std::string> CheckCourse(const Json& document) {
    // Must come first, because document[1] below exists only when the document has two elements.
    if (auto reason = CheckSinglePayload(document, "the array of the four course rows")) {
        return reason;
    }
    const Json& rows = document[1];
    if (!rows.is_array()) {
        return "element 1 must be the array of the four course rows, not " + std::string(KindOf(rows));
    }
    if (rows.size() != 4) {
        return "the course has " + Several(rows.size(), "row") + ", expected 4";
    }
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (auto reason = CheckStringRow(rows[i], "course row " + std::to_string(i), 13, 13)) {
            return reason;
        }
    }
    return std::nullopt;
}

} // namespace

std::string_view EndpointName(Endpoint endpoint) {
    // There is no default label, so a compiler can warn when a new enumerator lacks a name here.
    // The empty view at the end answers for values outside the enumeration.
    switch (endpoint) {
    case Endpoint::Sync:
        return "sync";
    case Endpoint::StartList:
        return "startlist";
    case Endpoint::Course:
        return "course";
    case Endpoint::Finish:
        return "finish";
    case Endpoint::Result:
        return "result";
    case Endpoint::Message:
        return "Message";
    case Endpoint::Online:
        return "online";
    case Endpoint::Delete:
        return "delete";
    }
    return {};
}

std::optional<Endpoint> EndpointFromName(std::string_view name) {
    // Searching with EndpointName keeps the spelling in one place. A new endpoint must also be
    // added to kAllEndpoints, or its name will not be found here.
    for (const Endpoint endpoint : kAllEndpoints) {
        if (EndpointName(endpoint) == name) {
            return endpoint;
        }
    }
    return std::nullopt;
}

bool IsObjectDocument(Endpoint endpoint) {
    return endpoint == Endpoint::Online || endpoint == Endpoint::Delete;
}

std::optional<std::string> ParseBody(std::string_view body, Json& document) {
    // The parser keeps the last of two equal member names; the station never
    // sends one twice, so a repeated name marks a document made elsewhere.
    std::vector<std::set<std::string>> open;
    // Holds the first repeated name only; later ones do not replace it.
    std::optional<std::string> repeated;
    // `open` is a stack with one set of names for each object that is still unfinished. In {"a":
    // {"b": 1}, "b": 2} the inner set is gone before the outer "b" arrives, so that is no repeat,
    // while {"a": 1, "a": 2} fails to insert the second "a". Returning true tells the parser to
    // keep the value.
    const Json::parser_callback_t watch = [&](int /*depth*/, Json::parse_event_t event, Json& parsed) {
        switch (event) {
        case Json::parse_event_t::object_start:
            open.emplace_back();
            break;
        case Json::parse_event_t::key:
            if (!open.empty() && !open.back().insert(parsed.get<std::string>()).second && !repeated) {
                repeated = parsed.get<std::string>();
            }
            break;
        case Json::parse_event_t::object_end:
            if (!open.empty()) {
                open.pop_back();
            }
            break;
        default:
            break;
        }
        return true;
    };
    try {
        document = Json::parse(body.begin(), body.end(), watch);
    } catch (const Json::exception& error) {
        // Mostly a parse error; a number beyond the range of a double (1e400)
        // comes as out_of_range instead, and must be refused the same way.
        std::string_view what = error.what();
        // The library begins its messages with a tag such as "[json.exception.parse_error.101] ",
        // which says nothing to an operator. The text after the first "] " is kept, or the whole
        // message if there is none.
        if (const auto end = what.find("] "); end != std::string_view::npos) {
            what.remove_prefix(end + 2);
        }
        return "the body is not JSON: " + SafeText(what, 200);
    }
    // Looked at only after the whole text has been parsed, so a body that also has a syntax error
    // is reported as not being JSON.
    if (repeated) {
        return "the member " + Quoted(*repeated) + " appears twice in one object";
    }
    return std::nullopt;
}

PasswordLookup PasswordOf(Endpoint endpoint, const Json& document) {
    // For object documents only "pass" is examined, and missing or surplus members are left to
    // CheckShape. Array documents need the complete envelope before their password is read.
    if (IsObjectDocument(endpoint)) {
        if (!document.is_object()) {
            return {std::nullopt, "the document must be a JSON object, not " + std::string(KindOf(document))};
        }
        const auto pass = document.find("pass");
        if (pass == document.end() || !pass->is_string()) {
            return {std::nullopt, std::string("the document has no string member \"pass\"")};
        }
        return {pass->get<std::string>(), {}};
    }
    if (auto reason = CheckEnvelope(document)) {
        return {std::nullopt, *reason};
    }
    // CheckEnvelope has established that the first element is an object with a string "pass", so
    // neither at() nor get() can throw here.
    return {document.front().at("pass").get<std::string>(), {}};
}

std::optional<std::string> CheckShape(Endpoint endpoint, const Json& document) {
    // This first switch answers completely for the two object documents. The others leave it
    // through default and go on to the envelope check and the second switch.
    switch (endpoint) {
    case Endpoint::Online:
        if (!document.is_object()) {
            return "the document must be a JSON object, not " + std::string(KindOf(document));
        }
        return CheckMembers(document, "the online object",
                            {{"id", Kind::Integer},
                             {"pass", Kind::String},
                             {"heat", Kind::Integer},
                             {"title", Kind::String},
                             {"Codex", Kind::String},
                             {"title1", Kind::String},
                             {"title2", Kind::String}});
    case Endpoint::Delete:
        if (!document.is_object()) {
            return "the document must be a JSON object, not " + std::string(KindOf(document));
        }
        if (auto reason = CheckMembers(document, "the delete object",
                                       {{"pass", Kind::String}, {"status", Kind::String}})) {
            return reason;
        }
        // Comes after CheckMembers, which guarantees that "status" exists and is a string, so at()
        // cannot throw.
        if (document.at("status") != "on") {
            return std::string("the delete object's \"status\" must be \"on\"");
        }
        return std::nullopt;
    default:
        break;
    }

    if (auto reason = CheckEnvelope(document)) {
        return reason;
    }
    switch (endpoint) {
    case Endpoint::Sync:
        if (auto reason = CheckSinglePayload(document, "one array of two strings")) {
            return reason;
        }
        return CheckStringRow(document[1], "element 1", 2, 2);
    case Endpoint::StartList:
        return CheckStartLists(document);
    case Endpoint::Course:
        return CheckCourse(document);
    case Endpoint::Finish:
    case Endpoint::Result:
        if (auto reason = CheckSinglePayload(document, "the array of rows")) {
            return reason;
        }
        return CheckRows(document[1], endpoint == Endpoint::Result);
    case Endpoint::Message: {
        if (auto reason = CheckSinglePayload(document, "the message object")) {
            return reason;
        }
        const Json& message = document[1];
        if (!message.is_object()) {
            return "element 1 must be the message object, not " + std::string(KindOf(message));
        }
        return CheckMembers(message, "the message object", {{"Message", Kind::String}});
    }
    // Online and Delete have returned from the first switch, so no named endpoint gets here.
    default:
        return std::nullopt;
    }
}

// Takes the document by value, so a caller that is done with it can move it in. The value is
// overwritten and the member is not erased, which keeps the names and their order as they were. A
// document that does not have the expected form comes back unchanged.
Json WithoutPassword(Endpoint endpoint, Json document) {
    if (IsObjectDocument(endpoint)) {
        if (document.is_object() && document.contains("pass")) {
            document["pass"] = "";
        }
    } else if (document.is_array() && !document.empty() && document.front().is_object() &&
               document.front().contains("pass")) {
        document.front()["pass"] = "";
    }
    return document;
}

} // namespace receiver
