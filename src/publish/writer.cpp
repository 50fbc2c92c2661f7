/*
 * Builds each document as two strings with a gap for the password, which WireDocument::With fills
 * with its escaped form. Array documents start from Envelope, which leaves the outer array open,
 * so each function that calls it must append the final bracket. Absent values become the
 * placeholder in Shown, and rows get their brackets and separators from AppendStrings. WriteOnline
 * and WriteDelete produce plain objects and so set head and tail themselves.
 */
#include "publish/writer.h"

#include "text/fields.h"
#include "text/json.h"

#include <initializer_list>

namespace publish {

namespace {

using text::kPlaceholder;

// The parts of an array document up to its payload: the envelope with the
// password left out.
WireDocument Envelope(std::string_view codex) {
    WireDocument document;
    // The head ends inside an open string and the tail starts with the quote that closes it. The
    // '[' has no partner here; the caller closes it.
    document.head = R"([{ "pass" : ")";
    document.tail = R"(", "Codex" : )";
    text::AppendJsonString(document.tail, codex);
    document.tail += " }";
    return document;
}

// The view points into `value`, so the record must outlive its use. A value that is present but
// empty stays an empty string and does not become the placeholder.
std::string_view Shown(const race::Value& value) {
    return value ? std::string_view(*value) : kPlaceholder;
}

// [a, b, ...]: an array of strings.
void AppendStrings(std::string& out, std::initializer_list<std::string_view> values) {
    out += '[';
    bool first = true;
    for (const std::string_view value : values) {
        if (!first) {
            out += ", ";
        }
        first = false;
        text::AppendJsonString(out, value);
    }
    out += ']';
}

void AppendStartListRow(std::string& out, const race::StartListRow& row, race::ListColumns columns) {
    // NatClubColumn returns a temporary string that lives until this whole call ends. Storing the
    // list in a variable first would leave its view dangling.
    AppendStrings(out, {Shown(row.line), Shown(row.startNumber), Shown(row.name), Shown(row.category),
                        NatClubColumn(columns, row.nation, row.club), Shown(row.nation), Shown(row.club)});
}

void AppendResultRow(std::string& out, const race::ResultRow& row, race::ListColumns columns) {
    // Only the start number of a blank row is read; whatever else is set in it is ignored.
    if (row.blank) {
        AppendStrings(out, {kPlaceholder, Shown(row.startNumber), kPlaceholder, kPlaceholder, kPlaceholder,
                            kPlaceholder, kPlaceholder, kPlaceholder, kPlaceholder, kPlaceholder});
        return;
    }
    const std::string_view club = Shown(row.club);
    // The test compares text, so a club that reads like the placeholder also counts as not known.
    // With no club and a margin of "-0.35", the last column shows "-0.35"; the NAT/CLUB column is
    // not affected.
    const std::string_view last = club == kPlaceholder && row.leaderMargin ? *row.leaderMargin : club;
    AppendStrings(out, {Shown(row.rank), Shown(row.startNumber), Shown(row.name), Shown(row.category),
                        NatClubColumn(columns, row.nation, row.club), Shown(row.firstHeat),
                        Shown(row.secondHeat), Shown(row.time), Shown(row.diff), Shown(row.nation), last});
}

} // namespace

std::string WireDocument::With(std::string_view password) const {
    std::string wire;
    wire.reserve(head.size() + password.size() + tail.size() + 8);
    wire += head;
    // Only the password is escaped here. Head and tail are already in wire form, and escaping them
    // again would break their quotes. The extra 8 bytes above leave room for a few escapes.
    text::AppendJsonEscaped(wire, password);
    wire += tail;
    return wire;
}

std::string NatClubColumn(race::ListColumns columns, const race::Value& nation, const race::Value& club) {
    std::string column(columns.nation ? Shown(nation) : kPlaceholder);
    if (columns.club) {
        // The placeholder stands both for a nation switched off and for one that is absent. CZE
        // and ABC with both switches on give "CZE/ABC"; without a nation the column is just "ABC".
        // A known nation with an absent club keeps the slash, followed by the placeholder.
        if (column == kPlaceholder) {
            column.assign(Shown(club));
        } else {
            column += '/';
            column += Shown(club);
        }
    }
    return column;
}

