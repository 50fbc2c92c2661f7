// Outside texts (feed fields, operator texts, database values) in the
// documents and their wire form: whatever bytes come in, what goes on the
// wire is valid UTF-8, parses as JSON, is in the wire form and says what the
// document says.

#include "fuzz_support.h"
#include "publish/course.h"
#include "publish/writer.h"
#include "race/resultcolumns.h"
#include "text/fields.h"
#include "text/utf8.h"
#include "wire_form.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <fuzzer/FuzzedDataProvider.h>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace {

using Json = nlohmann::ordered_json;

// Counts bytes, not characters, so a cut may fall inside a multi-byte UTF-8 sequence. That is
// wanted here, since broken text must be repaired on the way to the wire.
constexpr std::size_t kMaxText = 64;

// The provider takes strings from the front of the input and ends one early at a backslash
// followed by another character, so the fuzzer can move the boundary between texts. The result may
// hold NUL bytes and is empty once the input is used up.
std::string Text(FuzzedDataProvider& provider) {
    return provider.ConsumeRandomLengthString(kMaxText);
}

// Any document, strings with any bytes, a few levels deep.
Json AnyValue(FuzzedDataProvider& provider, int depth) { // NOLINT(misc-no-recursion)
    // At depth 0 the range ends at 5, which leaves out arrays (6) and objects (7) and so ends the
    // recursion. Exhausted input gives the lowest choice, an empty string. Called with depth 4 and
    // at most four children per level, a document has no more than 4*4*4*4 = 256 innermost values.
    switch (provider.ConsumeIntegralInRange<int>(0, depth > 0 ? 7 : 5)) {
    case 0:
        return Text(provider);
    case 1:
        return provider.ConsumeIntegral<std::int64_t>();
    case 2:
        return provider.ConsumeIntegral<std::uint64_t>();
    case 3:
        return provider.ConsumeBool();
    case 4: {
        const double number = provider.ConsumeFloatingPoint<double>();
        // JSON cannot express infinity or NaN, and NaN is not even equal to itself, so such a
        // number becomes null before CheckWire compares documents.
        return std::isfinite(number) ? Json(number) : Json(nullptr);
    }
    case 5:
        return nullptr;
    case 6: {
        Json array = Json::array();
        const int count = provider.ConsumeIntegralInRange<int>(0, 4);
        for (int i = 0; i < count; ++i) {
            array.push_back(AnyValue(provider, depth - 1));
        }
        return array;
    }
    default: {
        Json object = Json::object();
        const int count = provider.ConsumeIntegralInRange<int>(0, 4);
        for (int i = 0; i < count; ++i) {
            const std::string name = Text(provider);
            // The name is drawn before its value. A name drawn twice overwrites the earlier
            // member, so the object may end up with fewer than `count` members.
            object[name] = AnyValue(provider, depth - 1);
        }
        return object;
    }
    }
}

// The document as the wire must carry it: every name and string repaired as
// ValidUtf8 does (two names that become equal are one member, as a parser
// reads them).
Json Repaired(const Json& value) { // NOLINT(misc-no-recursion)
    if (value.is_string()) {
        return text::ValidUtf8(value.get_ref<const std::string&>());
    }
    if (value.is_array()) {
        Json array = Json::array();
        for (const Json& element : value) {
            array.push_back(Repaired(element));
        }
        return array;
    }
    if (value.is_object()) {
        Json object = Json::object();
        for (const auto& [name, member] : value.items()) {
            // Assignment lets the later of two equal names win while the member stays at the place
            // of the first. The place matters because ordered_json compares objects member by
            // member in order.
            object[text::ValidUtf8(name)] = Repaired(member);
        }
        return object;
    }
    // Numbers, booleans and null hold no text to repair.
    return value;
}

// The wire form of a document: valid UTF-8, JSON, and the same document.
std::string CheckWire(const Json& document) {
    const std::string wire = testsupport::WriteWire(document);
    FUZZ_CHECK(fuzzsupport::IsValidUtf8(wire));
    Json parsed;
    try {
        parsed = Json::parse(wire);
    } catch (const Json::parse_error&) {
        // A negated string literal is false, so this stops the run with the text as its message,
        // and `parsed` is never compared after a failed parse.
        FUZZ_CHECK(!"the wire form is not JSON");
    }
    // Number kinds may change on the way: a signed 5 is read back as an unsigned 5. The library
    // compares them by value, so they still match.
    FUZZ_CHECK(parsed == Repaired(document));
    return wire;
}

