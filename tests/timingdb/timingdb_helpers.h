#pragma once

#include "race/records.h"
#include "timing_fixture.h"
#include "timingdb/reader.h"

#include <QMetaType>
#include <QTemporaryDir>
#include <initializer_list>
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

// The text of a JSON array of strings, written by the JSON library (an
// implementation independent of the module's own row writer).
std::string Row(std::initializer_list<std::string> values);
std::string Row(const std::vector<std::string>& values);

// The rows as the station publishes them, each as the text of a JSON array
// without blanks: the records written by the publishing module's writer
// with the NAT/CLUB switches `nat` and `club` ("1" = on).
std::vector<std::string> RowTexts(const std::vector<race::StartListRow>& rows, const std::string& nat = "1",
                                  const std::string& club = "1");
std::vector<std::string> RowTexts(const std::vector<race::ResultRow>& rows, const std::string& nat = "1",
                                  const std::string& club = "1");

// The start-list change record as texts to compare and show: "name=value",
// with " changed" after a table that is marked.
std::vector<std::string> EntryTexts(const race::StartListRecord& record);

// The placeholder row of ten "&nbsp".
std::string Placeholder();

// True when every text is a JSON array of strings.
bool AllValidJsonArrays(const std::vector<std::string>& rows);

} // namespace testsupport

Q_DECLARE_METATYPE(testsupport::SqlValue)
Q_DECLARE_METATYPE(testsupport::TimeRecord)
