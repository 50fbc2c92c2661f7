/*
 * Writes a race into a temporary folder for the timing database tests and turns the records read
 * back into text. Absent values are replaced first, then the values are joined into one line, so a
 * failed comparison shows the whole row.
 */
#include "timingdb_helpers.h"

namespace testsupport {

// The result owns the folder, which QTemporaryDir removes on destruction, so the caller has to
// keep it for as long as the files are used.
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

// An absent value gives "-" and an empty one gives "", so the two stay distinct.
std::string Shown(const race::Value& value) {
    return value.value_or(kAbsent);
}

std::string Line(const std::vector<std::string>& values) {
    std::string line;
    for (const std::string& value : values) {
        line += (line.empty() ? "" : " | ") + value;
    }
    return line;
}

std::string Shown(const race::StartListRow& row) {
    return Line({Shown(row.line), Shown(row.startNumber), Shown(row.name), Shown(row.category),
                 Shown(row.nation), Shown(row.club)});
}

std::string Shown(const race::ResultRow& row) {
    // A blank row shows nothing but its start number: "blank 12", or just "blank".
    if (row.blank) {
        return row.startNumber ? "blank " + *row.startNumber : "blank";
    }
    std::string line = Line({Shown(row.rank), Shown(row.startNumber), Shown(row.name), Shown(row.category),
                             Shown(row.firstHeat), Shown(row.secondHeat), Shown(row.time), Shown(row.diff),
                             Shown(row.nation), Shown(row.club)});
    if (row.leaderMargin) {
        line += " | margin " + *row.leaderMargin;
    }
    return line;
}

std::vector<std::string> EntryTexts(const race::StartListRecord& record) {
    std::vector<std::string> texts;
    for (const race::StartListEntry& entry : record) {
        texts.push_back(entry.table + "=" + entry.updateValue + (entry.changed ? " changed" : ""));
    }
    return texts;
}

} // namespace testsupport
