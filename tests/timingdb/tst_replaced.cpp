// A timing file replaced as a whole while the station has it open: saved by
// writing a new file and renaming it over the old one, copied over in place, or
// deleted and written again. The next read must see the new file.

#include "testmain.h"
#include "timingdb_helpers.h"

#include <QObject>
#include <QTest>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

using namespace Qt::StringLiterals;
using testsupport::MakeRace;
using testsupport::TimingFiles;
using testsupport::TimingRace;
using File = TimingFiles::File;
using Rows = std::vector<std::string>;

Q_DECLARE_METATYPE(TimingFiles::File)

namespace {

enum class Replace { RenameOver, OverwriteInPlace, DeleteAndRecreate };

// Version 1 or 2 of the race: every file of version 2 differs from version 1
// in what the station reads (heat, codex, update value and a time), with the
// same sizes, so that only the identity or the write time of a file can tell.
TimingRace Version(int version) {
    TimingRace race = testsupport::BasicRace(1, version, "Závod", "Slalom", version == 1 ? "1111" : "2222");
    race.competitors = {{1, "Jan", "Novák", "A", "SK", "CZE"}};
    race.heat1 = std::vector<testsupport::TimeRecord>{{1, version == 1 ? 51000 : 52000, 0, nullptr}};
    race.startLists = {{"TSTARTLIST_HEAT1", {{1, 1}}}};
    race.updateValues = std::vector<testsupport::UpdateValue>{{"TSTARTLIST_HEAT1", version}};
    return race;
}

void CopyBytes(const std::filesystem::path& from, const std::filesystem::path& to) {
    std::ifstream in(from, std::ios::binary);
    std::ofstream out(to, std::ios::binary | std::ios::trunc);
    out << in.rdbuf();
}

// What the station reads of each file, as one text per file.
struct Seen {
    bool ok = true;
    std::string reasons;           // of every read, as they came
    std::string heat;              // Online.scdb
    std::string codex;             // the event database
    race::StartListRecord changes; // the companion file
    std::string time;              // the companion file, through the result statement
};

Seen ReadAll(timingdb::Reader& db) {
    Seen seen;
    const auto note = [&seen](const auto& read) {
        seen.ok = read.ok && seen.ok;
        seen.reasons += read.reason;
    };
    const auto heat = db.GetOnlineParam("TPARAMETERS", "HEAT");
    note(heat);
    seen.heat = heat.value;
    const auto codex = db.GetEventParam("TPARAMETERS", "CODEX");
    note(codex);
    seen.codex = codex.value;
    note(db.GetStartListChanges(seen.changes));
    race::ResultList list;
    note(db.GetResultList("1", {"F"}, list));
    if (!list.results.empty()) {
        seen.time = list.results[0].time.value_or("&nbsp");
    }
    return seen;
}

} // namespace

// Reads that follow a file the timing software (or an operator) replaced.
class ReplacedTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void readsFollowAReplacedFile_data();
    void readsFollowAReplacedFile();
};

void ReplacedTest::readsFollowAReplacedFile_data() {
    QTest::addColumn<File>("file");
    QTest::addColumn<int>("how");
    const std::pair<File, const char*> files[] = {
        {File::Online, "online"}, {File::Event, "event"}, {File::Companion, "companion"}};
    const std::pair<Replace, const char*> ways[] = {{Replace::RenameOver, "renamed over"},
                                                    {Replace::OverwriteInPlace, "overwritten in place"},
                                                    {Replace::DeleteAndRecreate, "deleted and made again"}};
    for (const auto& [file, fileName] : files) {
        for (const auto& [how, howName] : ways) {
            QTest::addRow("%s %s", fileName, howName) << file << static_cast<int>(how);
        }
    }
}

void ReplacedTest::readsFollowAReplacedFile() {
    QFETCH(File, file);
    QFETCH(int, how);
#ifdef Q_OS_WIN
    if (static_cast<Replace>(how) != Replace::OverwriteInPlace) {
        QSKIP("Windows lets no file that a reader holds open be renamed over or deleted");
    }
#endif
    auto race = MakeRace(Version(1));
    QVERIFY(race->db.EventDbOpen());
    QVERIFY(race->OpenOnline());
    const Seen before = ReadAll(race->db);
    QVERIFY(before.ok);
    QCOMPARE(before.heat, "1");
    QCOMPARE(before.codex, "1111");
    QCOMPARE(testsupport::EntryTexts(before.changes), Rows{"TSTARTLIST_HEAT1=1 changed"});
    QCOMPARE(before.time, "51.00");

    // Version 2 is written beside the files, on the same file system.
    const TimingFiles next = TimingFiles::Write(race->files.Dir() / "next", Version(2));
    const std::filesystem::path target = race->files.Path(file);
    const std::filesystem::path replacement = next.Path(file);
    QCOMPARE(std::filesystem::file_size(replacement), std::filesystem::file_size(target));

    switch (static_cast<Replace>(how)) {
    case Replace::RenameOver:
        std::filesystem::rename(replacement, target);
        break;
    case Replace::OverwriteInPlace: {
        // Same size, same file: only the write time tells. Wait until the file
        // system's clock has moved past the last write of the file.
        const auto written = std::filesystem::last_write_time(target);
        const std::filesystem::path probe = race->files.Dir() / "clock";
        const auto clockMoved = [&] {
            std::ofstream(probe, std::ios::trunc) << "x";
            return std::filesystem::last_write_time(probe) > written;
        };
        QTRY_VERIFY_WITH_TIMEOUT(clockMoved(), 5000);
        CopyBytes(replacement, target);
        break;
    }
    case Replace::DeleteAndRecreate: {
        std::filesystem::remove(target);
        // While the file is gone, reads of it fail and say so; the slot stays.
        const Seen gone = ReadAll(race->db);
        QVERIFY(!gone.ok);
        QVERIFY(race->db.OnlineDbOpen());
        QVERIFY(race->db.EventDbOpen());
        const auto value = file == File::Online ? race->db.GetOnlineParam("TPARAMETERS", "HEAT")
                                                : race->db.GetEventParam("TPARAMETERS", "CODEX");
        QVERIFY(!value);
        const std::string name = testsupport::PathUtf8(target.filename());
        QCOMPARE(value.reason, name + ": no such file");
        std::filesystem::copy_file(replacement, target);
        break;
    }
    }

    const Seen after = ReadAll(race->db);
    QVERIFY2(after.ok, after.reasons.c_str());
    QVERIFY(after.reasons.empty());
    QCOMPARE(after.heat, file == File::Online ? "2" : "1");
    QCOMPARE(after.codex, file == File::Event ? "2222" : "1111");
    // A reopened event database has its companion attached again.
    QCOMPARE(testsupport::EntryTexts(after.changes),
             Rows{file == File::Companion ? "TSTARTLIST_HEAT1=2 changed" : "TSTARTLIST_HEAT1=1 changed"});
    QCOMPARE(after.time, file == File::Companion ? "52.00" : "51.00");
}

ORVANA_TEST_CLASS(ReplacedTest)
#include "tst_replaced.moc"
