// Resident memory of the real station program over a long simulated race.
//
// The program (orvana_ruru beside this benchmark) is started on the offscreen
// platform; the timing-PC simulator plays a generated two-heat race to it,
// sized to give at least 10 000 chunks (or the number given on the command
// line), and a counting HTTP server on loopback takes the documents. The
// feed is paced so that the station handles every chunk on its own: a chunk
// goes out once the documents of the chunk before it have all arrived (its
// sync, course, finish and result documents). The resident set (VmRSS) of the
// program is printed after every 1000 chunks; the goal is flat: no growth from
// the first to the last thousand.

#include "sim.h"
#include "station.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <httplib.h>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

// The web service, counting the documents the feed pacing waits for.
class CountingWeb {
public:
    CountingWeb() {
        server_.Post(".*", [this](const httplib::Request& request, httplib::Response&) {
            const auto endpoint = request.path.substr(request.path.rfind('/') + 1);
            if (endpoint == "sync" || endpoint == "course" || endpoint == "finish" || endpoint == "result") {
                ++handled_;
            }
            ++posts_;
        });
        server_.Get(".*", [](const httplib::Request&, httplib::Response&) {});
        port_ = server_.bind_to_any_port("127.0.0.1");
        if (port_ <= 0) {
            throw std::runtime_error("cannot listen for the station's documents");
        }
        thread_ = std::thread([this] { server_.listen_after_bind(); });
    }
    ~CountingWeb() {
        server_.stop();
        thread_.join();
    }
    CountingWeb(const CountingWeb&) = delete;
    CountingWeb& operator=(const CountingWeb&) = delete;

    std::string BaseUrl() const { return "http://127.0.0.1:" + std::to_string(port_); }
    std::uint64_t Handled() const { return handled_; }
    std::uint64_t Posts() const { return posts_; }

private:
    httplib::Server server_;
    int port_ = 0;
    std::thread thread_;
    std::atomic<std::uint64_t> handled_{0};
    std::atomic<std::uint64_t> posts_{0};
};

// The documents a chunk gives that the pacing counts: one per sync line, the
// course for a run line, finish and result for a finish line.
std::uint64_t CountedDocuments(const std::string& chunk) {
    std::uint64_t count = 0;
    std::size_t begin = 0;
    bool run = false;
    bool finish = false;
    while (begin < chunk.size()) {
        const std::size_t end = chunk.find('\n', begin);
        const std::string line = chunk.substr(begin, end - begin);
        count += line.rfind("SYNC;", 0) == 0 ? 1 : 0;
        run = run || line.rfind("R;", 0) == 0;
        finish = finish || line.rfind("F;", 0) == 0;
        begin = end == std::string::npos ? chunk.size() : end + 1;
    }
    return count + (run ? 1 : 0) + (finish ? 2 : 0);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    try {
        const std::size_t target = argc > 1 ? static_cast<std::size_t>(std::atol(argv[1])) : 10000;
        if (target < 2000) {
            throw std::invalid_argument("at least 2000 chunks");
        }
        const std::filesystem::path program =
            std::filesystem::path(QCoreApplication::applicationDirPath().toStdString()) / "orvana_ruru";
        std::random_device device;
        const std::filesystem::path root = std::filesystem::temp_directory_path() /
                                           ("orvana_bench_station_memory_" + std::to_string(device()));
        std::filesystem::create_directories(root / "config");
        std::filesystem::create_directories(root / "station");
        // The stored password's key lives in the user's configuration folder: a fresh one for both sides.
        qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(root.string() + "/config"));

        // A race long enough for the chunks wanted.
        simulator::RaceSettings settings;
        settings.seed = 7;
        settings.competitors = 100;
        simulator::Race race = simulator::MakeRace(settings);
        while (race.ChunkCount() <= target) {
            settings.competitors += 50;
            race = simulator::MakeRace(settings);
        }
        // Before each step: the documents the station must have sent, and the chunk's number.
        std::vector<std::uint64_t> expectedBefore;
        std::vector<std::size_t> chunkNumber;
        std::uint64_t documents = 0;
        std::size_t chunks = 0;
        for (const auto& step : race.steps) {
            expectedBefore.push_back(documents);
            chunkNumber.push_back(chunks);
            documents += CountedDocuments(step.chunk);
            chunks += step.chunk.empty() ? 0 : 1;
        }

        CountingWeb web;
        simulator::Player::Options options;
        options.port = 0;
        options.tickMs = 1;
        simulator::Player player(std::move(race), root / "chronyx", options);
        if (!player.Start()) {
            throw std::runtime_error("the simulator cannot start");
        }
        simulator::StationProgram station(root / "station");
        simulator::StationProgram::Setup setup;
        setup.program = program;
        setup.timingDir = root / "chronyx";
        setup.webBaseUrl = web.BaseUrl();
        setup.nat = true;
        setup.club = true;
        setup.engineOptions = {{"feedPort", player.Port()}, {"reconnectIntervalMs", 100}};
        if (!station.Start(setup)) {
            throw std::runtime_error("cannot start " + program.string());
        }

        std::printf("station memory over %zu chunks of a race of %d competitors (pid %lld)\n", target,
                    settings.competitors, static_cast<long long>(station.Pid()));
        std::printf("%8s %12s %10s\n", "chunks", "VmRSS[KiB]", "time[s]");
        QElapsedTimer clock;
        clock.start();
        std::vector<std::int64_t> resident;
        std::size_t late = 0;
        QElapsedTimer waiting;
        std::size_t waitingFor = static_cast<std::size_t>(-1);
        player.SetGate([&](std::size_t step) {
            const std::size_t number = chunkNumber[step];
            if (web.Handled() < expectedBefore[step]) {
                if (waitingFor != step) {
                    waitingFor = step;
                    waiting.start();
                }
                // A chunk whose documents never come (the station skipped a
                // step) must not stall the race: after 5 s the next one goes.
                if (waiting.elapsed() < 5000) {
                    return false;
                }
                ++late;
            }
            if (number > 0 && number % 1000 == 0 && resident.size() < number / 1000) {
                resident.push_back(simulator::ResidentKiB(station.Pid()).value_or(-1));
                std::printf("%8zu %12lld %10.1f\n", number, static_cast<long long>(resident.back()),
                            clock.elapsed() / 1000.0);
                std::fflush(stdout);
                if (number >= target) {
                    QCoreApplication::quit();
                    return false;
                }
            }
            return true;
        });
        QObject::connect(&player, &simulator::Player::finished, &app, [] { QCoreApplication::quit(); });
        QCoreApplication::exec();
        if (!station.Running()) {
            throw std::runtime_error("the station ended during the race:\n" + station.Errors().toStdString());
        }
        if (resident.size() < 2) {
            throw std::runtime_error("the race ended before enough chunks were played");
        }
        std::printf("VmRSS after the first 1000 chunks: %lld KiB, after chunk %zu: %lld KiB, growth %+lld KiB"
                    " (goal: flat); %llu documents, %zu chunks waited for in vain\n",
                    static_cast<long long>(resident.front()), resident.size() * 1000,
                    static_cast<long long>(resident.back()),
                    static_cast<long long>(resident.back() - resident.front()),
                    static_cast<unsigned long long>(web.Posts()), late);
        station.Kill();
        std::filesystem::remove_all(root);
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_station_memory: %s\n", e.what());
        return 1;
    }
}
