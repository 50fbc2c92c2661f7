#include "publish/documents.h"

#include "publish/wire.h"
#include "text/fields.h"
#include "text/json.h"
#include "text/utf8.h"

#include <algorithm>
#include <limits>

namespace publish {

namespace {

using Json = nlohmann::ordered_json;

Json ParseAssembled(const std::string& text) {
    try {
        return Json::parse(text);
    } catch (const Json::parse_error& error) {
        throw DocumentError(std::string("the assembled document is not valid JSON: ") + error.what());
    }
}

// Rows come from the timing database as JSON array texts and go in as they
// are; only bytes that are not UTF-8 are repaired, which never touches the
// JSON structure (all of it is ASCII).
void AppendRows(std::string& out, const std::vector<std::string>& rows) {
    bool first = true;
    for (const auto& row : rows) {
        if (!first) {
            out += ',';
        }
        first = false;
        out += text::ValidUtf8(row);
    }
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

std::optional<long long> Difference(long long time, long long runTime) {
    constexpr long long kMax = std::numeric_limits<long long>::max();
    constexpr long long kMin = std::numeric_limits<long long>::min();
    if ((runTime > 0 && time < kMin + runTime) || (runTime < 0 && time > kMax + runTime)) {
        return std::nullopt;
    }
    return time - runTime;
}

std::string CourseTimeMessage(const std::string& startNumber, const std::string& time,
                              const std::string& runTime) {
    std::string message = "start number ";
    message += startNumber;
    message += ": the time \"";
    message += time;
    message += "\" minus the first-heat run time \"";
    message += runTime;
    message += "\" is not a whole number in range";
    return message;
}

} // namespace

std::string EnvelopeOpening(std::string_view password, std::string_view codex) {
    std::string assembled = "[{\"pass\" : ";
    text::AppendJsonString(assembled, password);
    assembled += ", \"Codex\" : ";
    text::AppendJsonString(assembled, codex);
    assembled += '}';
    return assembled;
}

std::optional<Json> SyncDocument(std::string_view password, std::string_view codex, std::string_view line) {
    const std::vector<std::string> fields = text::SplitFields(line, ';');
    if (fields.size() < 2) {
        return std::nullopt;
    }
    std::string assembled = EnvelopeOpening(password, codex);
    assembled += ", [";
    text::AppendJsonString(assembled, fields[0]);
    assembled += ',';
    text::AppendJsonString(assembled, fields[1]);
    assembled += "]]";
    return ParseAssembled(assembled);
}

std::string HeatKeyOf(std::string_view tableName) {
    return RemoveAll(tableName, "TSTARTLIST_HEAT");
}

Json StartListDocument(std::string_view password, std::string_view codex, const StartListTables& tables) {
    std::string payload;
    for (const auto& [heatKey, rows] : tables) {
        if (rows.empty()) {
            continue;
        }
        payload += '{';
        text::AppendJsonString(payload, heatKey);
        payload += " : [";
        AppendRows(payload, rows);
        payload += "]},";
    }
    std::string text = EnvelopeOpening(password, codex);
    if (!payload.empty()) {
        payload.pop_back(); // the comma after the last table
        text += ", ";
        text += payload;
    }
    text += ']';
    return ParseAssembled(text);
}

CourseGrid EmptyCourseGrid() {
    CourseGrid grid;
    for (auto& row : grid) {
        row.fill(std::string(text::kPlaceholder));
    }
    return grid;
}

CourseGrid FillCourseGrid(std::string_view runLine, const CourseLookup& lookup) {
    const std::vector<std::string> fields = text::SplitFields(runLine, ';');
    const std::size_t pairs = fields.empty() ? 0 : std::min((fields.size() - 1) / 2, kCourseRows);
    CourseGrid grid = EmptyCourseGrid();
    for (std::size_t k = 0; k < pairs; ++k) {
        const std::string& startNumber = fields[2 * k + 1];
        const std::string& time = fields[2 * k + 2];
        auto& row = grid[k];
        row[1] = startNumber;
        row[6] = time;
        CourseCompetitor competitor;
        if (!lookup(startNumber, competitor)) {
            continue;
        }
        std::string name = competitor.lastName + ' ' + competitor.firstName;
        if (text::TrimBlanks(name) != "&nbsp &nbsp") {
            row[2] = std::move(name);
        }
        row[3] = competitor.category;
        row[10] = competitor.club;
        row[12] = competitor.nation;
        if (competitor.runTime != text::kPlaceholder) {
            const std::optional<long long> total = text::ParseDecimal(time);
            const std::optional<long long> firstRun = text::ParseDecimal(competitor.runTime);
            const std::optional<long long> difference =
                total && firstRun ? Difference(*total, *firstRun) : std::optional<long long>();
            if (!difference) {
                throw CourseTimeError(CourseTimeMessage(startNumber, time, competitor.runTime));
            }
            row[6] = std::to_string(*difference);
        }
    }
    return grid;
}

Json CourseDocument(std::string_view password, std::string_view codex, const CourseGrid& grid) {
    std::string assembled = EnvelopeOpening(password, codex);
    assembled += ", [";
    bool firstRow = true;
    for (const auto& row : grid) {
        if (!firstRow) {
            assembled += ',';
        }
        firstRow = false;
        assembled += '[';
        bool firstValue = true;
        for (const auto& value : row) {
            if (!firstValue) {
                assembled += ',';
            }
            firstValue = false;
            text::AppendJsonString(assembled, value);
        }
        assembled += ']';
    }
    assembled += "]]";
    return ParseAssembled(assembled);
}

std::optional<Json> RowsDocument(std::string_view password, std::string_view codex,
                                 const std::vector<std::string>& rows) {
    if (rows.empty()) {
        return std::nullopt;
    }
    std::string text = EnvelopeOpening(password, codex);
    text += ", [";
    AppendRows(text, rows);
    text += "]]";
    return ParseAssembled(text);
}

namespace {

void AppendUtf8(std::string& out, unsigned codePoint) {
    if (codePoint < 0x80) {
        out += static_cast<char>(codePoint);
    } else if (codePoint < 0x800) {
        out += static_cast<char>(0xC0 | (codePoint >> 6));
        out += static_cast<char>(0x80 | (codePoint & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (codePoint >> 12));
        out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (codePoint & 0x3F));
    }
}

// Appends one row in its wire form when it is a plain JSON array of strings,
// as the timing database writes its rows; false for anything else (the
// caller then takes the general way through the JSON parser).
bool AppendRowWire(std::string& out, std::string_view row) {
    std::size_t at = 0;
    const auto next = [&]() -> int { return at < row.size() ? static_cast<unsigned char>(row[at++]) : -1; };
    if (next() != '[') {
        return false;
    }
    out += '[';
    if (at < row.size() && row[at] == ']') {
        out += ']';
        return at + 1 == row.size();
    }
    std::string value;
    for (;;) {
        if (next() != '"') {
            return false;
        }
        value.clear();
        for (int c = next();; c = next()) {
            if (c < 0x20) { // the end of the text, or a raw control character
                return false;
            }
            if (c == '"') {
                break;
            }
            if (c != '\\') {
                value += static_cast<char>(c);
                continue;
            }
            switch (next()) {
            case '"':
                value += '"';
                break;
            case '\\':
                value += '\\';
                break;
            case '/':
                value += '/';
                break;
            case 'b':
                value += '\b';
                break;
            case 'f':
                value += '\f';
                break;
            case 'n':
                value += '\n';
                break;
            case 'r':
                value += '\r';
                break;
            case 't':
                value += '\t';
                break;
            case 'u': {
                unsigned codePoint = 0;
                for (int i = 0; i < 4; ++i) {
                    const int h = next();
                    const int digit = h >= '0' && h <= '9'   ? h - '0'
                                      : h >= 'a' && h <= 'f' ? h - 'a' + 10
                                      : h >= 'A' && h <= 'F' ? h - 'A' + 10
                                                             : -1;
                    if (digit < 0) {
                        return false;
                    }
                    codePoint = codePoint * 16 + static_cast<unsigned>(digit);
                }
                if (codePoint >= 0xD800 && codePoint <= 0xDFFF) {
                    return false; // surrogate pairs: left to the parser
                }
                AppendUtf8(value, codePoint);
                break;
            }
            default:
                return false;
            }
        }
        text::AppendJsonString(out, value);
        const int separator = next();
        if (separator == ',') {
            out += ", ";
        } else if (separator == ']') {
            out += ']';
            return at == row.size();
        } else {
            return false;
        }
    }
}

} // namespace

std::optional<std::string> RowsWire(std::string_view password, std::string_view codex,
                                    const std::vector<std::string>& rows) {
    if (rows.empty()) {
        return std::nullopt;
    }
    std::string out = "[{ \"pass\" : ";
    text::AppendJsonString(out, password);
    out += ", \"Codex\" : ";
    text::AppendJsonString(out, codex);
    out += " }, [";
    bool first = true;
    for (const auto& row : rows) {
        if (!first) {
            out += ", ";
        }
        first = false;
        if (!AppendRowWire(out, text::ValidUtf8(row))) {
            // Not the plain form: the document goes the general way, which
            // also gives the error of a row that is no JSON.
            return WriteWire(*RowsDocument(password, codex, rows));
        }
    }
    out += "]]";
    return out;
}

std::optional<Json> OnlineObject(std::string_view event, std::string_view password, std::string_view heat,
                                 std::string_view title, std::string_view codex, std::string_view title1,
                                 std::string_view title2) {
    const std::optional<long long> id = text::ParseDecimal(event);
    const std::optional<long long> heatNumber = text::ParseDecimal(heat);
    if (!id || !heatNumber) {
        return std::nullopt;
    }
    Json object = Json::object();
    object["id"] = *id;
    object["pass"] = text::ValidUtf8(password);
    object["heat"] = *heatNumber;
    object["title"] = text::ValidUtf8(title);
    object["Codex"] = text::ValidUtf8(codex);
    object["title1"] = text::ValidUtf8(title1);
    object["title2"] = text::ValidUtf8(title2);
    return object;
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

Json MessageDocument(std::string_view password, std::string_view codex, std::string_view text) {
    const std::string_view message = text::TrimBlanks(text).empty() ? text::kPlaceholder : text;
    std::string assembled = EnvelopeOpening(password, codex);
    assembled += ", {\"Message\" : ";
    text::AppendJsonString(assembled, message);
    assembled += "}]";
    return ParseAssembled(assembled);
}

Json DeleteObject(std::string_view password) {
    Json object = Json::object();
    object["pass"] = text::ValidUtf8(password);
    object["status"] = "on";
    return object;
}

} // namespace publish