// A written document with the password put in: valid UTF-8, JSON, already
// in the wire form (written again it does not change). Returns it parsed.
Json CheckWritten(const publish::WireDocument& document, const std::string& password) {
    // The password is passed with its raw bytes, so the checks below also cover how With repairs
    // and escapes it.
    const std::string wire = document.With(password);
    FUZZ_CHECK(fuzzsupport::IsValidUtf8(wire));
    Json parsed;
    try {
        parsed = Json::parse(wire);
    } catch (const Json::parse_error&) {
        FUZZ_CHECK(!"the written document is not JSON");
    }
    // A byte-for-byte comparison works because ordered_json keeps the members in the order they
    // were read; a type that sorts names could move them.
    FUZZ_CHECK(testsupport::WriteWire(parsed) == wire);
    return parsed;
}

// The envelope of an array document carries the repaired password and codex.
void CheckEnvelope(const Json& document, const std::string& password, const std::string& codex) {
    // Must come before front(), which is undefined on an empty array.
    FUZZ_CHECK(document.is_array() && !document.empty());
    const Json expected = {{"pass", text::ValidUtf8(password)}, {"Codex", text::ValidUtf8(codex)}};
    FUZZ_CHECK(document.front() == expected);
}

// A value of a record: absent or any text.
race::Value AnyRecordValue(FuzzedDataProvider& provider) {
    // An absent value and a present but empty text are different cases, and both can occur.
    // Exhausted input gives absent.
    return provider.ConsumeBool() ? race::Value(Text(provider)) : std::nullopt;
}

race::ListColumns AnyColumns(FuzzedDataProvider& provider) {
    race::ListColumns columns;
    columns.nation = provider.ConsumeBool();
    columns.club = provider.ConsumeBool();
    return columns;
}

