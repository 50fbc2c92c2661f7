/*
 * Turns race settings into a script of steps and plays it to one connected station. MakeRace
 * checks the settings, reads the generated race into plain records and lets HeatScript walk the
 * clock of one heat after the other, turning ends and starts into database changes and feed lines.
 * Player::Start writes the databases and opens the port; from there socket and timer signals drive
 * Accept, Tick and Play. A step's changes go into the databases before its bytes go out, and next_
 * with changesMade_ keeps the place while the link is down.
 */
#include "sim.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <algorithm>
#include <cstdio>
#include <deque>
#include <map>
#include <random>
#include <stdexcept>
#include <utility>

namespace simulator {

namespace {

using testsupport::SqlValue;
using testsupport::TimingFiles;

// The fixture keeps its values opaque; binding them to a statement of an
// in-memory database and reading them back gives the plain values.
class ValueReader {
public:
    // A null leaves integer at 0 and text empty, and a text leaves integer at 0, so a caller who
    // must tell these apart has to look at `null`.
    struct Plain {
        bool null = true;
        std::int64_t integer = 0;
        std::string text;
    };

    Plain Read(const SqlValue& value) {
        // The previous Read left the statement on its row, and SQLite refuses a new binding until
        // it is reset.
        statement_.reset();
        statement_.clearBindings();
        value.Bind(statement_, 1);
        statement_.executeStep();
        const SQLite::Column column = statement_.getColumn(0);
        Plain plain;
        plain.null = column.isNull();
        if (column.isInteger()) {
            plain.integer = column.getInt64();
        }
        if (!plain.null) {
            plain.text = column.getString();
        }
        return plain;
    }

private:
    SQLite::Database db_{":memory:", SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE};
    // Declared after db_: it is prepared on that connection and has to be destroyed before it.
    SQLite::Statement statement_{db_, "SELECT ?"};
};

// Reads the fixture's records into plain ones, sorted by start number. A null time or status comes
// out as 0, and HeatScript takes status 0 as a finish.
std::vector<Record> Records(ValueReader& reader, const std::vector<testsupport::TimeRecord>& records) {
    std::vector<Record> plain;
    plain.reserve(records.size());
    for (const auto& r : records) {
        Record record;
        record.num = reader.Read(r.num).integer;
        record.time = reader.Read(r.time).integer;
        record.status = reader.Read(r.status).integer;
        // Null leaves the optional empty, which ApplyChanges tells apart from an empty text.
        if (const auto detail = reader.Read(r.data1); !detail.null) {
            record.detail = detail.text;
        }
        plain.push_back(std::move(record));
    }
    std::sort(plain.begin(), plain.end(), [](const Record& a, const Record& b) { return a.num < b.num; });
    return plain;
}

// Sorts pairs of line and start number, so the line decides and the start number breaks a tie: (2,
// 7) and (1, 9) give the order 9, 7.
std::vector<std::int64_t> StartOrder(ValueReader& reader, const testsupport::StartList& list) {
    std::vector<std::pair<std::int64_t, std::int64_t>> positions;
    for (const auto& p : list.positions) {
        positions.emplace_back(reader.Read(p.line).integer, reader.Read(p.num).integer);
    }
    std::sort(positions.begin(), positions.end());
    std::vector<std::int64_t> order;
    order.reserve(positions.size());
    for (const auto& p : positions) {
        order.push_back(p.second);
    }
    return order;
}

// 45230 -> "45.230", 65000 -> "1:05.000".
std::string Seconds(std::int64_t ms) {
    const std::int64_t minutes = ms / 60000;
    // Evaluated from the left: 65000 / 1000 is 65, and 65 % 60 leaves 5 seconds beside the 1
    // minute.
    const std::int64_t seconds = ms / 1000 % 60;
    const std::int64_t rest = ms % 1000;
    char text[32];
    if (minutes > 0) {
        std::snprintf(text, sizeof text, "%lld:%02lld.%03lld", static_cast<long long>(minutes),
                      static_cast<long long>(seconds), static_cast<long long>(rest));
    } else {
        std::snprintf(text, sizeof text, "%lld.%03lld", static_cast<long long>(seconds),
                      static_cast<long long>(rest));
    }
    return text;
}

// Race time for the notes, cut to whole seconds; minutes do not roll over into hours, so 3725000
// gives "62:05".
std::string Clock(int ms) {
    char text[16];
    std::snprintf(text, sizeof text, "%d:%02d", ms / 60000, ms / 1000 % 60);
    return text;
}

// Run before anything is generated, because HeatScript::Append relies on these ranges and does not
// check them again.
void Validate(const RaceSettings& s) {
    if (s.competitors < 1 || s.competitors > 100000) {
        throw std::invalid_argument("the number of competitors must lie between 1 and 100000");
    }
    if (s.heats != 1 && s.heats != 2) {
        throw std::invalid_argument("a race has 1 or 2 heats");
    }
    if (s.event < 0 || s.event > 9999) {
        throw std::invalid_argument("the event number must lie between 0 and 9999");
    }
    // A sync period of 0 would divide by zero in Append, and a step of 0 would hold its clock at
    // 0, so that no run would end and the loop would not return.
    if (s.stepMs < 1 || s.startIntervalMs < 1 || s.syncEverySteps < 1) {
        throw std::invalid_argument("step, start interval and sync period must be positive");
    }
    // With no room on the course nobody could start, and the heat would never be over.
    if (s.maxOnCourse < 1 || s.maxOnCourse > 4) {
        throw std::invalid_argument("between 1 and 4 competitors may be on the course");
    }
}

// A competitor on the course.
struct Runner {
    std::int64_t num = 0;
    // Both ends of the run are race time within the heat, not wall time.
    int startMs = 0;
    int endMs = 0;
    std::int64_t offset = 0; // the first-heat time that run lines of the second heat include
    // Points into the vector handed to HeatScript, which must not change or go away while the heat
    // is being scripted.
    const Record* record = nullptr;
};

// Plays the timeline of one heat into steps.
class HeatScript {
public:
    // The random generator and both counters belong to the caller and are shared by the heats, so
    // the second heat goes on where the first one stopped. The settings and the start order are
    // held by reference as well.
    HeatScript(const RaceSettings& settings, int heat, const std::vector<std::int64_t>& order,
               const std::vector<Record>& records, const std::vector<Record>& firstHeat, std::mt19937& rng,
               int& syncCounter, std::int64_t& updateCounter)
        : settings_(settings), heat_(heat), order_(order), rng_(rng), syncCounter_(syncCounter),
          updateCounter_(updateCounter) {
        for (const Record& r : records) {
            records_.emplace(r.num, &r);
        }
        for (const Record& r : firstHeat) {
            firstHeatTime_.emplace(r.num, r.time);
        }
    }