std::optional<WireDocument> WriteSync(std::string_view codex, std::string_view line) {
    const std::vector<std::string> fields = text::SplitFields(line, ';');
    // Also guards the reads of fields[0] and fields[1] below.
    if (fields.size() < 2) {
        return std::nullopt;
    }
    WireDocument document = Envelope(codex);
    document.tail += ", ";
    AppendStrings(document.tail, {fields[0], fields[1]});
    document.tail += ']';
    return document;
}

WireDocument WriteStartLists(std::string_view codex, const std::vector<race::StartList>& tables,
                             race::ListColumns columns) {
    WireDocument document = Envelope(codex);
    std::string& out = document.tail;
    for (const race::StartList& table : tables) {
        // Each written table brings its own leading comma after the envelope, so skipping an empty
        // one leaves no stray separator and no "first" flag is needed at this level.
        if (table.rows.empty()) {
            continue;
        }
        out += ", { ";
        text::AppendJsonString(out, table.heatKey);
        out += " : [";
        bool first = true;
        for (const race::StartListRow& row : table.rows) {
            if (!first) {
                out += ", ";
            }
            first = false;
            AppendStartListRow(out, row, columns);
        }
        out += "] }";
    }
    // Closes the array that Envelope opened, also when no table had rows.
    out += ']';
    return document;
}

WireDocument WriteCourse(std::string_view codex, const CourseGrid& grid) {
    WireDocument document = Envelope(codex);
    std::string& out = document.tail;
    out += ", [";
    bool firstRow = true;
    for (const auto& row : grid) {
        if (!firstRow) {
            out += ", ";
        }
        firstRow = false;
        out += '[';
        bool firstValue = true;
        for (const auto& value : row) {
            if (!firstValue) {
                out += ", ";
            }
            firstValue = false;
            text::AppendJsonString(out, value);
        }
        out += ']';
    }
    // The first bracket ends the grid, the second the outer array from Envelope.
    out += "]]";
    return document;
}

std::optional<WireDocument> WriteResultRows(std::string_view codex, const std::vector<race::ResultRow>& rows,
                                            race::ListColumns columns) {
    if (rows.empty()) {
        return std::nullopt;
    }
    WireDocument document = Envelope(codex);
    std::string& out = document.tail;
    // About 140 bytes a row with names of the usual length: one allocation
    // for most lists.
    out.reserve(out.size() + rows.size() * 160 + 8);
    out += ", [";
    bool first = true;
    for (const race::ResultRow& row : rows) {
        if (!first) {
            out += ", ";
        }
        first = false;
        AppendResultRow(out, row, columns);
    }
    out += "]]";
    return document;
}

WireDocument WriteMessage(std::string_view codex, std::string_view text) {
    // Trimming serves only the test; a message with content keeps its outer blanks. The parameter
    // `text` does not hide the namespace, because a name before "::" is looked up only among
    // namespaces, types and templates.
    const std::string_view message = text::TrimBlanks(text).empty() ? kPlaceholder : text;
    WireDocument document = Envelope(codex);
    document.tail += R"(, { "Message" : )";
    text::AppendJsonString(document.tail, message);
    document.tail += " }]";
    return document;
}

std::optional<WireDocument> WriteOnline(std::string_view event, std::string_view heat, std::string_view title,
                                        std::string_view codex, std::string_view title1,
                                        std::string_view title2) {
    // Both numbers are checked before anything is built. The parsed values are printed rather than
    // the incoming text, so leading zeros, which JSON forbids, cannot reach the wire.
    const std::optional<long long> id = text::ParseDecimal(event);
    const std::optional<long long> heatNumber = text::ParseDecimal(heat);
    if (!id || !heatNumber) {
        return std::nullopt;
    }
    WireDocument document;
    // The id precedes "pass" in the member order, so it belongs to the head; all later members go
    // into the tail.
    document.head = R"({ "id" : )" + std::to_string(*id) + R"(, "pass" : ")";
    std::string& out = document.tail;
    out = R"(", "heat" : )" + std::to_string(*heatNumber) + R"(, "title" : )";
    text::AppendJsonString(out, title);
    out += R"(, "Codex" : )";
    text::AppendJsonString(out, codex);
    out += R"(, "title1" : )";
    text::AppendJsonString(out, title1);
    out += R"(, "title2" : )";
    text::AppendJsonString(out, title2);
    out += " }";
    return document;
}

WireDocument WriteDelete() {
    // Aggregate initialisation: the order of the two strings relies on `head` being declared
    // before `tail`.
    return {R"({ "pass" : ")", R"(", "status" : "on" })"};
}

} // namespace publish
