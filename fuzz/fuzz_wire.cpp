// Outside texts (feed fields, operator texts, database values and rows) in
// the documents and their wire form: whatever bytes come in, what goes on the
// wire is valid UTF-8, parses as JSON and says what the document says.

#include "fuzz_support.h"
#include "publish/documents.h"
#include "publish/wire.h"
#include "text/fields.h"
#include "text/utf8.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <fuzzer/FuzzedDataProvider.h>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace {

using Json = nlohmann::ordered_json;

constexpr std::size_t kMaxText = 64;

std::string Text(FuzzedDataProvider& provider) {
    return provider.ConsumeRandomLengthString(kMaxText);
}

// Any document, strings with any bytes, a few levels deep.
Json AnyValue(FuzzedDataProvider& provider, int depth) { // NOLINT(misc-no-recursion)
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
            object[text::ValidUtf8(name)] = Repaired(member);
        }
        return object;
    }
    return value;
}

// The wire form of a document: valid UTF-8, JSON, and the same document.
std::string CheckWire(const Json& document) {
    const std::string wire = publish::WriteWire(document);
    FUZZ_CHECK(fuzzsupport::IsValidUtf8(wire));
    Json parsed;
    try {
        parsed = Json::parse(wire);
    } catch (const Json::parse_error&) {
        FUZZ_CHECK(!"the wire form is not JSON");
    }
    FUZZ_CHECK(parsed == Repaired(document));
    return wire;
}

// The envelope of an array document carries the repaired password and codex.
void CheckEnvelope(const Json& document, const std::string& password, const std::string& codex) {
    FUZZ_CHECK(document.is_array() && !document.empty());
    const Json expected = {{"pass", text::ValidUtf8(password)}, {"Codex", text::ValidUtf8(codex)}};
    FUZZ_CHECK(document.front() == expected);
}

std::vector<std::string> Rows(FuzzedDataProvider& provider) {
    std::vector<std::string> rows(provider.ConsumeIntegralInRange<std::size_t>(0, 6));
    for (std::string& row : rows) {
        row = Text(provider);
    }
    return rows;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider provider(data, size);
    const int kind = provider.ConsumeIntegralInRange<int>(0, 6);
    const std::string password = Text(provider);
    const std::string codex = Text(provider);
    switch (kind) {
    case 0:
        CheckWire(AnyValue(provider, 4));
        break;
    case 1: {
        const std::string line = provider.ConsumeRemainingBytesAsString();
        const auto document = publish::SyncDocument(password, codex, line);
        const std::vector<std::string> fields = text::SplitFields(line, ';');
        FUZZ_CHECK(document.has_value() == (fields.size() >= 2));
        if (document) {
            CheckWire(*document);
            CheckEnvelope(*document, password, codex);
            FUZZ_CHECK(document->size() == 2);
            FUZZ_CHECK(document->at(1) ==
                       Json::array({text::ValidUtf8(fields[0]), text::ValidUtf8(fields[1])}));
        }
        break;
    }
    case 2: {
        const std::string text = provider.ConsumeRemainingBytesAsString();
        const Json document = publish::MessageDocument(password, codex, text);
        CheckWire(document);
        CheckEnvelope(document, password, codex);
        const std::string expected =
            text::TrimBlanks(text).empty() ? std::string(text::kPlaceholder) : text::ValidUtf8(text);
        FUZZ_CHECK(document.at(1) == Json({{"Message", expected}}));
        break;
    }
    case 3: {
        // The direct wire form of the row documents and the general way agree.
        const std::vector<std::string> rows = Rows(provider);
        std::optional<Json> document;
        bool refused = false;
        try {
            document = publish::RowsDocument(password, codex, rows);
        } catch (const publish::DocumentError&) {
            refused = true;
        }
        std::optional<std::string> wire;
        try {
            wire = publish::RowsWire(password, codex, rows);
            FUZZ_CHECK(!refused);
        } catch (const publish::DocumentError&) {
            FUZZ_CHECK(refused);
        }
        if (!refused) {
            FUZZ_CHECK(document.has_value() == !rows.empty() && wire.has_value() == !rows.empty());
            if (document) {
                CheckEnvelope(*document, password, codex);
                FUZZ_CHECK(CheckWire(*document) == *wire);
            }
        }
        break;
    }
    case 4: {
        const std::string runLine = Text(provider);
        const publish::CourseLookup lookup = [&provider](const std::string&,
                                                         publish::CourseCompetitor& competitor) {
            if (provider.ConsumeBool()) {
                return false;
            }
            for (std::string* value : {&competitor.lastName, &competitor.firstName, &competitor.category,
                                       &competitor.club, &competitor.nation, &competitor.runTime}) {
                if (provider.ConsumeBool()) {
                    *value = Text(provider);
                }
            }
            return true;
        };
        publish::CourseGrid grid = publish::EmptyCourseGrid();
        try {
            grid = publish::FillCourseGrid(runLine, lookup);
        } catch (const publish::CourseTimeError&) {
        }
        const Json document = publish::CourseDocument(password, codex, grid);
        CheckWire(document);
        CheckEnvelope(document, password, codex);
        FUZZ_CHECK(document.size() == 2 && document[1].size() == publish::kCourseRows);
        for (const Json& row : document[1]) {
            FUZZ_CHECK(row.size() == publish::kCourseColumns);
        }
        break;
    }
    case 5: {
        const std::string event = Text(provider);
        const std::string heat = Text(provider);
        const std::string title = Text(provider);
        const std::string title1 = Text(provider);
        const std::string title2 = Text(provider);
        const auto object = publish::OnlineObject(event, password, heat, title, codex, title1, title2);
        FUZZ_CHECK(object.has_value() ==
                   (text::ParseDecimal(event).has_value() && text::ParseDecimal(heat).has_value()));
        if (object) {
            CheckWire(*object);
        }
        CheckWire(publish::DeleteObject(password));
        break;
    }
    default: {
        publish::StartListTables tables(provider.ConsumeIntegralInRange<std::size_t>(0, 3));
        for (auto& [heatKey, rows] : tables) {
            heatKey = publish::HeatKeyOf(Text(provider));
            rows = Rows(provider);
        }
        try {
            const Json document = publish::StartListDocument(password, codex, tables);
            CheckWire(document);
            CheckEnvelope(document, password, codex);
        } catch (const publish::DocumentError&) {
        }
        break;
    }
    }
    return 0;
}
