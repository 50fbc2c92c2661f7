/*
 * Builds the published documents by appending JSON text directly to strings, with no document tree
 * in between. Array documents start from the shared envelope, whose bracket stays open until the
 * writer has added its payload and the final "]"; the online and delete documents set both halves
 * themselves. Rows pass through small helpers that return views into the record or into one reused
 * buffer, and AppendStrings then copies and escapes them in a single step. The password is missing
 * from every result until WireDocument::With joins the halves around it.
 */
#include "publish/writer.h"

#include "race/resultcolumns.h"
#include "text/fields.h"
#include "text/json.h"

#include <array>
#include <initializer_list>
#include <span>
#include <utility>

namespace publish {

namespace {

using text::kPlaceholder;

// The parts of an array document up to its payload: the envelope with the
// password left out.
WireDocument Envelope(std::string_view codex) {
    // The outer "[" opened here is not closed: each caller appends its payload, led by ", ", and
    // then the closing "]". The tail starts with the quote that ends the password.
    WireDocument document;
    document.head = R"([{ "pass" : ")";
    document.tail = R"(", "Codex" : )";
    text::AppendJsonString(document.tail, codex);
    document.tail += " }";
    return document;
}

// One pass, without looking again at text that a removal joins together: taking "CZE" out of
// "CCZEZE" leaves "CZE". The piece must not be empty, since an empty match would never advance the
// position.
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

// The view points into the value, so the record must outlive its use. A value that is present but
// empty stays empty; only an absent one becomes the placeholder.
std::string_view Shown(const race::Value& value) {
    return value ? std::string_view(*value) : kPlaceholder;
}

// [a, b, ...]: an array of strings. Room for the longest form of the row is
// made at once, the strings are written into it and the rest is cut off: a
// result list is about eleven thousand strings.
void AppendStrings(std::string& out, std::span<const std::string_view> values) {
    // Four bytes a value cover two quotes and a ", ", which is slightly generous because the first
    // value has no separator: two values reserve 10 bytes and need 8.
    std::size_t room = 2 + 4 * values.size(); // the brackets, the quotes and the separators
    for (const std::string_view value : values) {
        room += value.size() * text::kJsonEscapeGrowth;
    }
    // The start is kept as an offset and the pointer taken only after the resize, which may move
    // the buffer. For the same reason no value may be a view into `out`.
    const std::size_t at = out.size();
    out.resize(at + room);
    char* p = out.data() + at;
    *p++ = '[';
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i != 0) {
            *p++ = ',';
            *p++ = ' ';
        }
        *p++ = '"';
        p = text::WriteJsonEscaped(p, values[i]);
        *p++ = '"';
    }
    *p++ = ']';
    // The distance from the start of the buffer includes the text that was there before, so only
    // the unused room is cut.
    out.resize(static_cast<std::size_t>(p - out.data()));
}

void AppendStrings(std::string& out, std::initializer_list<std::string_view> values) {
    AppendStrings(out, std::span<const std::string_view>(values.begin(), values.size()));
}

// The NAT/CLUB column into `column`, whose room is reused from row to row.
std::string_view NatClub(std::string& column, race::ListColumns columns, const race::Value& nation,
                         const race::Value& club) {
    // A nation that is switched off is treated like one that is absent, so the club then stands
    // alone without a slash.
    const std::string_view shownNation = columns.nation ? Shown(nation) : kPlaceholder;
    if (!columns.club) {
        return shownNation;
    }
    if (shownNation == kPlaceholder) {
        return Shown(club);
    }
    // With both switches on, nation "AUT" and club "SKI" give "AUT/SKI"; an absent club puts the
    // placeholder after the slash. The returned view points into `column` and holds only until the
    // next call with the same buffer.
    column.assign(shownNation);
    column += '/';
    column += Shown(club);
    return column;
}

// The switches affect the combined column only; nation and club also go out in their own columns
// as the row has them.
void AppendStartListRow(std::string& out, const race::StartListRow& row, race::ListColumns columns,
                        std::string& natClub) {
    AppendStrings(out, {Shown(row.line), Shown(row.startNumber), Shown(row.name), Shown(row.category),
                        NatClub(natClub, columns, row.nation, row.club), Shown(row.nation), Shown(row.club)});
}

// The text of column I of a data row.
template <std::size_t I>
std::string_view ColumnText(const race::ResultRow& row, race::ListColumns columns, std::string& natClub) {
    // The choice is made at compile time because the NAT/CLUB column has a null member pointer,
    // which must never be applied to a row.
    constexpr race::ResultColumn kColumn = race::kResultColumns[I];
    if constexpr (kColumn.writing == race::ColumnWriting::NatClub) {
        return NatClub(natClub, columns, row.nation, row.club);
    } else if constexpr (kColumn.writing == race::ColumnWriting::ClubOrMargin) {
        const std::string_view club = Shown(row.*kColumn.value);
        // The margin steps in only when the club shows as the placeholder; with neither known, the
        // placeholder remains.
        return club == kPlaceholder && row.leaderMargin ? std::string_view(*row.leaderMargin) : club;
    } else {
        return Shown(row.*kColumn.value);
    }
}

// The text of column I of a blank row.
template <std::size_t I> std::string_view BlankText(const race::ResultRow& row) {
    constexpr race::ResultColumn kColumn = race::kResultColumns[I];
    if constexpr (kColumn.keptInBlank) {
        return Shown(row.*kColumn.value);
    } else {
        return kPlaceholder;
    }
}

