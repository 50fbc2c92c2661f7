#include "publish/writer.h"

#include "text/fields.h"
#include "text/json.h"

#include <array>

namespace publish {

namespace {

using text::kPlaceholder;

// The parts of an array document up to its payload: the envelope with the
// password left out.
WireDocument Envelope(std::string_view codex) {
    WireDocument document;
    document.head = R"([{ "pass" : ")";
    document.tail = R"(", "Codex" : )";
    text::AppendJsonString(document.tail, codex);
    document.tail += " }";
    return document;
}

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

std::string_view Shown(const race::Value& value) {
    return value ? std::string_view(*value) : kPlaceholder;
}

// [a, b, ...]: an array of strings. Room for the longest form of the row is
// made at once, the strings are written into it and the rest is cut off: a
// result list is about eleven thousand strings.
template <std::size_t N> void AppendStrings(std::string& out, const std::array<std::string_view, N>& values) {
    std::size_t room = 2 + 4 * N; // the brackets, the quotes and the separators
    for (const std::string_view value : values) {
        room += value.size() * text::kJsonEscapeGrowth;
    }
    const std::size_t at = out.size();
    out.resize(at + room);
    char* p = out.data() + at;
    *p++ = '[';
    for (std::size_t i = 0; i < N; ++i) {
        if (i != 0) {
            *p++ = ',';
            *p++ = ' ';
        }
        *p++ = '"';
        p = text::WriteJsonEscaped(p, values[i]);
        *p++ = '"';
    }
    *p++ = ']';
    out.resize(static_cast<std::size_t>(p - out.data()));
}

// The NAT/CLUB column into `column`, whose room is reused from row to row.
std::string_view NatClub(std::string& column, race::ListColumns columns, const race::Value& nation,
                         const race::Value& club) {
    const std::string_view shownNation = columns.nation ? Shown(nation) : kPlaceholder;
    if (!columns.club) {
        return shownNation;
    }
    if (shownNation == kPlaceholder) {
        return Shown(club);
    }
    column.assign(shownNation);
    column += '/';
    column += Shown(club);
    return column;
}

void AppendStartListRow(std::string& out, const race::StartListRow& row, race::ListColumns columns,
                        std::string& natClub) {
    AppendStrings<7>(out,
                     {Shown(row.line), Shown(row.startNumber), Shown(row.name), Shown(row.category),
                      NatClub(natClub, columns, row.nation, row.club), Shown(row.nation), Shown(row.club)});
}

void AppendResultRow(std::string& out, const race::ResultRow& row, race::ListColumns columns,
                     std::string& natClub) {
    if (row.blank) {
        AppendStrings<10>(out,
                          {kPlaceholder, Shown(row.startNumber), kPlaceholder, kPlaceholder, kPlaceholder,
                           kPlaceholder, kPlaceholder, kPlaceholder, kPlaceholder, kPlaceholder});
        return;
    }
    const std::string_view club = Shown(row.club);
    const std::string_view last = club == kPlaceholder && row.leaderMargin ? *row.leaderMargin : club;
    AppendStrings<11>(out,
                      {Shown(row.rank), Shown(row.startNumber), Shown(row.name), Shown(row.category),
                       NatClub(natClub, columns, row.nation, row.club), Shown(row.firstHeat),
                       Shown(row.secondHeat), Shown(row.time), Shown(row.diff), Shown(row.nation), last});
}

} // namespace

std::string WireDocument::With(std::string_view password) const {
    std::string wire;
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
    labelText = raw;
    if (const std::size_t dot = raw.find('.'); dot != std::string::npos) {
        raw.resize(dot);
    }
    return RemoveAll(raw, "CZE");
}

std::string NatClubColumn(race::ListColumns columns, const race::Value& nation, const race::Value& club) {
    std::string column;
    return std::string(NatClub(column, columns, nation, club));
}

std::optional<WireDocument> WriteSync(std::string_view codex, std::string_view line) {
    const std::vector<std::string> fields = text::SplitFields(line, ';');
    if (fields.size() < 2) {
        return std::nullopt;
    }
    WireDocument document = Envelope(codex);
    document.tail += ", ";
    AppendStrings<2>(document.tail, {fields[0], fields[1]});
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
    const std::string_view message = text::TrimBlanks(text).empty() ? kPlaceholder : text;
    WireDocument document = Envelope(codex);
    document.tail += R"(, { "Message" : )";
    text::AppendJsonString(document.tail, message);
    document.tail += " }]";
    return document;
}

std::optional<WireDocument> WriteOnline(const race::OnlineState& state, std::string_view codex) {
    const std::optional<long long> id = text::ParseDecimal(state.event);
    const std::optional<long long> heatNumber = text::ParseDecimal(state.heat);
    if (!id || !heatNumber) {
        return std::nullopt;
    }
    WireDocument document;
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
    return {R"({ "pass" : ")", R"(", "status" : "on" })"};
}

} // namespace publish
