#include "timingdb_helpers.h"

#include <nlohmann/json.hpp>

namespace testsupport {

std::unique_ptr<RaceFiles> MakeRace(const testsupport::TimingRace& race, bool openEvent) {
    auto result = std::make_unique<RaceFiles>();
    result->files =
        testsupport::TimingFiles::Write(std::filesystem::path(result->dir.path().toStdU16String()), race);
    if (openEvent) {
        result->OpenEvent();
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