// A result or finish row, column by column as race::kResultColumns has them
// (unrolled when compiling: a result list is about a thousand rows).
template <std::size_t... I>
void AppendResultRow(std::string& out, const race::ResultRow& row, race::ListColumns columns,
                     std::string& natClub, std::index_sequence<I...> /*columns*/) {
    // The views are gathered first and copied afterwards, so the shared `natClub` buffer can serve
    // just one NAT/CLUB column per row.
    const std::array<std::string_view, sizeof...(I)> values{ColumnText<I>(row, columns, natClub)...};
    AppendStrings(out, values);
}

template <std::size_t... I>
void AppendBlankRow(std::string& out, const race::ResultRow& row, std::index_sequence<I...> /*columns*/) {
    const std::array<std::string_view, sizeof...(I)> values{BlankText<I>(row)...};
    AppendStrings(out, values);
}

void AppendResultRow(std::string& out, const race::ResultRow& row, race::ListColumns columns,
                     std::string& natClub) {
    // The index sequence sets the row's length: a blank row takes columns 0 to 9, a data row 0 to
    // 10.
    if (row.blank) {
        AppendBlankRow(out, row, std::make_index_sequence<race::kBlankRowLength>());
    } else {
        AppendResultRow(out, row, columns, natClub, std::make_index_sequence<race::kResultRowLength>());
    }
}

} // namespace

std::string WireDocument::With(std::string_view password) const {
    std::string wire;
    // The 8 spare bytes leave room for a few escapes; a password that needs more merely makes the
    // string grow.
    wire.reserve(head.size() + password.size() + tail.size() + 8);
    wire += head;
    text::AppendJsonEscaped(wire, password);
    wire += tail;
    return wire;
}

std::string HeatKeyOf(std::string_view tableName) {
    return RemoveAll(tableName, "TSTARTLIST_HEAT");
}

std::string CleanCodex(std::string raw, std::string& labelText) {
    if (raw.empty()) {
        labelText = "0";
        return "0000";
    }
    // The label is taken before the cut and the removal: "CZE1234.5" keeps that label and returns
    // "1234". The "0000" stands for an empty input only, so "CZE" alone returns an empty string.
    labelText = raw;
    if (const std::size_t dot = raw.find('.'); dot != std::string::npos) {
        raw.resize(dot);
    }
    return RemoveAll(raw, "CZE");
}

std::string NatClubColumn(race::ListColumns columns, const race::Value& nation, const race::Value& club) {
    std::string column;
    // The result is copied because the view may point into the local `column`.
    return std::string(NatClub(column, columns, nation, club));
}

std::optional<WireDocument> WriteSync(std::string_view codex, std::string_view line) {
    // Empty items are dropped before the count, so "a;;b" yields "a" and "b", while "a;" has one
    // field and sends nothing.
    const std::vector<std::string> fields = text::SplitFields(line, ';');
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
    std::string natClub;
    for (const race::StartList& table : tables) {
        if (table.rows.empty()) {
            continue;
        }
        // The envelope always comes first, so each table's object can begin with its separator;
        // skipping empty tables therefore leaves no stray comma.
        out += ", { ";
        text::AppendJsonString(out, table.heatKey);
        out += " : [";
        bool first = true;
        for (const race::StartListRow& row : table.rows) {
            if (!first) {
                out += ", ";
            }
            first = false;
            AppendStartListRow(out, row, columns, natClub);
        }
        out += "] }";
    }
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
    // The first bracket closes the grid, the second the document that the envelope opened.
    out += "]]";
    return document;
}

std::optional<WireDocument> WriteResultRows(std::string_view codex, const std::vector<race::ResultRow>& rows,
                                            race::ListColumns columns) {
    // Checked before the envelope is built, so an empty list gives no document rather than one
    // with an empty array.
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
    std::string natClub;
    for (const race::ResultRow& row : rows) {
        if (!first) {
            out += ", ";
        }
        first = false;
        AppendResultRow(out, row, columns, natClub);
    }
    out += "]]";
    return document;
}

WireDocument WriteMessage(std::string_view codex, std::string_view text) {
    // Trimming serves only the test: " hi " goes out with its blanks.
    const std::string_view message = text::TrimBlanks(text).empty() ? kPlaceholder : text;
    WireDocument document = Envelope(codex);
    document.tail += R"(, { "Message" : )";
    text::AppendJsonString(document.tail, message);
    document.tail += " }]";
    return document;
}

std::optional<WireDocument> WriteOnline(const race::OnlineState& state, std::string_view codex) {
    // Both numbers are written back from their parsed values, unquoted, so "007" becomes 7, a
    // valid JSON integer.
    const std::optional<long long> id = text::ParseDecimal(state.event);
    const std::optional<long long> heatNumber = text::ParseDecimal(state.heat);
    if (!id || !heatNumber) {
        return std::nullopt;
    }
    WireDocument document;
    // "id" comes before "pass" in this object, so it belongs in the head, which must still end
    // with the password's opening quote.
    document.head = R"({ "id" : )" + std::to_string(*id) + R"(, "pass" : ")";
    std::string& out = document.tail;
    out = R"(", "heat" : )" + std::to_string(*heatNumber) + R"(, "title" : )";
    text::AppendJsonString(out, state.title);
    out += R"(, "Codex" : )";
    text::AppendJsonString(out, codex);
    out += R"(, "title1" : )";
    text::AppendJsonString(out, state.title1);
    out += R"(, "title2" : )";
    text::AppendJsonString(out, state.title2);
    out += " }";
    return document;
}

WireDocument WriteDelete() {
    // The two strings are the head and the tail, in the order WireDocument declares them.
    return {R"({ "pass" : ")", R"(", "status" : "on" })"};
}

} // namespace publish
