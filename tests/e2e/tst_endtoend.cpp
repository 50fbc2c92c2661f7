// The station end to end, with real parts only: the real orvana_ruru program
// copied into a temporary folder with its settings file beside it and started
// on the offscreen platform; the timing PC played by a scripted TCP server or
// by the timing-PC simulator; the web service a recording HTTP server on
// loopback. The checks look at what the web service receives: which
// documents, in which order, and their bytes.
//
// A test knows that the station has handled everything it was sent by sending
// a sentinel sync line last ("SYNC;s<n>", after a line feed so that it cannot
// join an unfinished line), once the station has read the chunk before it (a
// first document of that chunk arrived; sent together, both would be one
// chunk, whose sync lines go before its run and finish lines). The station
// handles the chunks of its link one after another, so once the sentinel's
// sync document has arrived, every document of the earlier chunks has too.
#include "app/dialogs.h"
#include "app/formmain.h"
#include "http_server.h"
#include "info/formhelp.h"
#include "publish/request.h"
#include "race/resultcolumns.h"
#include "receiver/checks.h"
#include "sim.h"
#include "slow_link.h"
#include "station.h"
#include "station/courier.h"
#include "station/engine.h"
#include "station/link.h"
#include "station/settingseditor.h"
#include "station/startup.h"
#include "station/updateoffer.h"
#include "station/updater.h"
#include "station_settings.h"
#include "testmain.h"
#include "testpaths.h"
#include "text/utf8.h"
#include "timing_fixture.h"
#include "timing_pc.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#ifdef Q_OS_LINUX
#include <sys/resource.h>
#endif
#include <QThread>
#include <QTimer>
#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>

using namespace Qt::StringLiterals;
using nlohmann::json;
using testsupport::RecordingServer;
using testsupport::SmallRace;
using testsupport::TimingFiles;
using testsupport::TimingPc;

namespace {

constexpr int kStartBoundMs = 30000; // the program under the sanitizer starts slowly
constexpr int kDocumentBoundMs = 20000;

// One document the web service received.
struct Post {
    std::string endpoint;
    std::string body;
    std::string contentType;
};

// The publications of user 123, in order of arrival.
std::vector<Post> Posts(const RecordingServer& web) {
    std::vector<Post> posts;
    for (const auto& r : web.Requests()) {
        if (r.method == "POST" && r.target.rfind("/123/", 0) == 0) {
            posts.push_back({r.target.substr(5), r.body, r.Header("Content-Type")});
        }
    }
    return posts;
}

QStringList Endpoints(const std::vector<Post>& posts) {
    QStringList names;
    for (const Post& p : posts) {
        names << QString::fromStdString(p.endpoint);
    }
    return names;
}

// Whether `delivered` is what the station's outbox may deliver of documents
// made in the order `made` (endpoint names): the documents in the order they
// were made, except that one still waiting may be replaced by a newer one of
// its endpoint, which then goes in its own place.
bool DeliveredOf(const QStringList& delivered, const QStringList& made, qsizetype d = 0, qsizetype m = 0) {
    if (m == made.size()) {
        return d == delivered.size();
    }
    if (d < delivered.size() && delivered[d] == made[m] && DeliveredOf(delivered, made, d + 1, m + 1)) {
        return true;
    }
    // Left out: only when a newer one of its endpoint was made after it.
    return made.indexOf(made[m], m + 1) >= 0 && DeliveredOf(delivered, made, d, m + 1);
}

std::vector<Post> Of(const std::vector<Post>& posts, const std::string& endpoint) {
    std::vector<Post> found;
    for (const Post& p : posts) {
        if (p.endpoint == endpoint) {
            found.push_back(p);
        }
    }
    return found;
}

// Waits until no document has arrived for `quietMs`, at most `boundMs`.
bool WaitQuiet(const RecordingServer& web, int quietMs, int boundMs) {
    std::size_t count = web.RequestCount();
    QElapsedTimer quiet;
    quiet.start();
    return QTest::qWaitFor(
        [&] {
            if (web.RequestCount() != count) {
                count = web.RequestCount();
                quiet.restart();
            }
            return quiet.elapsed() >= quietMs;
        },
        boundMs);
}

std::string SyncWire(const std::string& codex, const std::string& value) {
    return "[{ \"pass\" : \"heslo\", \"Codex\" : \"" + codex + "\" }, [\"SYNC\", \"" + value + "\"]]";
}

json EngineOptionsJson(quint16 feedPort) {
    return json{{"reconnectIntervalMs", 50}, {"watchdogIntervalMs", 4000}, {"onlineRetryMs", 50},
                {"reconnectPauseMs", 300},   {"closeTickMs", 20},          {"closeWaitMs", 500},
                {"feedPort", feedPort},      {"answerTimeoutMs", 3000},    {"connectTimeoutMs", 3000}};
}

// The real program in a folder of its own, with its settings file beside it.
class StationProcess {
public:
    StationProcess() = default;
    StationProcess(const StationProcess&) = delete;
    StationProcess& operator=(const StationProcess&) = delete;
    ~StationProcess() {
        if (program_ && QTest::currentTestFailed()) {
            qWarning().noquote() << "station output:\n" << QString::fromUtf8(program_->Errors());
        }
    }

    bool Start(const std::filesystem::path& timingDir, const std::string& webUrl, const json& options) {
        program_ = std::make_unique<simulator::StationProgram>(testsupport::PathOf(dir_));
        simulator::StationProgram::Setup setup;
        setup.program = testsupport::BinaryDir() / "bin" / "orvana_ruru";
        setup.timingDir = timingDir;
        setup.webBaseUrl = webUrl;
        setup.engineOptions = options;
        setup.fileSizeLimit = fileSizeLimit;
        return program_->Start(setup);
    }

    // > 0: the program may write no file larger than this, as on a full disk.
    std::uint64_t fileSizeLimit = 0;

    bool Running() const { return program_ && program_->Running(); }
    qint64 Pid() const { return program_ ? program_->Pid() : 0; }
    // Ends the program at once, as a power cut would.
    void Kill() { program_.reset(); }
    // The program's folder, where its outbox file lives.
    std::filesystem::path Folder() const { return testsupport::PathOf(dir_); }

    // Everything the station wrote to its error output so far (the journal's lines among it).
    QString Output() { return program_ ? QString::fromUtf8(program_->Errors()) : QString(); }

    // The problems the station reported and skipped ("HH:mm:ss <step>: <why>").
    QStringList Problems() {
        static const QRegularExpression stamped(u"^\\d\\d:\\d\\d:\\d\\d "_s);
        QStringList problems;
        for (const QString& line : QString::fromUtf8(program_->Errors()).split(u'\n')) {
            if (stamped.match(line).hasMatch()) {
                problems << line;
            }
        }
        return problems;
    }

private:
    QTemporaryDir dir_;
    std::unique_ptr<simulator::StationProgram> program_;
};

// The station, its timing folder, a scripted timing PC and the web service.
struct Rig {
    QTemporaryDir dir;
    std::filesystem::path timingDir;
    std::optional<TimingFiles> files;
    TimingPc pc;
    RecordingServer web;
    StationProcess station;
    std::string codex = "123";
    int sentinels = 0;

    // Writes the race, starts the timing PC and the station and waits for the
    // link. The station publishes to `webUrl`, by default the web service.
    bool Start(const testsupport::TimingRace& race, json options = {}, const std::string& webUrl = {}) {
        timingDir = testsupport::PathOf(dir) / "chronyx";
        files.emplace(TimingFiles::Write(timingDir, race));
        if (!pc.Listen()) {
            return false;
        }
        json merged = EngineOptionsJson(pc.Port());
        if (options.is_object()) {
            merged.update(options);
        }
        return station.Start(timingDir, webUrl.empty() ? web.BaseUrl() : webUrl, merged) &&
               QTest::qWaitFor([this] { return !pc.connections.isEmpty(); }, kStartBoundMs);
    }

