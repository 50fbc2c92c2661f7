// A finish on a race-day uplink: from the finish line on the feed until the
// web service has the whole finish and result documents, over HTTPS, against
// a bare client that posts the same two bodies on a kept-alive connection.
//
// The link is emulated between two network namespaces of this process
// (tests/support/emulated_link.h): the station, its timing PC and the bare
// client on one side, the recording HTTPS service on the other, so that the
// kernel's TCP pays every round trip, the slow start of a connection that was
// idle, and the retransmissions of what the link lost. Where the namespaces
// cannot be made (not root, no /dev/net/tun) or with --proxy, the service
// sits behind the loopback proxy of tests/support/slow_link.h instead, which
// delays and paces the bytes but spares TCP its round trips; only the base
// profile runs then.
//
// The real engine runs on a thread of its own, as in the program, for a
// generated event, with a timing PC played here. Each profile has a station
// started for it and a bare client of its own, whose connections know of
// no earlier profile; the station's start-up documents (online state, sync,
// start lists) cross the link without jitter or loss and are all accepted
// before the first finish line. The service keeps a connection for 60 s and
// 100 requests, as web servers commonly do. Every time ends when the
// service had the whole result document (the server's arrival stamp; the
// finish goes first): for the station from the moment the finish line is
// written to the feed, for the bare client and for fresh connections from the
// moment their first post starts. Printed for each field and profile: the
// floor, the median and the p95 of the others, and the share of the packets
// the link lost each way:
//   floor    what the link cannot do faster for one connection that carries
//            one exchange at a time: the finish's round trip, the result's
//            way up, and both requests' bytes at the up rate (TLS records and
//            TCP/IP headers counted);
//   station  the finish line written until the service had both documents;
//   bare     the same two bodies posted by a bare client (the request layer's
//            kept-alive connection) over the same link;
//   fresh    the same two posts on a fresh connection each, as the station
//            made them before it kept its connection (TCP and TLS each time).
// The profiles: 80 ms / 4 Mbit/s (the round trip and the up rate; 20 Mbit/s
// down); the same with jitter, each way's delay drawn per packet within
// 40 ms ± 10 ms, so that a round trip lies within 80 ms ± 20 ms (the packets
// keep their order); and with 1 % and with 3 % of the packets lost, each way.
//
//   bench_slow_uplink [--competitors 1000,5000] [--repetitions 40]
//                     [--round-trip 80] [--up 4000] [--down 20000]
//                     [--profiles base,jitter,loss1,loss3] [--seed 1]
//                     [--tcp cubic|system|<name>] [--proxy] [--raw]
// --tcp: TCP's congestion control across the emulated link (CUBIC, the race
// PC's, unless told; "system": the kernel's default); --seed: where the
// link's draws (loss, jitter) start, each profile from a seed of its own;
// --raw: every repetition's times as well.

#include "bench_figures.h"
#include "emulated_link.h"
#include "engine_thread.h"
#include "http_server.h"
#include "publish/request.h"
#include "slow_link.h"
#include "station/courier.h"
#include "station/engineoptions.h"
#include "station_settings.h"
#include "test_certs.h"
#include "timing_fixture.h"

#include <QCoreApplication>
#include <QTcpServer>
#include <QTcpSocket>
#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <optional>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <sys/socket.h>
#include <system_error>
#include <thread>
#include <vector>