// Every element of `rows` is an array of `size` strings.
void CheckRows(const Json& rows, std::size_t size) {
    FUZZ_CHECK(rows.is_array());
    for (const Json& row : rows) {
        FUZZ_CHECK(row.is_array() && row.size() == size);
        for (const Json& value : row) {
            FUZZ_CHECK(value.is_string());
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider provider(data, size);
    // Numbers are taken from the end of the input and strings from the front, so changing the kind
    // leaves the password and codex texts as they were.
    const int kind = provider.ConsumeIntegralInRange<int>(0, 6);
    const std::string password = Text(provider);
    const std::string codex = Text(provider);
    switch (kind) {
    case 0:
        CheckWire(AnyValue(provider, 4));
        break;
    case 1: {
        const std::string line = provider.ConsumeRemainingBytesAsString();
        const auto written = publish::WriteSync(codex, line);
        const std::vector<std::string> fields = text::SplitFields(line, ';');
        // Two fields are the minimum. For "12;34;x" the document is the envelope and ["12","34"],
        // and the third field appears nowhere; "12" alone gives no document.
        FUZZ_CHECK(written.has_value() == (fields.size() >= 2));
        if (written) {
            const Json document = CheckWritten(*written, password);
            CheckEnvelope(document, password, codex);
            FUZZ_CHECK(document.size() == 2);
            FUZZ_CHECK(document.at(1) ==
                       Json::array({text::ValidUtf8(fields[0]), text::ValidUtf8(fields[1])}));
        }
        break;
    }
    case 2: {
        const std::string text = provider.ConsumeRemainingBytesAsString();
        const Json document = CheckWritten(publish::WriteMessage(codex, text), password);
        CheckEnvelope(document, password, codex);
        // Trimming only decides whether the text counts as empty. A text such as " a " goes out
        // with its blanks, while one of blanks alone is replaced by the placeholder.
        const std::string expected =
            text::TrimBlanks(text).empty() ? std::string(text::kPlaceholder) : text::ValidUtf8(text);
        FUZZ_CHECK(document.at(1) == Json({{"Message", expected}}));
        break;
    }
    case 3: {
        std::vector<race::ResultRow> rows(provider.ConsumeIntegralInRange<std::size_t>(0, 6));
        for (race::ResultRow& row : rows) {
            // Drawn independently of the values, so a blank row may still carry texts and must
            // nevertheless be written with the blank row's length.
            row.blank = provider.ConsumeBool();
            for (race::Value* value :
                 {&row.rank, &row.startNumber, &row.name, &row.category, &row.firstHeat, &row.secondHeat,
                  &row.time, &row.diff, &row.nation, &row.club, &row.leaderMargin}) {
                *value = AnyRecordValue(provider);
            }
        }
        const auto written = publish::WriteResultRows(codex, rows, AnyColumns(provider));
        FUZZ_CHECK(written.has_value() == !rows.empty());
        if (written) {
            const Json document = CheckWritten(*written, password);
            CheckEnvelope(document, password, codex);
            FUZZ_CHECK(document.size() == 2 && document[1].size() == rows.size());
            for (std::size_t i = 0; i < rows.size(); ++i) {
                // Blank and full rows have their own lengths, so each row is wrapped in a
                // one-element array and checked alone.
                CheckRows(Json::array({document[1][i]}),
                          rows[i].blank ? race::kBlankRowLength : race::kResultRowLength);
            }
        }
        break;
    }
    case 4: {
        const std::string runLine = Text(provider);
        // Each call draws fresh input, so asking twice for the same competitor may give different
        // answers. False stands for a competitor that was not found.
        const publish::CourseLookup lookup = [&provider](const std::string&,
                                                         race::CourseCompetitor& competitor) {
            if (provider.ConsumeBool()) {
                return false;
            }
            for (race::Value* value : {&competitor.lastName, &competitor.firstName, &competitor.category,
                                       &competitor.club, &competitor.nation, &competitor.runTime}) {
                *value = AnyRecordValue(provider);
            }
            return true;
        };
        auto filled = publish::FillCourseGrid(runLine, lookup);
        // A refused run line falls back to the empty grid, which must be written with the same
        // number of rows and columns as a filled one.
        const publish::CourseGrid grid = filled ? std::move(filled.value) : publish::EmptyCourseGrid();
        const Json document = CheckWritten(publish::WriteCourse(codex, grid), password);
        CheckEnvelope(document, password, codex);
        FUZZ_CHECK(document.size() == 2 && document[1].size() == publish::kCourseRows);
        CheckRows(document[1], publish::kCourseColumns);
        break;
    }
    case 5: {
        const std::string event = Text(provider);
        const std::string heat = Text(provider);
        const std::string title = Text(provider);
        const std::string title1 = Text(provider);
        const std::string title2 = Text(provider);
        const auto written = publish::WriteOnline({event, heat, title, title1, title2, {}}, codex);
        // Only the event and heat must be decimal numbers; the three titles may hold anything
        // without the document being refused.
        FUZZ_CHECK(written.has_value() ==
                   (text::ParseDecimal(event).has_value() && text::ParseDecimal(heat).has_value()));
        if (written) {
            const Json object = CheckWritten(*written, password);
            // This document is an object with the password as a member, not an array with an
            // envelope in front, so CheckEnvelope does not apply.
            FUZZ_CHECK(object.at("pass") == text::ValidUtf8(password));
        }
        FUZZ_CHECK(CheckWritten(publish::WriteDelete(), password).at("pass") == text::ValidUtf8(password));
        break;
    }
    default: {
        std::vector<race::StartList> tables(provider.ConsumeIntegralInRange<std::size_t>(0, 3));
        for (race::StartList& table : tables) {
            table.heatKey = publish::HeatKeyOf(Text(provider));
            table.rows.resize(provider.ConsumeIntegralInRange<std::size_t>(0, 4));
            for (race::StartListRow& row : table.rows) {
                for (race::Value* value :
                     {&row.line, &row.startNumber, &row.name, &row.category, &row.nation, &row.club}) {
                    *value = AnyRecordValue(provider);
                }
            }
        }
        const Json document =
            CheckWritten(publish::WriteStartLists(codex, tables, AnyColumns(provider)), password);
        CheckEnvelope(document, password, codex);
        // Starts at 1 because element 0 is the envelope. Each further element is an object with a
        // single member whose value is the list's rows.
        for (std::size_t i = 1; i < document.size(); ++i) {
            FUZZ_CHECK(document[i].is_object() && document[i].size() == 1);
            // Rows have seven strings whichever columns were chosen, so absent values must also be
            // written as strings.
            CheckRows(document[i].begin().value(), 7);
        }
        break;
    }
    }
    return 0;
}
