// A finish on a race-day uplink: from the finish line on the feed to the
// finish and result documents accepted by the web service, over HTTPS through
// a link of an 80 ms round trip and 4 Mbit/s up (by default; see the usage).
//
// The real engine runs on a thread of its own, as in the program, for a
// generated event of 1000 competitors, with a timing PC played here; the
// service is a recording HTTPS server behind the slow-link proxy. Printed:
//   station    the finish line written until both documents were accepted;
//   floor      one round trip per document plus the bytes at the link rate,
//              computed from the very bodies the station sent;
//   bare       the same two bodies posted by a bare libcurl client on a
//              kept-alive connection through the same link (measured);
//   fresh      the same two posts on a fresh connection each, as the station
//              made them before it kept its connection (TCP and TLS each time).
// The goal: station at most 1.25 x the floor.
//
//   bench_slow_uplink [competitors] [repetitions] [round trip ms] [up kbit/s]

#include "bench_figures.h"
#include "engine_thread.h"
#include "http_server.h"
#include "publish/request.h"
#include "slow_link.h"
#include "station/engineoptions.h"
#include "station_settings.h"
#include "test_certs.h"
#include "timing_fixture.h"

#include <QCoreApplication>
#include <QTcpServer>
#include <QTcpSocket>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using bench::Clock;
using bench::Median;
using bench::Milliseconds;
using testsupport::TimingFiles;

// What goes up for one post besides the body: the request line and headers.
constexpr std::size_t kRequestOverhead = 200;

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    try {
        const int competitors = argc > 1 ? std::max(10, std::atoi(argv[1])) : 1000;
        const int repetitions = argc > 2 ? std::max(3, std::atoi(argv[2])) : 15;
        const int roundTripMs = argc > 3 ? std::max(0, std::atoi(argv[3])) : 80;
        const std::uint64_t upKbit = argc > 4 ? std::max(64, std::atoi(argv[4])) : 4000;
        std::random_device device;
        const std::filesystem::path root =
            std::filesystem::temp_directory_path() / ("orvana_bench_slow_uplink_" + std::to_string(device()));
        std::filesystem::create_directories(root / "config");
        qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(root.string() + "/config"));
        publish::GlobalInit();

        const TimingFiles files =
            TimingFiles::Write(root / "chronyx", testsupport::RandomRace(competitors, 1000));
        testsupport::TestCertificates certificates;
        // A web service keeps an idle connection for some seconds at least.
        testsupport::RecordingServer web(certificates.Server().certificate, certificates.Server().privateKey,
                                         std::chrono::seconds(30));
        testsupport::SlowLink link(
            web.Port(), {std::chrono::milliseconds(roundTripMs), upKbit * 1000, std::uint64_t{20'000'000}});
        const std::string baseUrl = link.BaseUrl(true);

        const std::filesystem::path ini = root / "orvana_ruru.ini";
        testsupport::StationSettings settingsFile;
        settingsFile.timingDir = root / "chronyx";
        settingsFile.webBaseUrl = baseUrl;
        settingsFile.nat = true;
        settingsFile.club = true;
        if (!testsupport::WriteStationSettings(ini, settingsFile)) {
            throw std::runtime_error("cannot write the settings file");
        }

        QTcpServer timingPc;
        if (!timingPc.listen(QHostAddress::LocalHost, 0)) {
            throw std::runtime_error("cannot listen for the station");
        }
        station::EngineOptions options;
        options.feedPort = timingPc.serverPort();
        options.watchdogIntervalMs = 3600000; // the feed is quiet between the measurements
        options.settingsFile = ini;
        options.outboxFile = root / "outbox.json";
        options.caBundle = certificates.CaBundle().string();
        bench::EngineThread engine(options, timingPc);
        QTcpSocket* feed = engine.Feed();
        const auto send = [feed](const std::string& line) {
            feed->write(line.data(), static_cast<qint64>(line.size()));
            if (!feed->waitForBytesWritten(10000)) {
                throw std::runtime_error("the feed did not take the line");
            }
        };
        send("SYNC;0\n");
        if (!web.WaitForRequests(3, std::chrono::seconds(30))) {
            throw std::runtime_error("the station did not publish its online state");
        }
        // The start lists may still be on their way: let the line be quiet.
        for (std::size_t seen = 0; seen != web.RequestCount();) {
            seen = web.RequestCount();
            web.WaitForRequests(seen + 1, std::chrono::milliseconds(2 * roundTripMs + 500));
        }

        std::string line = "F";
        for (int k = 0; k < 10; ++k) {
            line.append(";").append(std::to_string(1 + k * competitors / 10)).append(";0");
        }
        line += "\n";

        publish::TransportOptions transport;
        transport.caBundle = certificates.CaBundle().string();
        publish::Connection bare;
        const std::string base = baseUrl + "/123/";
        std::vector<double> station;
        std::vector<double> floor;
        std::vector<double> kept;
        std::vector<double> fresh;
        std::size_t bytes = 0;
        for (int r = -2; r < repetitions; ++r) {
            web.ClearRequests();
            const auto t0 = Clock::now();
            send(line);
            if (!web.WaitForRequests(2, std::chrono::seconds(60))) {
                throw std::runtime_error("the finish and result documents did not arrive");
            }
            const double took = Milliseconds(Clock::now() - t0);
            const auto requests = web.Requests();
            if (requests[0].target != "/123/finish" || requests[1].target != "/123/result") {
                throw std::runtime_error("unexpected documents: " + requests[0].target + " " +
                                         requests[1].target);
            }
            const std::string& finishBody = requests[0].body;
            const std::string& resultBody = requests[1].body;
            bytes = finishBody.size() + resultBody.size();

            const auto t1 = Clock::now();
            if (!bare.Post(base + "finish", finishBody, transport).success ||
                !bare.Post(base + "result", resultBody, transport).success) {
                throw std::runtime_error("the bare kept-alive posts failed");
            }
            const auto t2 = Clock::now();
            if (!publish::PostWire(baseUrl + "/", "123", "heslo", "finish", finishBody, transport).success ||
                !publish::PostWire(baseUrl + "/", "123", "heslo", "result", resultBody, transport).success) {
                throw std::runtime_error("the posts on fresh connections failed");
            }
            const auto t3 = Clock::now();
            if (r >= 0) {
                station.push_back(took);
                kept.push_back(Milliseconds(t2 - t1));
                fresh.push_back(Milliseconds(t3 - t2));
                const double carried = static_cast<double>((bytes + 2 * kRequestOverhead) * 8) /
                                       static_cast<double>(upKbit * 1000) * 1000.0;
                floor.push_back(2.0 * roundTripMs + carried);
            }
        }
        engine.Stop();
        delete feed;

        std::printf(
            "finish line to finish and result accepted, %d competitors, %d ms round trip, %llu kbit/s "
            "up, HTTPS, medians of %d\n",
            competitors, roundTripMs, static_cast<unsigned long long>(upKbit), repetitions);
        std::printf("%14s %10s %9s %10s %12s %14s\n", "documents[B]", "floor[ms]", "bare[ms]", "station[ms]",
                    "station/floor", "fresh conn[ms]");
        std::printf("%14zu %10.1f %9.1f %10.1f %12.2f %14.1f\n", bytes, Median(floor), Median(kept),
                    Median(station), Median(station) / Median(floor), Median(fresh));
        std::printf("goal: station/floor <= 1.25\n");
        std::filesystem::remove_all(root);
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_slow_uplink: %s\n", e.what());
        return 1;
    }
}