namespace {

using bench::Clock;
using bench::Median;
using bench::Milliseconds;
using bench::Percentile;
using testsupport::EmulatedLink;
using testsupport::RecordedRequest;
using testsupport::RecordingServer;
using testsupport::TimingFiles;
using namespace std::chrono_literals;

// What goes up for one post besides the body: the request line and headers.
constexpr std::size_t kRequestHead = 200;
// A TLS record carries at most 16 KiB and adds its header and tag (TLS 1.3).
constexpr std::size_t kTlsRecord = 16384;
constexpr std::size_t kTlsRecordOverhead = 22;
// A TCP segment over a 1500-byte MTU, with timestamps: 1448 bytes of data and
// 52 of IP and TCP headers.
constexpr std::size_t kSegment = 1448;
constexpr std::size_t kSegmentHeaders = 52;

struct Options {
    std::vector<int> fields = {1000, 5000};
    int repetitions = 40;
    int roundTripMs = 80;
    std::uint64_t upKbit = 4000;
    std::uint64_t downKbit = 20000;
    std::vector<std::string> profiles = {"base", "jitter", "loss1", "loss3"};
    std::uint64_t seed = 1;
    // TCP's congestion control across the emulated link: CUBIC, as the race
    // PC's Windows uses; "system" leaves the kernel's default.
    std::string tcp = "cubic";
    bool proxy = false;
    bool raw = false; // every repetition's times too
};

struct Profile {
    std::string key;
    std::string title;
    std::chrono::microseconds jitter{0}; // each way
    double loss = 0;                     // each way
    int number = 0;                      // its draws' own seed: --seed * 4 + number
};

std::vector<std::string> Split(const std::string& text) {
    std::vector<std::string> parts;
    std::stringstream stream(text);
    for (std::string part; std::getline(stream, part, ',');) {
        if (!part.empty()) {
            parts.push_back(part);
        }
    }
    return parts;
}

// A whole number of an option, at least `least`; throws when the text is none.
std::uint64_t Number(const std::string& option, const std::string& text, std::uint64_t least) {
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) {
        throw std::runtime_error(option + " takes a whole number, not \"" + text + "\"");
    }
    return std::max(value, least);
}

Options ParseOptions(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string name = argv[i];
        if (name == "--proxy" || name == "--raw") {
            (name == "--proxy" ? options.proxy : options.raw) = true;
            continue;
        }
        if (i + 1 >= argc) {
            throw std::runtime_error("usage: bench_slow_uplink [--competitors 1000,5000] [--repetitions 40] "
                                     "[--round-trip 80] [--up 4000] [--down 20000] "
                                     "[--profiles base,jitter,loss1,loss3] [--seed 1] [--tcp "
                                     "cubic|system|<name>] [--proxy] [--raw]");
        }
        const std::string value = argv[++i];
        if (name == "--competitors") {
            options.fields.clear();
            for (const std::string& part : Split(value)) {
                options.fields.push_back(static_cast<int>(Number(name, part, 10)));
            }
        } else if (name == "--repetitions") {
            options.repetitions = static_cast<int>(Number(name, value, 3));
        } else if (name == "--round-trip") {
            options.roundTripMs = static_cast<int>(Number(name, value, 0));
        } else if (name == "--up") {
            options.upKbit = Number(name, value, 64);
        } else if (name == "--down") {
            options.downKbit = Number(name, value, 64);
        } else if (name == "--profiles") {
            options.profiles = Split(value);
        } else if (name == "--tcp") {
            options.tcp = value == "system" ? std::string() : value;
        } else if (name == "--seed") {
            options.seed = Number(name, value, 0);
        } else {
            throw std::runtime_error("unknown option " + name);
        }
    }
    return options;
}

std::vector<Profile> Profiles(const Options& options) {
    const std::string link =
        std::to_string(options.roundTripMs) + " ms / " + std::to_string(options.upKbit / 1000) + " Mbit/s";
    // Each way's delay varies by a quarter of the round trip's half, so that a
    // round trip varies by a quarter of itself (80 ms ± 20 ms).
    const int jitterMs = options.roundTripMs / 4;
    const std::map<std::string, Profile> known = {
        {"base", {"base", link, 0us, 0, 0}},
        {"jitter",
         {"jitter", link + ", ± " + std::to_string(jitterMs) + " ms jitter",
          std::chrono::microseconds(jitterMs * 1000 / 2), 0, 1}},
        {"loss1", {"loss1", link + ", 1 % loss", 0us, 0.01, 2}},
        {"loss3", {"loss3", link + ", 3 % loss", 0us, 0.03, 3}},
    };
    std::vector<Profile> chosen;
    for (const std::string& key : options.profiles) {
        const auto found = known.find(key);
        if (found == known.end()) {
            throw std::runtime_error("unknown profile " + key + " (base, jitter, loss1, loss3)");
        }
        chosen.push_back(found->second);
    }
    return chosen;
}

