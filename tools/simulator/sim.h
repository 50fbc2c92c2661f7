#pragma once

// The timing-PC simulator: a generated race played on the feed as the timing
// software plays it, with the matching changes in its databases.
//
// MakeRace turns a few settings into a complete, deterministic script: the
// databases before the race (competitors and parameters, no times yet), then
// one step per slice of race time. A step carries the database changes the
// timing software makes at that moment (start lists and their update values,
// times and statuses of the competitors who finish, the current heat) and the
// bytes it sends on the feed (sync, run and finish lines). The same settings
// always give the same script, so a race replays byte for byte and leaves the
// same database contents.
//
// Player serves the script on a TCP port: it waits for the station to
// connect, then plays one step per tick, and for the heat change switches the
// heat in Online.scdb and drops the connection, as a real heat change looks,
// going on once the station has connected again.
//
// Times are in thousandths of a second, as the timing databases hold them.
// Run lines carry, per competitor on course, the running time in thousandths;
// in the second heat it includes the competitor's first-heat time, so that
// the station's subtraction of the first-heat C_TIME gives the time of the
// heat being run.

#include "timing_fixture.h"

#include <QByteArray>
#include <QHostAddress>
#include <QObject>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class QTcpServer;
class QTcpSocket;
class QTimer;

namespace simulator {

struct RaceSettings {
    int competitors = 24;        // start numbers 1..n
    std::uint32_t seed = 1;      // the same seed gives the same race
    int event = 1;               // names the event database: Event001.scdb
    int heats = 2;               // 1 or 2
    int stepMs = 1000;           // race time that passes from one step to the next
    int startIntervalMs = 15000; // race time between two starts
    int syncEverySteps = 5;      // a sync line every this many steps of a heat
    int maxOnCourse = 4;         // the run line names at most 4 competitors
};

// One change the timing software makes in its databases; each is its own
// short write transaction.
struct Change {
    enum class Kind {
        OnlineHeat,  // HEAT of Online.scdb becomes `value`
        StartList,   // TSTARTLIST_HEAT<heat> is written from the plan
        UpdateValue, // TUPDATEVALUES: `table` gets `value`
        Time,        // the competitor `num` finished heat `heat` in `value` thousandths
        Status,      // the competitor `num` has status `value` in heat `heat` (detail `detail`)
    };
    Kind kind = Kind::Time;
    int heat = 0;
    std::int64_t num = 0;
    std::int64_t value = 0;
    std::string table;
    std::optional<std::string> detail; // C_DATA1 of a disqualification
};

struct Step {
    int heat = 1;
    int raceTimeMs = 0;          // race time within the heat
    bool newConnection = false;  // the heat change: after the changes, drop the link and wait for the station
    std::vector<Change> changes; // made before the chunk is sent
    std::string chunk;           // the bytes sent on the feed (whole lines); empty: nothing is sent
    std::string note;            // what happens, in one line
};

// A competitor's record of one heat as the plan holds it.
struct Record {
    std::int64_t num = 0;
    std::int64_t time = 0; // thousandths
    std::int64_t status = 0;
    std::optional<std::string> detail;
};

struct Race {
    RaceSettings settings;
    testsupport::TimingRace plan;    // the generated race with its final records
    testsupport::TimingRace initial; // the databases before the first step
    std::vector<Record> heat1;       // the plan's final records, in start-number order
    std::vector<Record> heat2;
    std::vector<std::int64_t> startOrder1; // start numbers in start order
    std::vector<std::int64_t> startOrder2;
    std::vector<Step> steps;

    // Steps that send something on the feed.
    std::size_t ChunkCount() const;
    // The value of the last sync line of the script ("SYNC;<n>"), 0 when there is none.
    int LastSync() const;
};

// Builds the script. Throws std::invalid_argument for settings out of range.
Race MakeRace(const RaceSettings& settings);

// Writes the databases as they are before the race into `dir`.
testsupport::TimingFiles WriteInitialFiles(const Race& race, const std::filesystem::path& dir);

// Makes the changes of one step in the databases.
void ApplyChanges(const Race& race, const testsupport::TimingFiles& files, const Step& step);

// Plays a race on the feed port: one step per tick while the station is
// connected. Everything runs on the thread's Qt event loop.
class Player : public QObject {
    Q_OBJECT
public:
    struct Options {
        QHostAddress address = QHostAddress::LocalHost; // IPv4 127.0.0.1
        quint16 port = 5409;                            // 0: a free port the system picks
        int tickMs = 1000;                              // wall time from one step to the next
        bool loop = false;                              // play the race again and again
    };
    using Logger = std::function<void(const std::string& line)>;
    // Consulted before a step is played; while it returns false the step
    // waits (asked again at every tick). Benchmarks pace the feed with it.
    using Gate = std::function<bool(std::size_t stepIndex)>;

    Player(Race race, std::filesystem::path dir, Options options, Logger log = {}, QObject* parent = nullptr);
    ~Player() override;
    Player(const Player&) = delete;
    Player& operator=(const Player&) = delete;

    // Writes the databases as they are before the race and listens on the
    // feed port. False (with a line on the log) when either fails.
    bool Start();
    void SetGate(Gate gate) { gate_ = std::move(gate); }

    quint16 Port() const;
    const Race& Script() const { return race_; }
    std::size_t NextStep() const { return next_; }
    bool StationConnected() const;
    std::uint64_t BytesSent() const { return bytesSent_; }
    // Writes extra bytes on the current connection (tests add lines of their own).
    bool SendRaw(const QByteArray& bytes);

Q_SIGNALS:
    void stationConnected();
    void stationDisconnected();
    // The race was played and its last bytes left (ok), or a database write failed (not ok).
    void finished(bool ok);

private:
    void Accept();
    void Tick();
    void Play(const Step& step);
    void DropLink();
    void Finish();
    void RestartLoop();
    void Log(const std::string& line) const;

    Race race_;
    std::filesystem::path dir_;
    Options options_;
    Logger log_;
    Gate gate_;
    std::optional<testsupport::TimingFiles> files_;
    QTcpServer* server_ = nullptr;
    QTcpSocket* socket_ = nullptr;
    QTimer* ticker_ = nullptr;
    std::size_t next_ = 0;
    bool changesMade_ = false; // the changes of step next_ are in the databases already
    bool ending_ = false;
    int round_ = 1;
    std::uint64_t bytesSent_ = 0;
};

} // namespace simulator
