#pragma once

#include "race/records.h"
#include "timing_fixture.h"
#include "timingdb/reader.h"

#include <QMetaType>
#include <QTemporaryDir>
#include <memory>
#include <string>
#include <vector>

namespace testsupport {

// A race written into its own temporary folder, with a station-side reader.
struct RaceFiles {
    QTemporaryDir dir;
    testsupport::TimingFiles files{std::filesystem::path(), 0};
    timingdb::Reader db;

    orvana::Status OpenEvent() { return db.OpenEventDb(files.EventBase()); }
    orvana::Status OpenOnline() {
        return db.OpenOnlineDb(testsupport::PathUtf8(files.Path(testsupport::TimingFiles::File::Online)));
    }
};

// Writes `race` into a fresh temporary folder; the event database is opened
// when `openEvent` is set (check db.EventDbOpen() in the test).
std::unique_ptr<RaceFiles> MakeRace(const testsupport::TimingRace& race, bool openEvent = true);

// The records the reader returns, each written as one line to compare and to
// show when a comparison fails: its values in their order, separated by
// " | ", an absent value as kAbsent. These are the records as read, not the
// documents the writer makes of them.
inline constexpr const char* kAbsent = "-";
std::string Shown(const race::Value& value);
// line | start number | name | category | nation | club
std::string Shown(const race::StartListRow& row);
// rank | start number | name | category | first heat | second heat | time |
// diff | nation | club, then "| margin <text>" when the row carries a
// leader's margin; a blank row is "blank", followed by its start number
// when it has one.
std::string Shown(const race::ResultRow& row);
template <typename Row> std::vector<std::string> Shown(const std::vector<Row>& rows) {
    std::vector<std::string> shown;
    shown.reserve(rows.size());
    for (const Row& row : rows) {
        shown.push_back(Shown(row));
    }
    return shown;
}
// The values given, in the form of Shown.
std::string Line(const std::vector<std::string>& values);

// The start-list change record as texts to compare and show: "name=value",
// with " changed" after a table that is marked.
std::vector<std::string> EntryTexts(const race::StartListRecord& record);

} // namespace testsupport

Q_DECLARE_METATYPE(testsupport::SqlValue)
Q_DECLARE_METATYPE(testsupport::TimeRecord)