// The link for a profile; its draws start from a seed of the profile's own,
// whichever profiles run, and differ from every other seed's.
EmulatedLink::Shape ShapeOf(const Options& options, const Profile& profile) {
    const std::uint64_t seed = options.seed * 4 + static_cast<std::uint64_t>(profile.number);
    EmulatedLink::Shape shape;
    const auto oneWay = std::chrono::microseconds(options.roundTripMs * 1000 / 2);
    shape.up = {oneWay, profile.jitter, options.upKbit * 1000, profile.loss};
    shape.down = {oneWay, profile.jitter, options.downKbit * 1000, profile.loss};
    shape.seed = seed;
    return shape;
}

// The bytes the link carries for `bytes` of a request's data.
double OnTheWire(std::size_t bytes, bool tcpHeaders) {
    std::size_t wire = bytes + (bytes + kTlsRecord - 1) / kTlsRecord * kTlsRecordOverhead;
    if (tcpHeaders) {
        wire += (wire + kSegment - 1) / kSegment * kSegmentHeaders;
    }
    return static_cast<double>(wire);
}

// A line of the kernel's settings of the namespace the calling thread is in.
std::string KernelSetting(const char* path) {
    std::ifstream file(path);
    std::string value;
    std::getline(file, value);
    return value.empty() ? "?" : value;
}

// Counts the documents the courier saw accepted, per endpoint, for the
// bench's thread to wait on. The courier's signal runs this on its own thread.
class Acceptances {
public:
    void Count(const QString& endpoint, const QString& caption) {
        if (caption != QStringLiteral("OK")) {
            return;
        }
        {
            const std::lock_guard lock(mutex_);
            ++counts_[endpoint.toStdString()];
        }
        changed_.notify_all();
    }
    int Of(const std::string& endpoint) const {
        const std::lock_guard lock(mutex_);
        const auto found = counts_.find(endpoint);
        return found == counts_.end() ? 0 : found->second;
    }
    bool WaitFor(const std::string& endpoint, int count, std::chrono::milliseconds bound) const {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, bound, [&] {
            const auto found = counts_.find(endpoint);
            return found != counts_.end() && found->second >= count;
        });
    }

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::map<std::string, int> counts_;
};

// Waits until the service has a request for each of the targets; returns
// them in the order of the targets. Throws when they do not all come in time.
std::vector<RecordedRequest> WaitForTargets(const RecordingServer& web,
                                            const std::vector<std::string>& targets,
                                            std::chrono::milliseconds bound) {
    const auto deadline = Clock::now() + bound;
    for (std::size_t count = 1;; ++count) {
        const auto requests = web.Requests();
        std::vector<RecordedRequest> found;
        for (const std::string& target : targets) {
            const auto request = std::find_if(requests.begin(), requests.end(),
                                              [&](const RecordedRequest& r) { return r.target == target; });
            if (request == requests.end()) {
                break;
            }
            found.push_back(*request);
        }
        if (found.size() == targets.size()) {
            return found;
        }
        count = std::max(count, requests.size() + 1);
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0 || !web.WaitForRequests(count, left)) {
            std::string seen;
            for (const RecordedRequest& r : web.Requests()) {
                seen += " " + r.target;
            }
            throw std::runtime_error("the service did not get every document in time; it got:" + seen);
        }
    }
}

// The later arrival of the finish and the result.
Clock::time_point BothIn(const std::vector<RecordedRequest>& finishAndResult) {
    return std::max(finishAndResult[0].arrived, finishAndResult[1].arrived);
}

struct Times {
    std::vector<double> station;
    std::vector<double> bare;
    std::vector<double> fresh;
    double floor = 0;
    EmulatedLink::Counts up;
    EmulatedLink::Counts down;
};

struct Field {
    int competitors = 0;
    std::size_t finishBytes = 0;
    std::size_t resultBytes = 0;
    std::vector<Times> profiles; // in the order of the profiles run
};

// The where and how of one run: the service, its address, the link.
struct Bench {
    const Options& options;
    const std::vector<Profile>& profiles;
    EmulatedLink* link; // null: the loopback proxy
    RecordingServer& web;
    const testsupport::TestCertificates& certificates;
    std::string baseUrl; // the service as the clients reach it, without a final "/"
};

