// A slow service and a busy finish: how old the web's result list ever gets.
//
// The real engine runs on a thread of its own, as in the program; a timing
// PC played here sends a finish line every 200 ms for a minute (and, with
// "course", a run line before each); the service is a recording HTTP server
// that takes 300 ms to answer every post. For every finish line, how long
// until the service had accepted a result list made from it or from a later
// line: the longest of these is how old the web's result list ever got. The
// goal: a post of each kind that waits plus the finish's own round (with
// finish lines only: two post times and the round, about 1 s), however long
// the race goes on; a kind of document that starves shows as the whole race.
//
//   bench_slow_service [seconds] [post ms] [finish every ms] [course]

#include "bench_figures.h"
#include "engine_thread.h"
#include "http_server.h"
#include "station/courier.h"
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
#include <cstring>
#include <filesystem>
#include <mutex>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    try {
        const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 60;
        const int postMs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 300;
        const int finishEveryMs = argc > 3 ? std::max(10, std::atoi(argv[3])) : 200;
        const bool course = argc > 4 && std::strcmp(argv[4], "course") == 0;
        std::random_device device;
        const bench::TemporaryFolder root(std::filesystem::temp_directory_path() /
                                          ("orvana_bench_slow_service_" + std::to_string(device())));
        std::filesystem::create_directories(root.Path() / "config");
        qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(root.Path().string() + "/config"));

        testsupport::TimingFiles::Write(root.Path() / "chronyx", testsupport::RandomRace(200, 7));
        testsupport::RecordingServer web;
        testsupport::ScriptedAnswer slow;
        slow.delay = std::chrono::milliseconds(postMs);
        web.SetDefaultAnswer(slow);
        const std::filesystem::path ini = root.Path() / "orvana_ruru.ini";
        testsupport::StationSettings settingsFile;
        settingsFile.timingDir = root.Path() / "chronyx";
        settingsFile.webBaseUrl = web.BaseUrl();
        if (!testsupport::WriteStationSettings(ini, settingsFile)) {
            throw std::runtime_error("cannot write the settings file");
        }
        QTcpServer timingPc;
        const station::EngineOptions options = bench::OptionsFedBy(timingPc, ini);
        bench::EngineThread engine(options, timingPc);

        // Every accepted result list says how long after its finish line it
        // was accepted: when that line came, on the steady clock.
        std::mutex mutex;
        std::vector<std::int64_t> acceptedAt; // steady ms
        std::vector<std::int64_t> madeOfLine; // steady ms: its line's arrival
        QObject receiver;
        QObject::connect(&engine.Engine().Deliveries(), &station::Courier::finishDelivered, &receiver,
                         [&](qint64 latencyMs) {
                             const std::int64_t now = station::SystemClock().SteadyMs();
                             const std::lock_guard lock(mutex);
                             acceptedAt.push_back(now);
                             madeOfLine.push_back(now - latencyMs);
                         });

        QTcpSocket* feed = engine.Feed();
        std::vector<std::int64_t> lines; // when each finish line went, steady ms
        QElapsedTimer clock;
        clock.start();
        int line = 0;
        while (clock.elapsed() < seconds * 1000LL) {
            ++line;
            std::string chunk;
            if (course) {
                chunk += "R;" + std::to_string(1 + line % 200) + ";" + std::to_string(line * 10) + "\n";
            }
            chunk += "F;" + std::to_string(1 + line % 200) + ";0\n";
            lines.push_back(station::SystemClock().SteadyMs());
            feed->write(chunk.data(), static_cast<qint64>(chunk.size()));
            feed->waitForBytesWritten(10000);
            const std::int64_t next = static_cast<std::int64_t>(line) * finishEveryMs;
            while (clock.elapsed() < next) {
                QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
                QThread::msleep(1);
            }
        }
        // The last line's list arrives after the race too.
        QElapsedTimer after;
        after.start();
        while (after.elapsed() < 10000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            const std::lock_guard lock(mutex);
            if (!madeOfLine.empty() && madeOfLine.back() >= lines.back() - 1) {
                break;
            }
        }
        const std::int64_t end = station::SystemClock().SteadyMs();
        engine.Stop();
        delete feed;

        // For every line, when a list of it or of a later line was accepted.
        std::int64_t longest = 0;
        std::size_t next = 0;
        std::vector<double> ages;
        for (const std::int64_t lineAt : lines) {
            while (next < madeOfLine.size() && madeOfLine[next] < lineAt - 1) {
                ++next;
            }
            const std::int64_t shownAt = next < acceptedAt.size() ? acceptedAt[next] : end;
            longest = std::max(longest, shownAt - lineAt);
            ages.push_back(static_cast<double>(shownAt - lineAt));
        }
        const std::size_t results = acceptedAt.size();
        std::printf(
            "%d s of a finish every %d ms%s, %d ms a post: %zu finish lines, %zu result lists accepted, "
            "%zu documents in all\n",
            seconds, finishEveryMs, course ? " (with a run line)" : "", postMs, lines.size(), results,
            web.RequestCount());
        std::printf("age of the web's result list: median %.0f ms, longest %lld ms\n", bench::Median(ages),
                    static_cast<long long>(longest));
        // One post of each other kind that waits (finish, and course with run
        // lines), the one in flight, and the line's own round: its chunk's
        // pace and its own post.
        const int kinds = course ? 3 : 2;
        const std::int64_t goal = static_cast<std::int64_t>(kinds) * postMs + finishEveryMs + postMs;
        std::printf("goal: at most %d posts plus the finish's own round, %lld ms\n", kinds,
                    static_cast<long long>(goal));
        return longest <= goal ? 0 : 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_slow_service: %s\n", e.what());
        return 1;
    }
}
