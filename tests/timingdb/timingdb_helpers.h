#pragma once

#include "timing_fixture.h"
#include "timingdb/uSQLiteComm.h"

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
    uSQLiteComm::SQLiteComm db;

    bool OpenEvent() { return db.OpenEventDb(files.EventBase()); }
    bool OpenOnline() {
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

// The placeholder row of ten "&nbsp".
std::string Placeholder();

// True when every text is a JSON array of strings.
bool AllValidJsonArrays(const std::vector<std::string>& rows);

} // namespace testsupport

Q_DECLARE_METATYPE(testsupport::SqlValue)
Q_DECLARE_METATYPE(testsupport::TimeRecord)