// One profile on one field: a station started for it, and a bare client,
// so that neither connection carries what an earlier profile did to it.
Times RunProfile(const Bench& bench, const std::filesystem::path& root, int competitors, std::size_t index,
                 Field& field) {
    const Profile& profile = bench.profiles[index];
    QTcpServer timingPc;
    station::EngineOptions options = bench::OptionsFedBy(timingPc, root / "orvana_ruru.ini");
    options.watchdogIntervalMs = 3600000; // the feed is quiet between the measurements
    options.caBundle = bench.certificates.CaBundle().string();

    // The start-up's documents go over the link without jitter or loss.
    if (bench.link != nullptr) {
        Profile plain = profile;
        plain.jitter = {};
        plain.loss = 0;
        bench.link->SetShape(ShapeOf(bench.options, plain));
    }
    Acceptances accepted; // outlives the engine, whose courier counts into it
    bench::EngineThread engine(options, timingPc);
    QObject::connect(
        &engine.Engine().Deliveries(), &station::Courier::published,
        [&accepted](const QString& endpoint, const QString& caption) { accepted.Count(endpoint, caption); });
    const std::unique_ptr<QTcpSocket> feed(engine.Feed());
    const auto send = [&feed](const std::string& line) {
        feed->write(line.data(), static_cast<qint64>(line.size()));
        if (!feed->waitForBytesWritten(10000)) {
            throw std::runtime_error("the feed did not take the line");
        }
    };

    // The first sync line publishes the online state, the sync and the start
    // lists, in that order: the finishes are timed once the service has
    // accepted all of them, so that no start list is still on the link.
    bench.web.ClearRequests();
    send("SYNC;0\n");
    if (!accepted.WaitFor("startlist", 1, 300s)) {
        throw std::runtime_error("the station did not publish its start lists");
    }
    WaitForTargets(bench.web, {"/123/online", "/123/sync", "/123/startlist"}, 10s);
    if (bench.link != nullptr) {
        bench.link->SetShape(ShapeOf(bench.options, profile));
    }

    std::string line = "F";
    for (int k = 0; k < 10; ++k) {
        line.append(";").append(std::to_string(1 + k * competitors / 10)).append(";0");
    }
    line += "\n";

    publish::TransportOptions transport;
    transport.caBundle = bench.certificates.CaBundle().string();
    transport.exchangeTimeoutMs = 120000;
    publish::Connection bare;
    const std::string base = bench.baseUrl + "/123/";
    const std::vector<std::string> targets = {"/123/finish", "/123/result"};
    Times times;
    int finishes = 0;
    for (int r = -2; r < bench.options.repetitions; ++r) {
        if (r == 0 && bench.link != nullptr) {
            bench.link->ResetCounts();
        }
        bench.web.ClearRequests();
        const auto lineWritten = Clock::now();
        send(line);
        const auto station = WaitForTargets(bench.web, targets, 120s);
        // The station has its answers before the bare client starts.
        ++finishes;
        if (!accepted.WaitFor("result", finishes, 120s)) {
            throw std::runtime_error("the station did not see its result list accepted");
        }
        const std::string& finishBody = station[0].body;
        const std::string& resultBody = station[1].body;
        field.finishBytes = finishBody.size();
        field.resultBytes = resultBody.size();

        bench.web.ClearRequests();
        const auto barePosted = Clock::now();
        if (!bare.Post(base + "finish", finishBody, transport).success ||
            !bare.Post(base + "result", resultBody, transport).success) {
            throw std::runtime_error("the bare kept-alive posts failed");
        }
        const auto bareIn = BothIn(WaitForTargets(bench.web, targets, 10s));

        bench.web.ClearRequests();
        const auto freshPosted = Clock::now();
        if (!publish::PostWire(bench.baseUrl + "/", "123", "heslo", "finish", finishBody, transport)
                 .success ||
            !publish::PostWire(bench.baseUrl + "/", "123", "heslo", "result", resultBody, transport)
                 .success) {
            throw std::runtime_error("the posts on fresh connections failed");
        }
        const auto freshIn = BothIn(WaitForTargets(bench.web, targets, 10s));
        if (r >= 0) {
            times.station.push_back(Milliseconds(BothIn(station) - lineWritten));
            times.bare.push_back(Milliseconds(bareIn - barePosted));
            times.fresh.push_back(Milliseconds(freshIn - freshPosted));
            if (bench.options.raw) {
                std::printf("%d %s #%d: station %.1f, bare %.1f, fresh %.1f ms\n", competitors,
                            profile.key.c_str(), r, times.station.back(), times.bare.back(),
                            times.fresh.back());
                std::fflush(stdout);
            }
        }
    }
    const double bytes = OnTheWire(field.finishBytes + kRequestHead, bench.link != nullptr) +
                         OnTheWire(field.resultBytes + kRequestHead, bench.link != nullptr);
    times.floor = 1.5 * bench.options.roundTripMs +
                  bytes * 8 / static_cast<double>(bench.options.upKbit * 1000) * 1000.0;
    if (bench.link != nullptr) {
        times.up = bench.link->Up();
        times.down = bench.link->Down();
    }
    engine.Stop();
    return times;
}