    // Walks the heat's clock and adds one step per tick of stepMs. Within a step the ends come
    // before the starts, so a finisher's place can be taken at once, and the feed lines are built
    // last from the course as it then stands.
    void Append(std::vector<Step>& steps) {
        const std::string timesTable = "TTIMEINFOS_HEAT" + std::to_string(heat_);
        std::size_t next = 0;
        int nextStart = 0;
        bool courseShown = false;
        std::deque<std::pair<std::int64_t, std::string>> finishers; // most recent first
        for (int index = 0;; ++index) {
            const int now = index * settings_.stepMs;
            // Counted from the start of the heat, so its first step has a sync line; with a period
            // of 5 the next ones are at index 5 and 10.
            const bool syncDue = index % settings_.syncEverySteps == 0;
            // Judged before this step's ends and starts. If the last run ends at index 12 and the
            // sync period is 5, indexes 13 and 14 add nothing and index 15 closes the heat. An
            // empty start order gives a single step.
            const bool raceOver = next >= order_.size() && course_.empty();
            // After the last competitor the heat ends with the next sync line.
            if (raceOver && !syncDue) {
                continue;
            }
            Step step;
            step.heat = heat_;
            step.raceTimeMs = now;
            std::vector<std::string> notes;
            if (index == 0) {
                if (heat_ > 1) {
                    step.newConnection = true;
                    // The order of the changes is the order of the writes: the heat is switched
                    // before its start list appears.
                    step.changes.push_back({Change::Kind::OnlineHeat, 0, 0, heat_, {}, {}});
                    notes.push_back("heat " + std::to_string(heat_) +
                                    " begins: HEAT=" + std::to_string(heat_) + ", the link is dropped");
                }
                const std::string list = "TSTARTLIST_HEAT" + std::to_string(heat_);
                step.changes.push_back({Change::Kind::StartList, heat_, 0, 0, {}, {}});
                // The update value follows the table it stands for, so whoever sees the new number
                // finds the list already written. One counter serves all tables: the first start
                // list gets 1, the first results get 2.
                step.changes.push_back({Change::Kind::UpdateValue, heat_, 0, ++updateCounter_, list, {}});
                notes.push_back("start list " + list + " (" + std::to_string(order_.size()) + ")");
            }

            bool recordsChanged = false;
            bool anyEnd = false;
            // Those whose run ends now, in start order.
            for (auto it = course_.begin(); it != course_.end();) {
                // A run that ends between two steps is reported at the later one, yet with its
                // exact time: started at 0 with 45230 and steps of 1000, it shows up at 46000 as
                // 45.230.
                if (it->endMs > now) {
                    ++it;
                    continue;
                }
                const Record& r = *it->record;
                if (r.status == 0) {
                    step.changes.push_back({Change::Kind::Time, heat_, r.num, r.time, {}, {}});
                    finishers.emplace_front(r.num, std::to_string(r.time));
                    notes.push_back("finish " + std::to_string(r.num) + " in " + Seconds(r.time));
                } else {
                    step.changes.push_back({Change::Kind::Status, heat_, r.num, r.status, {}, r.detail});
                    // Status 0 was handled above and a competitor with status 1 does not get onto
                    // the course, so what is left besides 2 is shown as DSQ.
                    const std::string text = r.status == 2 ? "DNF" : "DSQ";
                    finishers.emplace_front(r.num, text);
                    notes.push_back(text + " " + std::to_string(r.num));
                }
                recordsChanged = true;
                anyEnd = true;
                // erase returns the runner after the removed one, so the loop must not advance
                // here as well.
                it = course_.erase(it);
            }
            // The next start, when it is due and the course has room.
            while (next < order_.size() && now >= nextStart &&
                   static_cast<int>(course_.size()) < settings_.maxOnCourse) {
                // The number is used up before it is looked up. One who does not run is passed
                // over with `continue`, leaves nextStart alone and so costs no start interval: the
                // next number is tried in the same step.
                const std::int64_t num = order_[next++];
                const auto found = records_.find(num);
                if (found == records_.end()) {
                    // Only a record of the other heat: this competitor does not run this heat.
                    notes.push_back("no start " + std::to_string(num));
                    continue;
                }
                const Record& r = *found->second;
                if (r.status == 1) {
                    step.changes.push_back({Change::Kind::Status, heat_, r.num, 1, {}, r.detail});
                    notes.push_back("DNS " + std::to_string(num));
                    recordsChanged = true;
                    continue;
                }
                // A finisher runs for the recorded time. The other two cases have no time to go by
                // and draw one: 10.000 to 34.990 seconds for status 2, 40.000 to 69.990 for the
                // rest. A remainder of 120 gives 10000 + 1200 = 11200. The plain remainder is the
                // same with any standard library, which a standard distribution does not promise.
                int duration = static_cast<int>(r.time);
                if (r.status == 2) {
                    duration = 10000 + static_cast<int>(rng_() % 2500) * 10;
                } else if (r.status != 0) {
                    duration = 40000 + static_cast<int>(rng_() % 3000) * 10;
                }
                const auto first = firstHeatTime_.find(num);
                // The lower bound of 1 keeps the end after the start even for a time of 0. The
                // first-heat map is filled in heat 1 too, so the heat has to be tested before an
                // offset is used. With a first-heat time of 45230, a runner 3000 into the second
                // heat is sent as 48230.
                course_.push_back({num, now, now + std::max(duration, 1),
                                   heat_ > 1 && first != firstHeatTime_.end() ? first->second : 0, &r});
                // Counted from the actual start, so a start delayed by a full course or a coarse
                // step moves the later ones too: with steps of 1000 and an interval of 1500 the
                // starts fall at 0, 2000 and 4000.
                nextStart = now + settings_.startIntervalMs;
                notes.push_back("start " + std::to_string(num));
                // At most one competitor starts per step, however short the start interval is.
                break;
            }
            // One new number covers all results of the step and comes after them, for the same
            // reason as with the start list. A start by itself changes no record and gives none.
            if (recordsChanged) {
                step.changes.push_back(
                    {Change::Kind::UpdateValue, heat_, 0, ++updateCounter_, timesTable, {}});
            }

            std::string chunk;
            if (syncDue) {
                chunk += "SYNC;" + std::to_string(++syncCounter_) + "\n";
            }
            // Number and running time for each runner in start order: "R;7;15000;8;0" when 8
            // starts 15 seconds after 7.
            if (!course_.empty()) {
                chunk += "R";
                for (const Runner& runner : course_) {
                    chunk += ";" + std::to_string(runner.num) + ";" +
                             std::to_string(now - runner.startMs + runner.offset);
                }
                chunk += "\n";
                // Remembers that there is something to clear, so that the empty run line goes out
                // once and not at every step with an empty course.
                courseShown = true;
            } else if (courseShown) {
                // The course is empty again: a run line without competitors clears it on the web.
                chunk += "R;\n";
                courseShown = false;
            }
            // The finish line repeats the latest ends, newest first, and not just those of this
            // step: "F;9;DNF;7;45230". Competitors who did not start are not in it.
            if (anyEnd) {
                chunk += "F";
                std::size_t pairs = 0;
                for (const auto& [num, shown] : finishers) {
                    // The count is compared before it is raised, so ten pairs pass and the
                    // eleventh stops the loop.
                    if (pairs++ == 10) {
                        break;
                    }
                    chunk += ";" + std::to_string(num) + ";" + shown;
                }
                chunk += "\n";
                // Drops the oldest entries, which no later line would show; the minimum keeps
                // resize from adding empty ones.
                finishers.resize(std::min<std::size_t>(finishers.size(), 10));
            }
            step.chunk = std::move(chunk);

            std::string note = "heat " + std::to_string(heat_) + " " + Clock(now);
            for (std::size_t i = 0; i < notes.size(); ++i) {
                note += (i == 0 ? "  " : "; ") + notes[i];
            }
            // A chunk ends with a newline, which is cut off here; an empty chunk must not get this
            // far, as pop_back needs a character. A finished note reads "heat 1 0:00  start list
            // TSTARTLIST_HEAT1 (24); start 7  | SYNC;1 R;7;0".
            if (!step.chunk.empty()) {
                std::string lines = step.chunk;
                lines.pop_back();
                std::replace(lines.begin(), lines.end(), '\n', ' ');
                note += "  | " + lines;
            }
            step.note = std::move(note);
            steps.push_back(std::move(step));
            // Left after the step is stored, so the heat's last chunk is its closing sync line.
            if (raceOver) {
                return;
            }
        }
    }

private:
    const RaceSettings& settings_;
    int heat_;
    const std::vector<std::int64_t>& order_;
    std::mt19937& rng_;
    int& syncCounter_;
    std::int64_t& updateCounter_;
    std::map<std::int64_t, const Record*> records_;
    std::map<std::int64_t, std::int64_t> firstHeatTime_;
    std::vector<Runner> course_;
};

} // namespace

std::size_t Race::ChunkCount() const {
    return static_cast<std::size_t>(
        std::count_if(steps.begin(), steps.end(), [](const Step& s) { return !s.chunk.empty(); }));
}

// Later matches overwrite earlier ones. stoi stops at the newline, so "SYNC;12\nR;7;0" gives 12.
int Race::LastSync() const {
    int last = 0;
    for (const Step& s : steps) {
        for (auto at = s.chunk.find("SYNC;"); at != std::string::npos; at = s.chunk.find("SYNC;", at + 1)) {
            last = std::stoi(s.chunk.substr(at + 5));
        }
    }
    return last;
}

Race MakeRace(const RaceSettings& settings) {
    Validate(settings);
    Race race;
    race.settings = settings;
    race.plan = testsupport::RandomRace(settings.competitors, settings.seed, settings.event);

    ValueReader reader;
    race.heat1 = Records(reader, *race.plan.heat1);
    race.heat2 = Records(reader, *race.plan.heat2);
    // Both start lists are read even for a race of one heat; at() throws if the plan has fewer
    // than two.
    race.startOrder1 = StartOrder(reader, race.plan.startLists.at(0));
    race.startOrder2 = StartOrder(reader, race.plan.startLists.at(1));

    // Before the race: competitors and parameters, the first heat online, no
    // times, no start lists, nothing in TUPDATEVALUES.
    race.initial = race.plan;
    race.initial.online = {{"EVENT", settings.event}, {"HEAT", 1}};
    race.initial.heat1 = std::vector<testsupport::TimeRecord>{};
    race.initial.heat2 = std::vector<testsupport::TimeRecord>{};
    race.initial.startLists.clear();
    race.initial.updateValues = std::vector<testsupport::UpdateValue>{};

    // The durations of runs that end without a time come from a generator of
    // their own, so that they do not depend on anything but the seed.
    std::mt19937 rng(settings.seed ^ 0x9e3779b9U);
    int syncCounter = 0;
    std::int64_t updateCounter = 0;
    // The script object lives for this statement alone. Its steps hold copies and no pointers into
    // the records, so the race can be moved afterwards. The second heat has to come after the
    // first, since it draws on from the same generator and counters.
    HeatScript(settings, 1, race.startOrder1, race.heat1, race.heat1, rng, syncCounter, updateCounter)
        .Append(race.steps);
    if (settings.heats == 2) {
        HeatScript(settings, 2, race.startOrder2, race.heat2, race.heat1, rng, syncCounter, updateCounter)
            .Append(race.steps);
    }
    return race;
}

TimingFiles WriteInitialFiles(const Race& race, const std::filesystem::path& dir) {
    return TimingFiles::Write(dir, race.initial);
}

// Makes the changes in their order. An exception leaves the earlier ones of the step in place and
// skips the later ones.
void ApplyChanges(const Race& race, const TimingFiles& files, const Step& step) {
    for (const Change& c : step.changes) {
        switch (c.kind) {
        case Change::Kind::OnlineHeat:
            files.SetParameter(TimingFiles::File::Online, "HEAT", c.value);
            break;
        case Change::Kind::StartList:
            // Heat 1 is at index 0. The list comes from the plan, as the initial state has none.
            files.SetStartList(race.plan.startLists.at(static_cast<std::size_t>(c.heat - 1)));
            break;
        case Change::Kind::UpdateValue:
            files.SetUpdateValue(c.table, c.value);
            break;
        case Change::Kind::Time:
            files.SetTime(c.heat, c.num, c.value);
            break;
        case Change::Kind::Status:
            files.SetStatus(c.heat, c.num, c.value, c.detail ? SqlValue(*c.detail) : SqlValue());
            break;
        }
    }
}

// ---------------------------------------------------------------------------

Player::Player(Race race, std::filesystem::path dir, Options options, Logger log, QObject* parent)
    : QObject(parent), race_(std::move(race)), dir_(std::move(dir)), options_(std::move(options)),
      log_(std::move(log)), server_(new QTcpServer(this)), ticker_(new QTimer(this)) {
    // An interval of 0 fires on each pass of the event loop, which plays the race as fast as the
    // loop turns. The timer is not started here: Accept does that once there is a station.
    ticker_->setInterval(std::max(options_.tickMs, 0));
    ticker_->setTimerType(Qt::PreciseTimer);
    connect(server_, &QTcpServer::newConnection, this, &Player::Accept);
    connect(ticker_, &QTimer::timeout, this, &Player::Tick);
}

Player::~Player() {
    // The sockets go with the server, after the members their events use.
    ticker_->stop();
    // A socket closed during the later teardown would otherwise still call the handlers set in
    // Accept, which use log_ and ticker_.
    if (socket_ != nullptr) {
        socket_->disconnect(this);
    }
    server_->disconnect(this);
}

void Player::Log(const std::string& line) const {
    if (log_) {
        log_(line);
    }
}

bool Player::Start() {
    try {
        // Written before the port opens, so a station that gets a connection finds the databases
        // in place.
        files_.emplace(WriteInitialFiles(race_, dir_));
    } catch (const std::exception& e) {
        Log(std::string("cannot write the timing databases: ") + e.what());
        return false;
    }
    if (!server_->listen(options_.address, options_.port)) {
        Log("cannot listen on " + options_.address.toString().toStdString() + ":" +
            std::to_string(options_.port) + ": " + server_->errorString().toStdString());
        return false;
    }
    Log("listening on " + options_.address.toString().toStdString() + ":" +
        std::to_string(server_->serverPort()) + ", timing folder " + testsupport::PathUtf8(dir_) + ", " +
        std::to_string(race_.settings.competitors) + " competitors, seed " +
        std::to_string(race_.settings.seed) + ", " + std::to_string(race_.steps.size()) + " steps");
    return true;
}

quint16 Player::Port() const {
    return server_->serverPort();
}

bool Player::StationConnected() const {
    return socket_ != nullptr && socket_->state() == QAbstractSocket::ConnectedState;
}

// True means that the bytes were handed to the socket, not that they arrived. They count in
// bytesSent_ and so in the total that Finish logs.
bool Player::SendRaw(const QByteArray& bytes) {
    if (!StationConnected()) {
        return false;
    }
    socket_->write(bytes);
    socket_->flush();
    bytesSent_ += static_cast<std::uint64_t>(bytes.size());
    return true;
}

void Player::Accept() {
    // One signal may stand for several waiting connections, so the queue is emptied; the last one
    // taken stays.
    while (QTcpSocket* incoming = server_->nextPendingConnection()) {
        if (socket_ != nullptr) {
            // The station has one link; a newer connection replaces an older one.
            socket_->disconnect(this);
            socket_->abort();
            socket_->deleteLater();
        }
        socket_ = incoming;
        connect(socket_, &QTcpSocket::disconnected, this, [this, incoming] {
            // socket_ keeps pointing to the closed socket until Accept or DropLink deals with it,
            // which is why StationConnected also looks at the state. next_ is left alone, so play
            // resumes at the same step after a reconnect.
            if (socket_ == incoming) {
                Log("the station ended the link");
                ticker_->stop();
                Q_EMIT stationDisconnected();
            }
        });
        // The link is receive-only for the station: whatever arrives is dropped.
        connect(socket_, &QTcpSocket::readyRead, this, [incoming] { incoming->readAll(); });
        connect(socket_, &QTcpSocket::bytesWritten, this, [this] {
            // The last bytes may still sit in the buffer when Play is done; this ends the race
            // once they are gone.
            if (ending_ && socket_ != nullptr && socket_->bytesToWrite() == 0) {
                Finish();
            }
        });
        Log("station connected from " + socket_->peerAddress().toString().toStdString());
        Q_EMIT stationConnected();
        if (!ending_) {
            ticker_->start();
        }
    }
}

// Ends the link from this side. The handlers are cut first, so stationDisconnected is not emitted
// for it, and the old socket deletes itself once it is closed.
void Player::DropLink() {
    if (socket_ == nullptr) {
        return;
    }
    QTcpSocket* old = socket_;
    socket_ = nullptr;
    old->disconnect(this);
    // Graceful: what was written still reaches the station before the end.
    connect(old, &QTcpSocket::disconnected, old, &QObject::deleteLater);
    old->disconnectFromHost();
}

void Player::Tick() {
    if (!StationConnected()) {
        ticker_->stop();
        return;
    }
    // Reached when a station connects after the race was played: Accept starts the ticker, and
    // this stops it again.
    if (next_ >= race_.steps.size()) {
        ticker_->stop();
        return;
    }
    // Asked before the changes are made, so a waiting step leaves the databases alone as well. The
    // ticker runs on and brings the next question. A heat-change step is asked about again after
    // the reconnect.
    if (gate_ && !gate_(next_)) {
        return;
    }
    const Step& step = race_.steps[next_];
    try {
        // A heat-change step comes through here twice. The first time it writes its changes and
        // drops the link; after the reconnect the flag sends it straight to Play. Without the flag
        // it would drop each new link again and never get past this step.
        if (!changesMade_) {
            ApplyChanges(race_, *files_, step);
            changesMade_ = true;
            if (step.newConnection) {
                // The heat change: the timing PC ends the link and the station comes back.
                Log("heat change: HEAT=" + std::to_string(step.heat) +
                    " in Online.scdb, the link dropped; waiting for the station");
                ticker_->stop();
                DropLink();
                return;
            }
        }
    } catch (const std::exception& e) {
        Log(std::string("database write failed: ") + e.what());
        ticker_->stop();
        Q_EMIT finished(false);
        return;
    }
    Play(step);
}

// Sends the chunk and moves on to the next step. The caller has made sure of a connected socket
// and of the step's database changes.
void Player::Play(const Step& step) {
    if (!step.chunk.empty()) {
        const QByteArray bytes = QByteArray::fromStdString(step.chunk);
        socket_->write(bytes);
        bytesSent_ += static_cast<std::uint64_t>(bytes.size());
    }
    Log(step.note);
    // The flag belongs to step next_, so it is cleared together with the advance.
    changesMade_ = false;
    if (++next_ < race_.steps.size()) {
        return;
    }
    ticker_->stop();
    if (options_.loop) {
        RestartLoop();
        return;
    }
    // Set before flush, which can run the bytesWritten handler and with it Finish. If the buffer
    // is empty afterwards, Finish is called again below and returns at once, because the first
    // call cleared the flag; so finished is emitted once.
    ending_ = true;
    socket_->flush();
    if (socket_->bytesToWrite() == 0) {
        Finish();
    }
}

void Player::Finish() {
    if (!ending_) {
        return;
    }
    ending_ = false;
    Log("race played: " + std::to_string(race_.steps.size()) + " steps, " +
        std::to_string(race_.ChunkCount()) + " chunks, " + std::to_string(bytesSent_) + " bytes, last sync " +
        std::to_string(race_.LastSync()));
    Q_EMIT finished(true);
}

void Player::RestartLoop() {
    try {
        // Back to the state before the race; the station sees it after reconnecting.
        files_->Execute(testsupport::TimingFiles::File::Companion,
                        "DELETE FROM TTIMEINFOS_HEAT1; DELETE FROM TTIMEINFOS_HEAT2; "
                        "DROP TABLE IF EXISTS TSTARTLIST_HEAT1; DROP TABLE IF EXISTS TSTARTLIST_HEAT2; "
                        "DELETE FROM TUPDATEVALUES;");
        // The second heat left HEAT at 2. The writes come before the link is dropped, so the
        // station does not come back to results of the old round.
        files_->SetParameter(testsupport::TimingFiles::File::Online, "HEAT", 1);
    } catch (const std::exception& e) {
        Log(std::string("database write failed: ") + e.what());
        Q_EMIT finished(false);
        return;
    }
    // The same steps are played again, so sync numbers and update values start over at 1, while
    // bytesSent_ keeps adding up. After a failed write this is not reached, and next_ stays at the
    // end of the script.
    next_ = 0;
    ++round_;
    Log("round " + std::to_string(round_) + ": the race starts again; waiting for the station");
    // Play has stopped the ticker; the next connection starts it again in Accept.
    DropLink();
}

} // namespace simulator