    // Sends a chunk and, once the station has read it, the sentinel. The
    // chunk counts as read when a document of each endpoint in `awaited`
    // arrived (when it is empty: any document; with `publishes` false the
    // chunk is not waited for). Returns the publications from the chunk on up
    // to the sentinel's, or nothing when they did not arrive. The sentinel's
    // sync document may replace a sync document of the chunk that was still
    // waiting: compare with DeliveredOf(posts + sync, expected + sync).
    std::optional<std::vector<Post>> Exchange(const QByteArray& chunk, bool publishes = true,
                                              const QStringList& awaited = {}) {
        const std::size_t before = Posts(web).size();
        pc.Send(chunk);
        const auto read = [&] {
            const auto posts = Posts(web);
            if (posts.size() <= before) {
                return false;
            }
            QStringList arrived;
            for (std::size_t i = before; i < posts.size(); ++i) {
                arrived << QString::fromStdString(posts[i].endpoint);
            }
            return std::all_of(awaited.begin(), awaited.end(),
                               [&arrived](const QString& endpoint) { return arrived.contains(endpoint); });
        };
        if (publishes && !QTest::qWaitFor(read, kDocumentBoundMs)) {
            return std::nullopt;
        }
        auto posts = Sentinel();
        if (posts) {
            posts->erase(posts->begin(), posts->begin() + static_cast<std::ptrdiff_t>(before));
        }
        return posts;
    }

    // Sends a sentinel sync line and waits for its document. Returns the
    // publications that arrived before it, or nothing when it did not arrive.
    std::optional<std::vector<Post>> Sentinel() {
        const std::string value = "s" + std::to_string(++sentinels);
        pc.Send(QByteArray::fromStdString("\nSYNC;" + value + "\n"));
        const std::string wire = SyncWire(codex, value);
        std::optional<std::vector<Post>> before;
        const bool arrived = QTest::qWaitFor(
            [&] {
                const auto posts = Posts(web);
                for (std::size_t i = 0; i < posts.size(); ++i) {
                    if (posts[i].endpoint == "sync" && posts[i].body == wire) {
                        before.emplace(posts.begin(), posts.begin() + static_cast<std::ptrdiff_t>(i));
                        return true;
                    }
                }
                return false;
            },
            kDocumentBoundMs);
        return arrived ? before : std::nullopt;
    }
};

// ---------------------------------------------------------------------------
// Shapes of the published documents: the receiver's check of every document's
// shape (receiver::CheckShape), and what this race adds to it.

constexpr std::size_t kBib = race::ResultColumnAt("BIB");
constexpr std::size_t kCategory = race::ResultColumnAt("CAT");
constexpr std::size_t kTime = race::ResultColumnAt("TIME");

bool Placeholder(const json& row) {
    return row.size() == race::kBlankRowLength &&
           std::all_of(row.begin(), row.end(), [](const json& v) { return v == "&nbsp"; });
}

// A row of a competitor with data: a string in every column.
bool DataRow(const json& row) {
    return row.is_array() && row.size() == race::kResultRowLength &&
           std::all_of(row.begin(), row.end(), [](const json& v) { return v.is_string(); });
}

// The row of a finisher not (yet) in the database: a blank row with the start number.
bool TemplateRow(const json& row) {
    if (row.size() != race::kBlankRowLength) {
        return false;
    }
    for (std::size_t i = 0; i < row.size(); ++i) {
        if (i != kBib && row[i] != "&nbsp") {
            return false;
        }
    }
    return true;
}

// A problem with the document's shape, or empty.
std::string ShapeProblem(const Post& post, const json& doc, const std::string& codex) {
    const auto endpoint = receiver::EndpointFromName(post.endpoint);
    if (!endpoint) {
        return "unknown endpoint";
    }
    if (auto problem = receiver::CheckShape(*endpoint, receiver::Json::parse(post.body))) {
        return *problem;
    }
    if (post.endpoint == "online") {
        return doc["Codex"] == codex ? "" : "online object";
    }
    const json envelope = json{{"pass", "heslo"}, {"Codex", codex}};
    const std::string opening = "[{ \"pass\" : \"heslo\", \"Codex\" : \"" + codex + "\" }";
    if (doc[0] != envelope || post.body.rfind(opening, 0) != 0) {
        return "envelope";
    }
    if (post.endpoint == "sync") {
        return doc[1][0] == "SYNC" ? "" : "sync document";
    }
    if (post.endpoint == "startlist") {
        for (std::size_t i = 1; i < doc.size(); ++i) {
            if (!doc[i].contains("1") && !doc[i].contains("2")) {
                return "start-list table";
            }
        }
        return "";
    }
    if (post.endpoint == "finish") {
        if (doc[1].size() != 10) {
            return "finish list of 10 rows";
        }
        bool placeholders = false;
        for (const json& row : doc[1]) {
            if (Placeholder(row)) {
                placeholders = true;
            } else if (placeholders || !(DataRow(row) || TemplateRow(row))) {
                return "finish row";
            }
        }
        return "";
    }
    if (post.endpoint == "result") {
        std::string category;
        for (std::size_t i = 0; i < doc[1].size(); ++i) {
            const json& row = doc[1][i];
            if (Placeholder(row)) {
                continue;
            }
            if (!DataRow(row)) {
                return "result row";
            }
            const std::string cat = row[kCategory];
            if (cat != category && i % 10 != 0) {
                return "a category that does not begin a page";
            }
            category = cat;
        }
        return "";
    }
    return "";
}

// A time in hundredths as the result lists show it.
std::string RaceTime(std::int64_t hundredths) {
    const std::int64_t seconds = hundredths / 100;
    char text[32];
    if (seconds / 60 > 0) {
        std::snprintf(text, sizeof text, "%lld:%02lld.%02lld", static_cast<long long>(seconds / 60),
                      static_cast<long long>(seconds % 60), static_cast<long long>(hundredths % 100));
    } else {
        std::snprintf(text, sizeof text, "%lld.%02lld", static_cast<long long>(seconds),
                      static_cast<long long>(hundredths % 100));
    }
    return text;
}

std::string StatusText(const simulator::Record& r) {
    switch (r.status) {
    case 1:
        return "DNS";
    case 2:
        return "DNF";
    case 3:
        return "DSQ/" + r.detail.value_or("&nbsp");
    default:
        return {};
    }
}

const simulator::Record* Find(const std::vector<simulator::Record>& records, std::int64_t num) {
    const auto it =
        std::find_if(records.begin(), records.end(), [num](const auto& r) { return r.num == num; });
    return it == records.end() ? nullptr : &*it;
}

// The start numbers whose records of `heat` the simulator had written when it
// sent the last finish line of that heat (or, with `wholeHeat`, by the end of the heat).
std::set<std::int64_t> WrittenByLastFinishLine(const simulator::Race& race, int heat, bool wholeHeat) {
    std::set<std::int64_t> written;
    std::set<std::int64_t> atLastFinish;
    for (const simulator::Step& step : race.steps) {
        if (step.heat != heat) {
            continue;
        }
        for (const simulator::Change& c : step.changes) {
            if (c.kind == simulator::Change::Kind::Time || c.kind == simulator::Change::Kind::Status) {
                written.insert(c.num);
            }
        }
        if (step.chunk.find("F;") != std::string::npos) {
            atLastFinish = written;
        }
    }
    return wholeHeat ? written : atLastFinish;
}

// Every row of a table of a timing database, as text, in a fixed order.
std::vector<std::string> Dump(const std::filesystem::path& file, const std::string& table) {
    SQLite::Database db(testsupport::PathUtf8(file));
    SQLite::Statement query(db, "SELECT * FROM " + table + " ORDER BY 1, 2");
    std::vector<std::string> rows;
    while (query.executeStep()) {
        std::string row;
        for (int i = 0; i < query.getColumnCount(); ++i) {
            row += (query.getColumn(i).isNull() ? std::string("NULL") : query.getColumn(i).getString()) + "|";
        }
        rows.push_back(row);
    }
    return rows;
}

// The station side of a feed, for playing the simulator without a station:
// keeps every byte and connects again whenever the timing PC drops the link.
class FeedRecorder : public QObject {
public:
    QByteArray bytes;
    int connections = 0;