Field RunField(const Bench& bench, int competitors) {
    std::random_device device;
    const bench::TemporaryFolder root(std::filesystem::temp_directory_path() /
                                      ("orvana_bench_slow_uplink_" + std::to_string(device())));
    std::filesystem::create_directories(root.Path() / "config");
    qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(root.Path().string() + "/config"));
    TimingFiles::Write(root.Path() / "chronyx", testsupport::RandomRace(competitors, 1000));
    testsupport::StationSettings settingsFile;
    settingsFile.timingDir = root.Path() / "chronyx";
    settingsFile.webBaseUrl = bench.baseUrl;
    settingsFile.nat = true;
    settingsFile.club = true;
    if (!testsupport::WriteStationSettings(root.Path() / "orvana_ruru.ini", settingsFile)) {
        throw std::runtime_error("cannot write the settings file");
    }
    Field field;
    field.competitors = competitors;
    for (std::size_t p = 0; p < bench.profiles.size(); ++p) {
        field.profiles.push_back(RunProfile(bench, root.Path(), competitors, p, field));
    }
    return field;
}

// A TCP connection to the service, opened once: how long it took (the
// link's round trip when TCP pays it, next to nothing through the proxy), and
// the congestion control it got.
struct Probe {
    double handshakeMs = 0;
    std::string congestionControl;
};

Probe ProbeConnection(const std::string& host, int port) {
    QTcpSocket socket;
    const auto start = Clock::now();
    socket.connectToHost(QString::fromStdString(host), static_cast<quint16>(port));
    if (!socket.waitForConnected(10000)) {
        throw std::runtime_error("cannot reach the service");
    }
    Probe probe;
    probe.handshakeMs = Milliseconds(Clock::now() - start);
    std::array<char, 16> name{};
    socklen_t length = name.size() - 1;
    if (::getsockopt(static_cast<int>(socket.socketDescriptor()), IPPROTO_TCP, TCP_CONGESTION, name.data(),
                     &length) == 0) {
        probe.congestionControl = name.data();
    }
    socket.abort();
    return probe;
}

double LostPercent(const EmulatedLink::Counts& counts) {
    return counts.packets == 0
               ? 0.0
               : 100.0 * static_cast<double>(counts.lost) / static_cast<double>(counts.packets);
}

