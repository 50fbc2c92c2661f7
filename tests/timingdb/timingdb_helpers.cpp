#include "timingdb_helpers.h"

#include "publish/writer.h"
#include "text/json.h"

#include <nlohmann/json.hpp>

namespace testsupport {

namespace {

race::ListColumns Columns(const std::string& nat, const std::string& club) {
    race::ListColumns columns;
    columns.nation = nat == "1";
    columns.club = club == "1";
    return columns;
}

// Each array of `rows` (a JSON array of arrays of strings) without blanks,
// the strings escaped as the wire escapes them.
std::vector<std::string> Compact(const nlohmann::json& rows) {
    std::vector<std::string> texts;
    for (const auto& row : rows) {
        std::string text = "[";
        for (const auto& value : row) {
            if (text.size() > 1) {
                text += ',';
            }
            text::AppendJsonString(text, value.get<std::string>());
        }
        texts.push_back(text + "]");
    }
    return texts;
}

} // namespace

std::vector<std::string> RowTexts(const std::vector<race::StartListRow>& rows, const std::string& nat,
                                  const std::string& club) {
    const publish::WireDocument document = publish::WriteStartLists("", {{"rows", rows}}, Columns(nat, club));
    const nlohmann::json written = nlohmann::json::parse(document.With(""));
    return written.size() < 2 ? std::vector<std::string>() : Compact(written.at(1).at("rows"));
}

std::vector<std::string> RowTexts(const std::vector<race::ResultRow>& rows, const std::string& nat,
                                  const std::string& club) {
    const auto document = publish::WriteResultRows("", rows, Columns(nat, club));
    return document ? Compact(nlohmann::json::parse(document->With("")).at(1)) : std::vector<std::string>();
}

std::unique_ptr<RaceFiles> MakeRace(const testsupport::TimingRace& race, bool openEvent) {
    auto result = std::make_unique<RaceFiles>();
    result->files =
        testsupport::TimingFiles::Write(std::filesystem::path(result->dir.path().toStdU16String()), race);
    if (openEvent) {
        // The test looks at db.EventDbOpen() itself.
        static_cast<void>(result->OpenEvent());
    }
    return result;
}

std::string Row(const std::vector<std::string>& values) {
    nlohmann::json row = nlohmann::json::array();
    for (const std::string& value : values) {
        row.push_back(value);
    }
    return row.dump();
}

std::string Row(std::initializer_list<std::string> values) {
    return Row(std::vector<std::string>(values));
}

std::vector<std::string> EntryTexts(const race::StartListRecord& record) {
    std::vector<std::string> texts;
    for (const race::StartListEntry& entry : record) {
        texts.push_back(entry.table + "=" + entry.updateValue + (entry.changed ? " changed" : ""));
    }
    return texts;
}

std::string Placeholder() {
    return Row(std::vector<std::string>(10, "&nbsp"));
}

bool AllValidJsonArrays(const std::vector<std::string>& rows) {
    for (const std::string& row : rows) {
        const nlohmann::json parsed = nlohmann::json::parse(row, nullptr, false);
        if (parsed.is_discarded() || !parsed.is_array()) {
            return false;
        }
        for (const auto& value : parsed) {
            if (!value.is_string()) {
                return false;
            }
        }
    }
    return true;
}

} // namespace testsupport