    explicit FeedRecorder(quint16 port) : port_(port) {
        connect(&socket_, &QTcpSocket::readyRead, this, [this] { bytes += socket_.readAll(); });
        connect(&socket_, &QTcpSocket::connected, this, [this] { ++connections; });
        connect(&socket_, &QTcpSocket::disconnected, this, [this] {
            bytes += socket_.readAll();
            QMetaObject::invokeMethod(
                this, [this] { Connect(); }, Qt::QueuedConnection);
        });
        Connect();
    }
    ~FeedRecorder() override { socket_.disconnect(this); }
    FeedRecorder(const FeedRecorder&) = delete;
    FeedRecorder& operator=(const FeedRecorder&) = delete;

private:
    void Connect() { socket_.connectToHost(QHostAddress(u"127.0.0.1"_s), port_); }

    QTcpSocket socket_;
    quint16 port_;
};

class NoDialogs final : public DialogSeam {
public:
    QString ChooseFolder(QWidget*, const QString&, const QString&) override { return {}; }
    bool Confirm(QWidget*, const QString&, const QString&) override { return false; }
    void Inform(QWidget*, const QString&, const QString&) override {}
};

} // namespace

class EndToEndTest : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> config_;

private Q_SLOTS:
    void initTestCase() {
        // The protection key of the stored password lives in the user's
        // configuration folder: the test and the programs it starts share a
        // fresh one.
        config_ = std::make_unique<QTemporaryDir>();
        QVERIFY(config_->isValid());
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(config_->path()));
        publish::GlobalInit();
        QVERIFY(std::filesystem::exists(testsupport::BinaryDir() / "bin" / "orvana_ruru"));
    }

    void firstChunkPublishesOnlineFirst_data() {
        QTest::addColumn<QByteArray>("chunk");
        QTest::addColumn<QStringList>("published");
        QTest::newRow("sync line") << QByteArray("SYNC;5\n")
                                   << QStringList{u"online"_s, u"sync"_s, u"startlist"_s};
        QTest::newRow("two sync lines") << QByteArray("SYNC;1\nSYNC;2\n")
                                        << QStringList{u"online"_s, u"sync"_s, u"startlist"_s, u"sync"_s};
        QTest::newRow("run and finish lines, condensed")
            << QByteArray("R;8;100\nR;7;900\nF;8;46000\nF;7;45230;8;46000\n")
            << QStringList{u"online"_s, u"course"_s, u"finish"_s, u"result"_s};
        QTest::newRow("sync, run and finish lines")
            << QByteArray("F;8;46000\nSYNC;1\nR;7;900\n")
            << QStringList{u"online"_s, u"sync"_s, u"startlist"_s, u"course"_s, u"finish"_s, u"result"_s};
        QTest::newRow("no line of any kind") << QByteArray("HELLO;1\r\n") << QStringList{u"online"_s};
    }
    void firstChunkPublishesOnlineFirst() {
        QFETCH(QByteArray, chunk);
        QFETCH(QStringList, published);
        Rig rig;
        QVERIFY(rig.Start(SmallRace()));
        const auto posts = rig.Exchange(chunk, true, published);
        QVERIFY(posts);
        // Two sync documents made in a row may go as one, the newer.
        QVERIFY2(DeliveredOf(Endpoints(*posts) << u"sync"_s, QStringList(published) << u"sync"_s),
                 qPrintable(Endpoints(*posts).join(u',')));
        QCOMPARE(rig.pc.connections.size(), 1);
        QVERIFY2(rig.station.Problems().isEmpty(), qPrintable(rig.station.Problems().join(u'\n')));
    }

    void documentsOnTheWire() {
        Rig rig;
        QVERIFY(rig.Start(SmallRace()));
        const QStringList endpoints{u"online"_s, u"sync"_s,   u"startlist"_s,
                                    u"course"_s, u"finish"_s, u"result"_s};
        const auto posts = rig.Exchange("SYNC;1\nR;7;900\nF;7;45230;8;46000\n", true, endpoints);
        QVERIFY(posts);
        QCOMPARE(Endpoints(*posts), endpoints);
        for (const Post& p : *posts) {
            QCOMPARE(p.contentType, std::string("application/json"));
        }
        const std::string envelope = "[{ \"pass\" : \"heslo\", \"Codex\" : \"123\" }, ";
        const std::string nbsp = "\"&nbsp\"";
        const std::string placeholder = "[" + nbsp + ", " + nbsp + ", " + nbsp + ", " + nbsp + ", " + nbsp +
                                        ", " + nbsp + ", " + nbsp + ", " + nbsp + ", " + nbsp + ", " + nbsp +
                                        "]";
        const auto placeholders = [&](int n) {
            std::string text;
            for (int i = 0; i < n; ++i) {
                text += ", " + placeholder;
            }
            return text;
        };
        const std::string emptyCourseRow = "[" + nbsp + ", " + nbsp + ", " + nbsp + ", " + nbsp + ", " +
                                           nbsp + ", " + nbsp + ", " + nbsp + ", " + nbsp + ", " + nbsp +
                                           ", " + nbsp + ", " + nbsp + ", " + nbsp + ", " + nbsp + "]";

        QCOMPARE((*posts)[0].body,
                 std::string("{ \"id\" : 7, \"pass\" : \"heslo\", \"heat\" : 1, \"title\" : "
                             "\"Pohár<br>Slalom\", \"Codex\" : \"123\", \"title1\" : \"Pohár\", "
                             "\"title2\" : \"Slalom\" }"));
        QCOMPARE((*posts)[1].body, SyncWire("123", "1"));
        QCOMPARE((*posts)[2].body,
                 envelope +
                     "{ \"1\" : [[\"1\", \"7\", \"Novák Jan\", \"U12 M\", \"&nbsp\", \"CZE\", \"SK Jičín\"], "
                     "[\"2\", \"8\", \"Dvořák Petr\", \"U12 M\", \"&nbsp\", \"SVK\", \"&nbsp\"], "
                     "[\"3\", \"9\", \"Malá Eva\", \"U12 Ž\", \"&nbsp\", \"CZE\", \"TJ Trutnov\"]] }]");
        // Club and nation stay "&nbsp" in the course while the NAT and CLUB switches are off.
        QCOMPARE(
            (*posts)[3].body,
            envelope +
                "[[\"&nbsp\", \"7\", \"Novák Jan\", \"U12 M\", \"&nbsp\", \"&nbsp\", \"900\", \"&nbsp\", "
                "\"&nbsp\", \"&nbsp\", \"&nbsp\", \"&nbsp\", \"&nbsp\"], " +
                emptyCourseRow + ", " + emptyCourseRow + ", " + emptyCourseRow + "]]");
        const std::string novak = "[\"1\", \"7\", \"Novák Jan\", \"U12 M\", \"&nbsp\", \"45.23\", \"&nbsp\", "
                                  "\"45.23\", \"&nbsp\", \"CZE\", "
                                  "\"SK Jičín\"]";
        const std::string dvorak = "[\"2\", \"8\", \"Dvořák Petr\", \"U12 M\", \"&nbsp\", \"46.00\", "
                                   "\"&nbsp\", \"46.00\", \"+0.77\", "
                                   "\"SVK\", \"&nbsp\"]";
        const std::string mala = "[\"&nbsp\", \"9\", \"Malá Eva\", \"U12 Ž\", \"&nbsp\", \"DNF\", \"&nbsp\", "
                                 "\"DNF\", \"&nbsp\", \"CZE\", \"TJ Trutnov\"]";
        QCOMPARE((*posts)[4].body, envelope + "[" + novak + ", " + dvorak + placeholders(8) + "]]");
        // Each category begins a page of ten; the list ends on a full page.
        QCOMPARE((*posts)[5].body, envelope + "[" + novak + ", " + dvorak + placeholders(8) + ", " + mala +
                                       placeholders(9) + "]]");
    }

    void heatChangeThroughAReconnection() {
        Rig rig;
        QVERIFY(rig.Start(SmallRace()));
        QVERIFY(rig.Exchange("SYNC;1\n"));

        // The timing software switches to the second heat and ends the link.
        rig.files->SetTime(2, 7, 46000);
        rig.files->SetStartList({"TSTARTLIST_HEAT2", {{1, 8}, {2, 7}}});
        rig.files->SetUpdateValue("TSTARTLIST_HEAT2", 1);
        rig.files->SetParameter(TimingFiles::File::Online, "HEAT", 2);
        rig.pc.Drop();
        QTRY_COMPARE_WITH_TIMEOUT(rig.pc.connections.size(), 2, kDocumentBoundMs);

        // The run line carries the running time with the first heat's 45.230 in it.
        const QStringList endpoints{u"online"_s, u"sync"_s, u"startlist"_s, u"course"_s};
        const auto posts = rig.Exchange("SYNC;2\nR;7;91230\n", true, endpoints);
        QVERIFY(posts);
        QCOMPARE(Endpoints(*posts), endpoints);
        QCOMPARE((*posts)[0].body,
                 std::string("{ \"id\" : 7, \"pass\" : \"heslo\", \"heat\" : 2, \"title\" : "
                             "\"Pohár<br>Slalom\", \"Codex\" : \"123\", \"title1\" : \"Pohár\", "
                             "\"title2\" : \"Slalom\" }"));
        // The reconnection published every start list again, the new one after the first.
        const json startlists = json::parse((*posts)[2].body);
        QCOMPARE(startlists.size(), std::size_t{3});
        QVERIFY(startlists[1].contains("1"));
        QVERIFY(startlists[2]["2"][0] == (json{"1", "8", "Dvořák Petr", "U12 M", "&nbsp", "SVK", "&nbsp"}));
        const json course = json::parse((*posts)[3].body);
        QVERIFY(course[1][0][1] == json("7"));
        QVERIFY(course[1][0][6] == json("46000"));
        // One drop, one reconnection.
        QCOMPARE(rig.pc.connections.size(), 2);
        QVERIFY(rig.pc.closedByStationAt.isEmpty());
    }

    void timingPcGoneAndBack() {
        Rig rig;
        QVERIFY(rig.Start(SmallRace()));
        QVERIFY(rig.Exchange("SYNC;1\n"));
        // The timing PC goes away: the link drops and connecting is refused.
        const quint16 port = rig.pc.Port();
        rig.pc.server.close();
        rig.pc.Drop();
        // Long enough for the station to be refused a number of times.
        QTest::qWait(500);
        QVERIFY(rig.pc.Listen(port));
        QTRY_COMPARE_WITH_TIMEOUT(rig.pc.connections.size(), 2, kDocumentBoundMs);
        const QStringList endpoints{u"online"_s, u"sync"_s, u"startlist"_s};
        const auto posts = rig.Exchange("SYNC;2\n", true, endpoints);
        QVERIFY(posts);
        QCOMPARE(Endpoints(*posts), endpoints);
        QCOMPARE(rig.pc.connections.size(), 2);
        QVERIFY(rig.station.Running());
    }

    void watchdogDropsASilentFeed() {
        const int watchdog = 600;
        const int reconnect = 50;
        const int pause = 800;
        Rig rig;
        QVERIFY(rig.Start(SmallRace(), {{"watchdogIntervalMs", watchdog}, {"reconnectPauseMs", pause}}));
        const qint64 sent = rig.pc.clock.elapsed();
        rig.pc.Send("SYNC;1\n");
        // Silent feed: the station ends the link, pauses and connects again.
        QTRY_COMPARE_WITH_TIMEOUT(rig.pc.closedByStationAt.size(), 1, kDocumentBoundMs);
        QTRY_COMPARE_WITH_TIMEOUT(rig.pc.connections.size(), 2, kDocumentBoundMs);
        // Qt may fire coarse timers up to 5 % early, and this side sees the
        // end of the link a little later than the station made it.
        QVERIFY2(rig.pc.closedByStationAt[0] - sent >= (watchdog + reconnect) * 95 / 100,
                 qPrintable(QString::number(rig.pc.closedByStationAt[0] - sent)));
        QVERIFY2(rig.pc.connectedAt[1] - rig.pc.closedByStationAt[0] >= pause * 95 / 100 - 100,
                 qPrintable(QString::number(rig.pc.connectedAt[1] - rig.pc.closedByStationAt[0])));
        // A connection that has delivered nothing is not watched: the fresh link stays.
        QTest::qWait(2 * (watchdog + reconnect + pause));
        QCOMPARE(rig.pc.connections.size(), 2);
        QCOMPARE(rig.pc.closedByStationAt.size(), 1);
        const QStringList endpoints{u"online"_s, u"sync"_s, u"startlist"_s};
        const auto posts = rig.Exchange("SYNC;2\n", true, endpoints);
        QVERIFY(posts);
        QCOMPARE(Endpoints(*posts), endpoints);
    }

    void watchdogAtTheRealTimerLengths() {
        // 9 s without data, 1 s to the reconnection, 5 s pause.
        Rig rig;
        QVERIFY(rig.Start(SmallRace(), {{"reconnectIntervalMs", 1000},
                                        {"watchdogIntervalMs", 9000},
                                        {"onlineRetryMs", 1000},
                                        {"reconnectPauseMs", 5000}}));
        const qint64 sent = rig.pc.clock.elapsed();
        rig.pc.Send("SYNC;1\n");
        QTRY_COMPARE_WITH_TIMEOUT(rig.pc.closedByStationAt.size(), 1, 25000);
        QTRY_COMPARE_WITH_TIMEOUT(rig.pc.connections.size(), 2, 15000);
        const qint64 silent = rig.pc.closedByStationAt[0] - sent;
        const qint64 paused = rig.pc.connectedAt[1] - rig.pc.closedByStationAt[0];
        QVERIFY2(silent >= 9500 && silent <= 14000, qPrintable(QString::number(silent)));
        QVERIFY2(paused >= 4750 && paused <= 8000, qPrintable(QString::number(paused)));
        QCOMPARE(Endpoints(Posts(rig.web)), (QStringList{u"online"_s, u"sync"_s, u"startlist"_s}));
    }

    void hostileFeedNeverStopsTheStation() {
        struct Case {
            const char* name;
            QByteArray chunk;
            QStringList published;
        };
        const QStringList courseAndFinish{u"course"_s, u"finish"_s, u"result"_s};
        const std::vector<Case> cases = {
            {"arbitrary bytes", QByteArray("\xff\xfe\x01R;\x80;\x81\nF;\xc3;\n", 14), courseAndFinish},
            // A zero byte ends a line; the lines after it are handled too.
            {"zero byte", QByteArray("SYNC;1\n\0SYNC;2\n", 15), {u"sync"_s, u"sync"_s}},
            {"megabyte without line feed", QByteArray(1 << 20, 'R'), {}},
            {"unbalanced quote", QByteArray("R;\"7;900\nF;7;x\n"), courseAndFinish},
            {"separators only", QByteArray(";;;\n\r\n;\n"), {}},
            {"hundreds of fields",
             QByteArray("F") + QByteArray(";1;x").repeated(400) + "\n",
             {u"finish"_s, u"result"_s}},
            {"unknown start numbers", QByteArray("R;999;100;abc;5\nF;999;x;-1;y\n"), courseAndFinish},
        };
        Rig rig;
        QVERIFY(rig.Start(SmallRace()));
        QVERIFY(rig.Exchange("SYNC;0\n"));
        for (const Case& c : cases) {
            // A quote left open would swallow the sentinel into its line if
            // both arrived together: the chunk is read before the sentinel goes.
            const auto posts = rig.Exchange(c.chunk, !c.published.isEmpty(), c.published);
            QVERIFY2(posts, c.name);
            QVERIFY2(DeliveredOf(Endpoints(*posts) << u"sync"_s, QStringList(c.published) << u"sync"_s),
                     qPrintable(Endpoints(*posts).join(u',')));
            for (const Post& p : *posts) {
                QVERIFY2(json::accept(p.body), c.name);
            }
        }
        QVERIFY(rig.station.Running());
        QCOMPARE(rig.pc.connections.size(), 1);
    }

    // The uplink is lost in the middle of a race of continuous lines and
    // comes back: the latest of every kind arrives within the retry pause in
    // force and two seconds, and no older document after a newer one.
    void uplinkOutageInTheMiddleOfTheRace() {
        Rig rig;
        testsupport::SlowLink link(rig.web.Port(), {});
        const int retryMaxMs = 1000;
        QVERIFY(
            rig.Start(SmallRace(), {{"retryFirstMs", 100}, {"retryMaxMs", retryMaxMs}}, link.BaseUrl(false)));
        int last = 0;
        const auto chunk = [&rig, &last] {
            ++last;
            rig.pc.Send(QByteArray::fromStdString("SYNC;" + std::to_string(last) + "\nR;7;" +
                                                  std::to_string(last * 10) + "\nF;7;45230\n"));
        };
        const auto received = [&rig](const std::string& endpoint) {
            std::vector<int> values;
            for (const Post& p : Of(Posts(rig.web), endpoint)) {
                const json doc = json::parse(p.body);
                values.push_back(std::stoi(endpoint == "sync" ? doc[1][1].get<std::string>()
                                                              : doc[1][0][6].get<std::string>()));
            }
            return values;
        };
        chunk();
        QTRY_VERIFY_WITH_TIMEOUT(!Of(Posts(rig.web), "result").empty(), kDocumentBoundMs);

        link.SetDown(true);
        QElapsedTimer outage;
        outage.start();
        while (outage.elapsed() < 3000) {
            chunk();
            QTest::qWait(100); // the pace of the race
        }
        link.SetDown(false);
        QElapsedTimer back;
        back.start();
        QTRY_VERIFY_WITH_TIMEOUT(!received("sync").empty() && received("sync").back() == last &&
                                     !received("course").empty() && received("course").back() == last * 10,
                                 kDocumentBoundMs);
        QVERIFY2(back.elapsed() <= retryMaxMs + 2000, qPrintable(QString::number(back.elapsed())));
        for (const char* endpoint : {"sync", "course"}) {
            const auto values = received(endpoint);
            QVERIFY2(std::is_sorted(values.begin(), values.end()) &&
                         std::adjacent_find(values.begin(), values.end()) == values.end(),
                     endpoint);
        }
        // The finish of the last chunk arrived too, after its course.
        QTRY_VERIFY_WITH_TIMEOUT(Endpoints(Posts(rig.web)).lastIndexOf(u"result"_s) >
                                     Endpoints(Posts(rig.web)).lastIndexOf(u"course"_s),
                                 kDocumentBoundMs);
        QVERIFY(rig.station.Running());
    }

    // Ended during an outage (at once, as by a power cut) and started again
    // after it: what waited arrives.
    void restartAfterAnOutageDeliversTheFinalState() {
        Rig rig;
        testsupport::SlowLink link(rig.web.Port(), {});
        QVERIFY(rig.Start(SmallRace(), {}, link.BaseUrl(false)));
        QVERIFY(rig.Exchange("SYNC;1\n"));
        link.SetDown(true);
        rig.pc.Send("SYNC;2\nR;7;900\nF;7;45230\n");
        const auto outbox = rig.station.Folder() / "outbox.json";
        QTRY_VERIFY_WITH_TIMEOUT(testsupport::ReadBytes(outbox).find("\"result\"") != std::string::npos,
                                 kDocumentBoundMs);
        QVERIFY(testsupport::ReadBytes(outbox).find("heslo") == std::string::npos);
        rig.station.Kill();
        link.SetDown(false);
        QVERIFY(rig.station.Start(rig.timingDir, link.BaseUrl(false), EngineOptionsJson(rig.pc.Port())));
        QTRY_VERIFY_WITH_TIMEOUT(Of(Posts(rig.web), "result").size() == 1, kDocumentBoundMs);
        QCOMPARE(Of(Posts(rig.web), "finish").size(), std::size_t{1});
        QCOMPARE(Of(Posts(rig.web), "sync").back().body, SyncWire("123", "2"));
    }

    // The service takes its time; the station is killed a moment after the
    // race's last finish, its documents still in flight or waiting. They
    // were in the outbox file, and the next start delivers them.
    void killedWhileTheServiceTakesItsTimeDeliversAfterTheRestart() {
        Rig rig;
        QVERIFY(rig.Start(SmallRace(), {{"outboxSaveMs", 300}}));
        QVERIFY(rig.Exchange("SYNC;1\n"));
        testsupport::ScriptedAnswer slow;
        slow.delay = std::chrono::milliseconds(2000);
        rig.web.SetDefaultAnswer(slow);
        rig.pc.Send("SYNC;2\nR;7;900\nF;7;45230\n");
        const auto outbox = rig.station.Folder() / "outbox.json";
        QTRY_VERIFY_WITH_TIMEOUT(testsupport::ReadBytes(outbox).find("\"result\"") != std::string::npos,
                                 kDocumentBoundMs);
        rig.station.Kill();
        const std::size_t resultsBefore = Of(Posts(rig.web), "result").size();
        rig.web.SetDefaultAnswer(testsupport::ScriptedAnswer{});
        QVERIFY(rig.station.Start(rig.timingDir, rig.web.BaseUrl(), EngineOptionsJson(rig.pc.Port())));
        QTRY_VERIFY_WITH_TIMEOUT(Of(Posts(rig.web), "result").size() > resultsBefore, kDocumentBoundMs);
        QTRY_VERIFY_WITH_TIMEOUT(!std::filesystem::exists(outbox), kDocumentBoundMs);
        QCOMPARE(Of(Posts(rig.web), "sync").back().body, SyncWire("123", "2"));
        QVERIFY(json::parse(Of(Posts(rig.web), "finish").back().body)[1][0][1] == json("7"));
    }

    // The disk fills while the service is away: the outbox file still holds
    // the older sync document when the newer one is delivered from memory,
    // and another document still waits. Read back after a kill and a restart,
    // that file would send the older sync after the newer: it must be gone.
    void fullDiskNeverBringsOlderDocumentsBackAfterARestart() {
#ifndef Q_OS_LINUX
        QSKIP("the full disk is a file-size limit lowered while the station runs (Linux)");
#else
        Rig rig;
        testsupport::SlowLink link(rig.web.Port(), {});
        rig.station.fileSizeLimit = 64 * 1024 * 1024; // lowered below, once the older file is written
        QVERIFY(rig.Start(SmallRace(), {{"outboxSaveMs", 100}, {"retryFirstMs", 100}, {"retryMaxMs", 400}},
                          link.BaseUrl(false)));
        QVERIFY(rig.Exchange("SYNC;1\n"));
        link.SetDown(true);
        rig.pc.Send("SYNC;2\n");
        const auto outbox = rig.station.Folder() / "outbox.json";
        const std::string olderSync = R"(\"SYNC\", \"2\")";
        QTRY_VERIFY_WITH_TIMEOUT(testsupport::ReadBytes(outbox).find(olderSync) != std::string::npos,
                                 kDocumentBoundMs);
        // The disk is full now: not even a small file can be written.
        rlimit full{16, 16};
        QCOMPARE(::prlimit(static_cast<pid_t>(rig.station.Pid()), RLIMIT_FSIZE, &full, nullptr), 0);
        testsupport::ScriptedAnswer refused;
        refused.status = 503;
        rig.web.SetAnswer("/123/finish", refused);
        rig.pc.Send("SYNC;3\nR;7;900\nF;7;45230\n");

        link.SetDown(false);
        QTRY_VERIFY_WITH_TIMEOUT(!Of(Posts(rig.web), "result").empty(), kDocumentBoundMs);
        QTRY_VERIFY_WITH_TIMEOUT(!std::filesystem::exists(outbox), kDocumentBoundMs);
        QCOMPARE(Of(Posts(rig.web), "sync").back().body, SyncWire("123", "3"));
        rig.station.Kill(); // the finish still waits, in memory only

        rig.web.SetAnswer("/123/finish", testsupport::ScriptedAnswer{});
        rig.station.fileSizeLimit = 0;
        QVERIFY(rig.station.Start(rig.timingDir, link.BaseUrl(false), EngineOptionsJson(rig.pc.Port())));
        QVERIFY(WaitQuiet(rig.web, 1500, kDocumentBoundMs));
        const auto syncs = Of(Posts(rig.web), "sync");
        const auto three = std::find_if(syncs.begin(), syncs.end(),
                                        [](const Post& p) { return p.body == SyncWire("123", "3"); });
        QVERIFY(three != syncs.end());
        QVERIFY(
            std::none_of(three, syncs.end(), [](const Post& p) { return p.body == SyncWire("123", "2"); }));
#endif
    }

    // A rehearsal and a race on one PC, one after the other in either order:
    // the first run's documents wait for its service, which is away; the
    // second run names the other service in its settings. Each service ends
    // with exactly its own run's documents: what waited for the first is set
    // aside, never sent to the second.
    void rehearsalAndRaceEachGetTheirOwnDocuments_data() {
        QTest::addColumn<bool>("rehearsalFirst");
        QTest::newRow("rehearsal, then the race") << true;
        QTest::newRow("the race, then a rehearsal") << false;
    }
    void rehearsalAndRaceEachGetTheirOwnDocuments() {
        QFETCH(bool, rehearsalFirst);
        Rig rig;
        RecordingServer other;
        testsupport::SlowLink firstLink(rehearsalFirst ? other.Port() : rig.web.Port(), {});
        testsupport::SlowLink secondLink(rehearsalFirst ? rig.web.Port() : other.Port(), {});
        RecordingServer& first = rehearsalFirst ? other : rig.web;
        RecordingServer& second = rehearsalFirst ? rig.web : other;
        firstLink.SetDown(true);
        QVERIFY(rig.Start(SmallRace(), {}, firstLink.BaseUrl(false)));
        rig.pc.Send("SYNC;first\nR;7;900\nF;7;45230\n");
        const auto outbox = rig.station.Folder() / "outbox.json";
        QTRY_VERIFY_WITH_TIMEOUT(testsupport::ReadBytes(outbox).find("\"result\"") != std::string::npos,
                                 kDocumentBoundMs);
        rig.station.Kill();

        firstLink.SetDown(false);
        QVERIFY(
            rig.station.Start(rig.timingDir, secondLink.BaseUrl(false), EngineOptionsJson(rig.pc.Port())));
        QTRY_VERIFY_WITH_TIMEOUT(rig.pc.connections.size() >= 2, kStartBoundMs);
        rig.pc.Send("SYNC;second\n");
        QTRY_VERIFY_WITH_TIMEOUT(!Of(Posts(second), "sync").empty(), kDocumentBoundMs);
        QVERIFY(WaitQuiet(second, 1000, kDocumentBoundMs));
        QCOMPARE(first.RequestCount(), std::size_t{0});
        QStringList secondGot;
        for (const Post& p : Posts(second)) {
            QVERIFY2(p.body.find("first") == std::string::npos, p.body.c_str());
            secondGot << QString::fromStdString(p.endpoint);
        }
        QCOMPARE(secondGot, (QStringList{u"online"_s, u"sync"_s, u"startlist"_s}));
        QCOMPARE(Of(Posts(second), "sync").back().body, SyncWire("123", "second"));
        QTRY_VERIFY_WITH_TIMEOUT(!std::filesystem::exists(outbox), kDocumentBoundMs);
        const QStringList aside = QDir(QString::fromStdString(rig.station.Folder().string()))
                                      .entryList({u"outbox.json.unsent-*"_s});
        QCOMPARE(aside.size(), 1);
        QVERIFY2(rig.station.Output().contains(u"were not sent to"_s), qPrintable(rig.station.Output()));
    }

    // Two installs of the station for one Windows user meet one outbox file.
    // The one that holds it writes it; the other says so, keeps its
    // documents in memory and delivers them; once the first is killed, its
    // lock blocks nothing: the second takes the file over, and what the first
    // left for its own service is set aside, not sent to the second's.
    void twoInstallsNeverWriteOneOutboxFileAtOnce() {
        QTemporaryDir shared;
        const std::string outbox = text::Utf8(testsupport::PathOf(shared) / "outbox.json");
        Rig a;
        testsupport::SlowLink aLink(a.web.Port(), {});
        aLink.SetDown(true);
        QVERIFY(a.Start(SmallRace(), {{"outboxFile", outbox}}, aLink.BaseUrl(false)));
        a.pc.Send("SYNC;a\n");
        QTRY_VERIFY_WITH_TIMEOUT(testsupport::ReadBytes(outbox).find("SYNC\\\", \\\"a") != std::string::npos,
                                 kDocumentBoundMs);

        Rig b;
        QVERIFY(b.Start(SmallRace(), {{"outboxFile", outbox}, {"outboxLockRetryMs", 200}}));
        b.web.SetAnswer("/123/sync", [] {
            testsupport::ScriptedAnswer slow;
            slow.status = 503;
            return slow;
        }());
        b.pc.Send("SYNC;b\n");
        QTRY_VERIFY_WITH_TIMEOUT(b.station.Output().contains(u"is used by another station"_s),
                                 kDocumentBoundMs);
        QTest::qWait(500);
        QVERIFY(testsupport::ReadBytes(outbox).find("SYNC\\\", \\\"b") == std::string::npos);
        QVERIFY(testsupport::ReadBytes(outbox).find("SYNC\\\", \\\"a") != std::string::npos);

        a.station.Kill();
        aLink.SetDown(false);
        QTRY_VERIFY_WITH_TIMEOUT(testsupport::ReadBytes(outbox).find("SYNC\\\", \\\"b") != std::string::npos,
                                 kDocumentBoundMs);
        b.web.SetAnswer("/123/sync", testsupport::ScriptedAnswer{});
        QTRY_VERIFY_WITH_TIMEOUT(Of(Posts(b.web), "sync").size() >= 2 &&
                                     Of(Posts(b.web), "sync").back().body == SyncWire("123", "b"),
                                 kDocumentBoundMs);
        QTRY_VERIFY_WITH_TIMEOUT(!std::filesystem::exists(outbox), kDocumentBoundMs);
        for (const Post& p : Posts(b.web)) {
            QVERIFY2(p.body != SyncWire("123", "a"),
                     "the first install's document went to the second's service");
        }
        QCOMPARE(a.web.RequestCount(), std::size_t{0});
    }

    // A slow service (300 ms a post) and a finish every 200 ms: neither kind
    // of the finish's documents starves. Result lists keep coming while the
    // finishes do, not only after the last one.
    void slowServiceStarvesNoKindOfDocument() {
        Rig rig;
        testsupport::ScriptedAnswer slow;
        slow.delay = std::chrono::milliseconds(300);
        QVERIFY(rig.Start(SmallRace()));
        QVERIFY(rig.Exchange("SYNC;0\n"));
        rig.web.SetDefaultAnswer(slow);
        rig.web.ClearRequests();
        QElapsedTimer race;
        race.start();
        std::vector<qint64> resultsAt;
        std::size_t seen = 0;
        int line = 0;
        while (race.elapsed() < 6000) {
            ++line;
            rig.pc.Send(QByteArray::fromStdString("F;" + std::to_string(7 + line % 3) + ";" +
                                                  std::to_string(45000 + line) + "\n"));
            QTest::qWait(200);
            const auto results = Of(Posts(rig.web), "result");
            for (; seen < results.size(); ++seen) {
                resultsAt.push_back(race.elapsed());
            }
        }
        QVERIFY2(resultsAt.size() >= 3, qPrintable(QString::number(resultsAt.size())));
        qint64 longest = resultsAt.front();
        for (std::size_t i = 1; i < resultsAt.size(); ++i) {
            longest = std::max(longest, resultsAt[i] - resultsAt[i - 1]);
        }
        QVERIFY2(longest <= 3000, qPrintable(QString::number(longest)));
        QVERIFY(Of(Posts(rig.web), "finish").size() >= 3);
    }

    void feedFasterThanTheWebAnswers() {
        Rig rig;
        testsupport::ScriptedAnswer slow;
        slow.delay = std::chrono::milliseconds(150);
        rig.web.SetDefaultAnswer(slow);
        QVERIFY(rig.Start(SmallRace()));
        QVERIFY(rig.Exchange("SYNC;0\n"));
        rig.web.ClearRequests();
        const int chunks = 100;
        for (int i = 1; i <= chunks; ++i) {
            rig.pc.Send(QByteArray::fromStdString("R;" + std::to_string(i) + ";" + std::to_string(i * 100) +
                                                  "\nF;" + std::to_string(i) + ";x\n"));
        }
        QVERIFY(rig.Sentinel());
        // The last lines are never lost: the course of the last run line and
        // the lists of the last finish line arrive, at the latest after the sentinel.
        const auto lastLinesPublished = [&] {
            const auto posts = Posts(rig.web);
            for (std::size_t i = 0; i < posts.size(); ++i) {
                if (posts[i].endpoint == "course" && json::parse(posts[i].body)[1][0][1] == "100") {
                    return std::any_of(posts.begin() + static_cast<std::ptrdiff_t>(i), posts.end(),
                                       [](const Post& p) { return p.endpoint == "result"; });
                }
            }
            return false;
        };
        QVERIFY(QTest::qWaitFor(lastLinesPublished, kDocumentBoundMs));
        const auto posts = Posts(rig.web);
        const auto courses = Of(posts, "course");
        // Lines that waited while the web service answered were condensed.
        QVERIFY2(courses.size() < std::size_t{chunks}, qPrintable(QString::number(courses.size())));
        QVERIFY(json::parse(courses.back().body)[1][0][6] == json("10000"));
        QVERIFY(
            json::parse(Of(posts, "finish").back().body)[1][0] ==
            (json{"&nbsp", "100", "&nbsp", "&nbsp", "&nbsp", "&nbsp", "&nbsp", "&nbsp", "&nbsp", "&nbsp"}));
        QCOMPARE(rig.pc.connections.size(), 1);
    }

    void closingTheWindowWhileConnected() {
        // The operator's way to end the station: closing its window (a
        // termination signal closes it the same way, see test_program). The
        // window is built here exactly as the program builds it, the engine
        // on a thread of its own, so that the test can close it.
        QTemporaryDir dir;
        const std::filesystem::path folder = testsupport::PathOf(dir);
        TimingFiles::Write(folder / "chronyx", SmallRace());
        TimingPc pc;
        QVERIFY(pc.Listen());
        RecordingServer web;
        testsupport::StationSettings settingsFile;
        settingsFile.timingDir = folder / "chronyx";
        settingsFile.webBaseUrl = web.BaseUrl();
        QVERIFY(testsupport::WriteStationSettings(folder / "orvana_ruru.ini", settingsFile));
        station::EngineOptions options;
        options.reconnectIntervalMs = 50;
        options.reconnectPauseMs = 300;
        options.closeTickMs = 20;
        options.closeWaitMs = 2000;
        options.feedPort = pc.Port();
        options.settingsFile = folder / "orvana_ruru.ini";
        options.outboxFile = folder / "outbox.json";

        QThread engineThread;
        auto* engine = new station::Engine(options);
        engine->moveToThread(&engineThread);
        connect(&engineThread, &QThread::finished, engine, &QObject::deleteLater);
        engineThread.start();
        {
            NoDialogs dialogs;
            TFormHelp help;
            TFormMain window(dialogs, help);
            window.AttachEngine(*engine);
            window.show();
            QTRY_COMPARE_WITH_TIMEOUT(pc.connections.size(), 1, kDocumentBoundMs);
            pc.Send("SYNC;1\n");
            QTRY_COMPARE_WITH_TIMEOUT(Posts(web).size(), std::size_t{3}, kDocumentBoundMs);

            QElapsedTimer closing;
            closing.start();
            QVERIFY(!window.close()); // the engine ends the link first
            QTRY_VERIFY_WITH_TIMEOUT(window.isHidden(), 5000);
            QTRY_COMPARE_WITH_TIMEOUT(pc.closedByStationAt.size(), 1, 5000);
            // Closed because the link went down, not because the wait ran out.
            QVERIFY2(closing.elapsed() < options.closeWaitMs, qPrintable(QString::number(closing.elapsed())));
            // No reconnection after the close.
            QTest::qWait(20 * options.reconnectIntervalMs);
            QCOMPARE(pc.connections.size(), 1);
        }
        engineThread.quit();
        QVERIFY(engineThread.wait(10000));
    }

    void simulatorReplaysARaceExactly() {
        simulator::RaceSettings settings;
        settings.competitors = 15;
        settings.seed = 11;
        const auto play = [&](std::uint32_t seed, const std::filesystem::path& dir) {
            settings.seed = seed;
            simulator::Player::Options options;
            options.port = 0;
            options.tickMs = 0;
            simulator::Player player(simulator::MakeRace(settings), dir, options);
            if (!player.Start()) {
                return QByteArray();
            }
            FeedRecorder recorder(player.Port());
            // A loop of its own: the test's waits would slow the ticks down.
            std::optional<bool> finished;
            QEventLoop loop;
            connect(&player, &simulator::Player::finished, &loop, [&](bool ok) {
                finished = ok;
                loop.quit();
            });
            QTimer::singleShot(60000, &loop, &QEventLoop::quit);
            loop.exec();
            if (!finished || !*finished ||
                !QTest::qWaitFor(
                    [&] { return recorder.bytes.size() == static_cast<qsizetype>(player.BytesSent()); },
                    10000) ||
                recorder.connections != 2) {
                return QByteArray();
            }
            return recorder.bytes;
        };
        QTemporaryDir dir;
        const std::filesystem::path folder = testsupport::PathOf(dir);
        const QByteArray first = play(11, folder / "a");
        const QByteArray second = play(11, folder / "b");
        const QByteArray other = play(12, folder / "c");
        QVERIFY(!first.isEmpty());
        QCOMPARE(second, first);
        QVERIFY(!other.isEmpty());
        QVERIFY(other != first);

        // The bytes are the script's chunks, lines of the three kinds, never
        // more competitors than the station reads.
        settings.seed = 11;
        const simulator::Race race = simulator::MakeRace(settings);
        std::string script;
        for (const auto& step : race.steps) {
            script += step.chunk;
        }
        QCOMPARE(first.toStdString(), script);
        for (const QByteArray& line : first.split('\n')) {
            if (line.isEmpty()) {
                continue;
            }
            const auto fields = line.split(';');
            QVERIFY2(line.startsWith("SYNC;") || line.startsWith("R;") || line.startsWith("F;"),
                     line.constData());
            if (line.startsWith("R;") && line != "R;") {
                QVERIFY(fields.size() % 2 == 1 && fields.size() <= 9);
            }
            if (line.startsWith("F;")) {
                QVERIFY(fields.size() % 2 == 1 && fields.size() <= 21);
            }
        }

        // The same databases both times, holding exactly the generated race.
        const TimingFiles a(folder / "a", 1);
        const TimingFiles b(folder / "b", 1);
        using File = TimingFiles::File;
        for (const char* table : {"TTIMEINFOS_HEAT1", "TTIMEINFOS_HEAT2", "TSTARTLIST_HEAT1",
                                  "TSTARTLIST_HEAT2", "TUPDATEVALUES"}) {
            QCOMPARE(Dump(b.Path(File::Companion), table), Dump(a.Path(File::Companion), table));
        }
        QCOMPARE(Dump(b.Path(File::Online), "TPARAMETERS"), Dump(a.Path(File::Online), "TPARAMETERS"));
        for (int heat : {1, 2}) {
            std::vector<std::string> planned;
            for (const auto& r : heat == 1 ? race.heat1 : race.heat2) {
                planned.push_back(std::to_string(r.num) + "|" + std::to_string(r.time) + "|" +
                                  std::to_string(r.status) + "|" + r.detail.value_or("NULL") + "|");
            }
            QCOMPARE(Dump(a.Path(File::Companion), "TTIMEINFOS_HEAT" + std::to_string(heat)), planned);
        }
        QCOMPARE(Dump(a.Path(File::Online), "TPARAMETERS"),
                 (std::vector<std::string>{"EVENT|1|", "HEAT|2|"}));
    }

    void wholeRaceFromTheSimulator() {
        simulator::RaceSettings settings;
        settings.competitors = 12;
        settings.seed = 5;
        const simulator::Race race = simulator::MakeRace(settings);
        const std::string codex = "1005"; // CZE1005.1 cleaned

        QTemporaryDir dir;
        const std::filesystem::path timingDir = testsupport::PathOf(dir) / "chronyx";
        QProcess sim;
        sim.setProcessChannelMode(QProcess::SeparateChannels);
        sim.start(testsupport::ToQString(testsupport::BinaryDir() / "bin" / "timing_pc_sim"),
                  {u"--dir"_s, testsupport::ToQString(timingDir), u"--port"_s, u"0"_s, u"--competitors"_s,
                   u"12"_s, u"--seed"_s, u"5"_s, u"--tick-ms"_s, u"5"_s});
        QVERIFY(sim.waitForStarted(10000));
        QVERIFY(QTest::qWaitFor([&] { return sim.canReadLine(); }, kStartBoundMs));
        const QString listening = QString::fromUtf8(sim.readLine());
        const auto port = QRegularExpression(u"^listening on 127\\.0\\.0\\.1:(\\d+),"_s).match(listening);
        QVERIFY2(port.hasMatch(), qPrintable(listening));

        RecordingServer web;
        StationProcess station;
        json options = EngineOptionsJson(static_cast<quint16>(port.captured(1).toUInt()));
        QVERIFY(station.Start(timingDir, web.BaseUrl(), options));

        QVERIFY(QTest::qWaitFor([&] { return sim.state() == QProcess::NotRunning; }, 120000));
        QCOMPARE(sim.exitStatus(), QProcess::NormalExit);
        QCOMPARE(sim.exitCode(), 0);
        // One line per step on the simulator's output.
        const QStringList lines =
            QString::fromUtf8(sim.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
        QCOMPARE(lines.filter(QRegularExpression(u"^heat \\d \\d+:\\d\\d"_s)).size(),
                 static_cast<qsizetype>(race.steps.size()));
        QVERIFY(lines.last().startsWith(u"race played"_s));

        // The heat's closing sync line is the last thing the simulator sent.
        const std::string lastSync = SyncWire(codex, std::to_string(race.LastSync()));
        // It may share a chunk with the lines before it, whose documents follow
        // its own: the station is done once nothing more arrives for a while.
        QVERIFY(QTest::qWaitFor(
            [&] {
                const auto posts = Posts(web);
                return std::any_of(posts.begin(), posts.end(),
                                   [&](const Post& p) { return p.body == lastSync; });
            },
            60000));
        QVERIFY(WaitQuiet(web, 1500, kDocumentBoundMs));
        const std::vector<Post> posts = Posts(web);

        // Every document has its form.
        std::map<std::string, int> kinds;
        std::vector<json> docs;
        for (const Post& p : posts) {
            const json doc = json::parse(p.body, nullptr, false);
            QVERIFY2(!doc.is_discarded(), p.body.c_str());
            const std::string problem = ShapeProblem(p, doc, codex);
            QVERIFY2(problem.empty(), (p.endpoint + ": " + problem + ": " + p.body).c_str());
            QCOMPARE(p.contentType, std::string("application/json"));
            ++kinds[p.endpoint];
            docs.push_back(doc);
        }
        for (const char* kind : {"online", "sync", "startlist", "course", "finish", "result"}) {
            QVERIFY2(kinds[kind] > 0, kind);
        }
        // One online state per heat: the heat change is the only reconnection.
        const auto onlines = Of(posts, "online");
        QCOMPARE(onlines.size(), std::size_t{2});
        QVERIFY(json::parse(onlines[0].body)["heat"] == json(1));
        QVERIFY(json::parse(onlines[1].body)["heat"] == json(2));
        std::size_t heatChange = 0;
        while (posts[heatChange].body != onlines[1].body) {
            ++heatChange;
        }
        // The first start list before the heat change names heat 1 only, the one after both heats.
        const auto firstList = std::find_if(docs.begin(), docs.end(), [](const json& d) {
            return d.is_array() && d.size() > 1 && d[1].is_object() && d[1].contains("1");
        });
        QVERIFY(firstList != docs.end());
        QCOMPARE(firstList->size(), std::size_t{2});
        bool bothAfterChange = false;
        for (std::size_t i = heatChange; i < posts.size(); ++i) {
            if (posts[i].endpoint == "startlist") {
                bothAfterChange = docs[i].size() == 3 && docs[i][1].contains("1") && docs[i][2].contains("2");
                break;
            }
        }
        QVERIFY(bothAfterChange);

        // The last result list of each heat holds the competitors the
        // simulator had timed, with the times it wrote.
        for (int heat : {1, 2}) {
            const std::size_t from = heat == 1 ? 0 : heatChange;
            const std::size_t to = heat == 1 ? heatChange : posts.size();
            std::optional<std::size_t> last;
            for (std::size_t i = from; i < to; ++i) {
                if (posts[i].endpoint == "result") {
                    last = i;
                }
            }
            QVERIFY(last);
            // At least those timed when the last finish line was sent, at
            // most those timed in the whole heat (the station may read later).
            std::set<std::int64_t> atLeast = WrittenByLastFinishLine(race, heat, false);
            std::set<std::int64_t> atMost = WrittenByLastFinishLine(race, heat, true);
            if (heat == 2) {
                // The second heat lists only those with a first-heat record.
                const auto noFirstHeat = [&](std::int64_t num) { return Find(race.heat1, num) == nullptr; };
                std::erase_if(atLeast, noFirstHeat);
                std::erase_if(atMost, noFirstHeat);
            }
            std::set<std::int64_t> listed;
            for (const json& row : docs[*last][1]) {
                if (!DataRow(row)) {
                    continue;
                }
                const std::int64_t num = std::stoll(row[kBib].get<std::string>());
                listed.insert(num);
                const simulator::Record* first = Find(race.heat1, num);
                const simulator::Record* second = heat == 2 ? Find(race.heat2, num) : nullptr;
                QVERIFY(first != nullptr && (heat == 1 || second != nullptr));
                std::string time = first->status != 0 ? StatusText(*first) : RaceTime(first->time / 10);
                if (heat == 2 && first->status == 0) {
                    time = second->status != 0 ? StatusText(*second)
                                               : RaceTime(first->time / 10 + second->time / 10);
                }
                QCOMPARE(row[kTime].get<std::string>(), time);
            }
            QVERIFY(std::includes(listed.begin(), listed.end(), atLeast.begin(), atLeast.end()));
            QVERIFY(std::includes(atMost.begin(), atMost.end(), listed.begin(), listed.end()));
        }
        QVERIFY(station.Running());
        QVERIFY2(station.Problems().isEmpty(), qPrintable(station.Problems().join(u'\n')));
    }
};

ORVANA_TEST_CLASS(EndToEndTest)
#include "tst_endtoend.moc"
