// The uplink is lost for a minute in the middle of a race of continuous
// lines and comes back: how long after its return the web service holds the
// latest document of every kind, against the station's next try after the return.
//
// The real engine runs on a thread of its own, as in the program, with a
// timing PC played here sending a chunk of a sync line, a run line and a
// finish line every 200 ms; the service is a recording HTTP server behind the
// slow-link proxy (40 ms round trip), which goes down for the outage. It
// prints the time from the return to the latest sync, course and result
// document accepted, when the station's next try after the return is due (its
// pause doubles from 1 s to at most 30 s), and whether any older document of
// an endpoint arrived after a newer one. The goal: within that try plus 2 s,
// nothing older after newer.
//
//   bench_outage [outage seconds]

#include "engine_thread.h"
#include "http_server.h"
#include "slow_link.h"
#include "station/engineoptions.h"
#include "station_settings.h"
#include "timing_fixture.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <nlohmann/json.hpp>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// The value a document carries of its chunk: the sync value, the running
// time of the course's first row (the chunk's number less a constant: the
// competitor's start); -1 for others.
int ChunkOf(const testsupport::RecordedRequest& request) {
    const auto doc = nlohmann::json::parse(request.body, nullptr, false);
    if (request.target == "/123/sync") {
        return std::stoi(doc[1][1].get<std::string>());
    }
    if (request.target == "/123/course") {
        return std::stoi(doc[1][0][6].get<std::string>()) / 10;
    }
    return -1;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    try {
        const int outageSeconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 60;
        std::random_device device;
        const std::filesystem::path root =
            std::filesystem::temp_directory_path() / ("orvana_bench_outage_" + std::to_string(device()));
        std::filesystem::create_directories(root / "config");
        qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(root.string() + "/config"));

        testsupport::TimingFiles::Write(root / "chronyx", testsupport::RandomRace(200, 7));
        testsupport::RecordingServer web;
        testsupport::SlowLink link(web.Port(), {std::chrono::milliseconds(40), 0, 0});
        const std::filesystem::path ini = root / "orvana_ruru.ini";
        testsupport::StationSettings settingsFile;
        settingsFile.timingDir = root / "chronyx";
        settingsFile.webBaseUrl = link.BaseUrl(false);
        if (!testsupport::WriteStationSettings(ini, settingsFile)) {
            throw std::runtime_error("cannot write the settings file");
        }
        QTcpServer timingPc;
        const station::EngineOptions options = bench::OptionsFedBy(timingPc, ini);
        bench::EngineThread engine(options, timingPc);
        QTcpSocket* feed = engine.Feed();
        int chunk = 0;
        const auto send = [&] {
            ++chunk;
            const std::string lines = "SYNC;" + std::to_string(chunk) + "\nR;1;" +
                                      std::to_string(chunk * 10) + "\nF;" + std::to_string(1 + chunk % 200) +
                                      ";0\n";
            feed->write(lines.data(), static_cast<qint64>(lines.size()));
            feed->waitForBytesWritten(10000);
        };
        // A race under way: 10 s of chunks before the outage, then the outage,
        // then 2 s more after the return.
        const auto race = [&](int ms) {
            QElapsedTimer clock;
            clock.start();
            while (clock.elapsed() < ms) {
                send();
                QThread::msleep(200); // the pace of the race
                QCoreApplication::processEvents();
            }
        };
        race(10000);
        link.SetDown(true);
        race(outageSeconds * 1000);
        const int lastBefore = chunk;
        link.SetDown(false);
        QElapsedTimer back;
        back.start();
        // What the course shows less the chunk's number: from the first chunk,
        // delivered whole before the outage.
        int courseOffset = 0;
        for (const auto& request : web.Requests()) {
            if (request.target == "/123/course") {
                courseOffset = ChunkOf(request) - 1;
                break;
            }
        }
        const auto latestArrived = [&] {
            int sync = 0;
            int course = std::numeric_limits<int>::min();
            for (const auto& request : web.Requests()) {
                const int value = ChunkOf(request);
                if (request.target == "/123/sync") {
                    sync = std::max(sync, value);
                } else if (request.target == "/123/course") {
                    course = std::max(course, value);
                }
            }
            return sync >= lastBefore && course >= lastBefore + courseOffset;
        };
        while (!latestArrived() && back.elapsed() < 60000) {
            web.WaitForRequests(web.RequestCount() + 1, std::chrono::milliseconds(50));
        }
        const double latest = static_cast<double>(back.elapsed()) / 1000.0;
        if (!latestArrived()) {
            const auto requests = web.Requests();
            std::fprintf(stderr, "bench_outage: the latest chunk %d did not arrive; the last documents:\n",
                         lastBefore);
            for (std::size_t i = requests.size() > 8 ? requests.size() - 8 : 0; i < requests.size(); ++i) {
                std::fprintf(stderr, "  %s %d\n", requests[i].target.c_str(), ChunkOf(requests[i]));
            }
        }

        // Never an older document after a newer one of the same endpoint.
        bool inOrder = true;
        int lastSync = 0;
        int lastCourse = std::numeric_limits<int>::min();
        for (const auto& request : web.Requests()) {
            const int value = ChunkOf(request);
            int& last = request.target == "/123/sync" ? lastSync : lastCourse;
            if (request.target == "/123/sync" || request.target == "/123/course") {
                inOrder = inOrder && value > last;
                last = value;
            }
        }
        engine.Stop();
        delete feed;

        // When the station tries again after the return: the first failure
        // comes at the outage's start, then the pauses 1 s, 2 s, 4 s ... 30 s.
        // A try that falls just about on the return may still fail: the next
        // one counts then.
        double attempt = 0;
        double pause = 1;
        while (attempt < outageSeconds + 0.3) {
            attempt += pause;
            pause = std::min(30.0, pause * 2);
        }
        const double retry = attempt - outageSeconds;
        std::printf("outage of %d s in a race of a chunk every 200 ms (%d chunks, %zu documents accepted)\n",
                    outageSeconds, chunk, web.RequestCount());
        std::printf("latest sync and course after the return: %.2f s; the next try after the return: %.1f s; "
                    "older after newer: %s\n",
                    latest, retry, inOrder ? "never" : "YES");
        std::printf("goal: within the next try + 2 s, never older after newer\n");
        std::filesystem::remove_all(root);
        return latest <= retry + 2 && inOrder ? 0 : 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_outage: %s\n", e.what());
        return 1;
    }
}