void Print(const Field& field, const std::vector<Profile>& profiles, bool emulated) {
    std::printf("\n%d competitors: finish %zu B + result %zu B\n", field.competitors, field.finishBytes,
                field.resultBytes);
    std::printf("%-34s %8s %17s %17s %15s %17s %14s\n", "profile", "floor", "station med/p95", "bare med/p95",
                "station/bare", "fresh med/p95", "lost up/down");
    for (std::size_t p = 0; p < field.profiles.size(); ++p) {
        const Times& t = field.profiles[p];
        const double stationMedian = Median(t.station);
        const double stationP95 = Percentile(t.station, 0.95);
        const double bareMedian = Median(t.bare);
        const double bareP95 = Percentile(t.bare, 0.95);
        char lost[32] = "-";
        if (emulated) {
            std::snprintf(lost, sizeof(lost), "%.1f/%.1f %%", LostPercent(t.up), LostPercent(t.down));
        }
        std::printf("%-34s %8.0f %8.0f/%8.0f %8.0f/%8.0f %7.2f/%7.2f %8.0f/%8.0f %14s\n",
                    profiles[p].title.c_str(), t.floor, stationMedian, stationP95, bareMedian, bareP95,
                    stationMedian / bareMedian, stationP95 / bareP95, Median(t.fresh),
                    Percentile(t.fresh, 0.95), lost);
    }
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    try {
        const Options options = ParseOptions(argc, argv);
        std::vector<Profile> profiles = Profiles(options);
        publish::GlobalInit();

        std::unique_ptr<EmulatedLink> link;
        std::string why = "--proxy";
        if (!options.proxy) {
            try {
                link = std::make_unique<EmulatedLink>(ShapeOf(options, profiles.front()), options.tcp);
                // Everything this thread makes from now on (the timing PC, the
                // engine and its threads, the bare client) is on the client side.
                link->Enter(EmulatedLink::Side::Client);
            } catch (const std::exception& e) {
                why = e.what();
                link.reset();
            }
        }

        testsupport::TestCertificates certificates({EmulatedLink::kServiceAddress});
        std::unique_ptr<RecordingServer> web;
        std::unique_ptr<testsupport::SlowLink> proxy;
        std::string baseUrl;
        // A web service keeps an idle connection for some seconds at least,
        // and for a hundred requests or more, as web servers commonly do (the
        // test server's own default of 5 made both clients open a new
        // connection every two or three finishes).
        testsupport::HttpsSetup service{std::chrono::seconds(60), 100, "127.0.0.1"};
        if (link) {
            // The service's sockets are made on the service side.
            std::exception_ptr failed;
            std::thread([&] {
                try {
                    link->Enter(EmulatedLink::Side::Service);
                    service.address = EmulatedLink::kServiceAddress;
                    web = std::make_unique<RecordingServer>(certificates.Server().certificate,
                                                            certificates.Server().privateKey, service);
                } catch (...) {
                    failed = std::current_exception();
                }
            }).join();
            if (failed) {
                std::rethrow_exception(failed);
            }
            baseUrl = web->BaseUrl();
            const Probe probe = ProbeConnection(EmulatedLink::kServiceAddress, web->Port());
            std::printf(
                "link: emulated between two network namespaces (%s -> %s, TUN devices); TCP there: %s, "
                "slow start after idle %s; handshake to the service %.1f ms\n",
                EmulatedLink::kClientAddress, EmulatedLink::kServiceAddress, probe.congestionControl.c_str(),
                KernelSetting("/proc/sys/net/ipv4/tcp_slow_start_after_idle").c_str(), probe.handshakeMs);
        } else {
            web = std::make_unique<RecordingServer>(certificates.Server().certificate,
                                                    certificates.Server().privateKey, service);
            proxy = std::make_unique<testsupport::SlowLink>(
                web->Port(), testsupport::SlowLink::Shape{std::chrono::milliseconds(options.roundTripMs),
                                                          options.upKbit * 1000, options.downKbit * 1000});
            baseUrl = proxy->BaseUrl(true);
            std::printf(
                "link: the loopback proxy (the emulated link cannot be made here: %s). It delays and paces "
                "the bytes, but TCP's own round trips (handshake, slow start, acknowledgements) are then "
                "not paid, and there is no jitter or loss: only the base profile runs. Handshake to the "
                "proxy %.1f ms\n",
                why.c_str(), ProbeConnection("127.0.0.1", proxy->Port()).handshakeMs);
            profiles.erase(
                std::remove_if(profiles.begin(), profiles.end(),
                               [](const Profile& p) { return p.jitter.count() > 0 || p.loss > 0; }),
                profiles.end());
            if (profiles.empty()) {
                throw std::runtime_error(
                    "the loopback proxy has neither jitter nor loss: choose --profiles base");
            }
        }
        std::printf(
            "finish line (station) or first post (bare client, fresh connections) until the service had "
            "the finish and the result, HTTPS, %d ms round trip, %llu kbit/s up, %llu kbit/s down, "
            "%d repetitions (median/p95, ms)\n",
            options.roundTripMs, static_cast<unsigned long long>(options.upKbit),
            static_cast<unsigned long long>(options.downKbit), options.repetitions);
        std::fflush(stdout);

        const Bench bench{options, profiles, link.get(), *web, certificates, baseUrl};
        for (const int competitors : options.fields) {
            const Field field = RunField(bench, competitors);
            Print(field, profiles, link != nullptr);
            std::fflush(stdout);
        }
        std::printf(
            "\nfloor: the finish's round trip + the result's way up + both requests at the up rate\n");
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_slow_uplink: %s\n", e.what());
        return 1;
    }
}
