// From a finish line on the feed to the finish and result documents at the
// web service, against the floor of that work.
//
// The real engine runs on a thread of its own, as in the program, connected
// to a timing PC played here and publishing to a recording HTTP server on
// loopback, for a generated event of 1000 competitors (or the number given on
// the command line), first heat and second heat. In the same run and on the
// same files the program times, alternately:
//   station  writing one finish line of ten start numbers on the feed until
//            both the finish and the result document have reached the server;
//   floor    the bare result statement (prepare, step all rows, finalize with
//            the SQLite C API on a connection opened like the station's) and
//            two plain libcurl posts of the very bodies the station sent.
// It prints the medians and their ratio; the goal is at most 1.3. For the
// account of the difference it also times, on their own, the station's two
// steps that the floor does not have in that form: GetResultList (the
// statement with the ranking and the rows as records) and the two documents made
// from the rows and written in the wire form.

#include "bare_connection.h"
#include "bench_figures.h"
#include "engine_thread.h"
#include "http_server.h"
#include "publish/request.h"
#include "publish/writer.h"
#include "station/engineoptions.h"
#include "station_settings.h"
#include "timing_fixture.h"
#include "timingdb/racetime.h"
#include "timingdb/reader.h"
#include "timingdb/resultsql.h"

#include <QCoreApplication>
#include <QTcpServer>
#include <QTcpSocket>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <curl/curl.h>
#include <filesystem>
#include <random>
#include <sqlite3.h>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using bench::Clock;
using bench::Median;
using bench::Milliseconds;
using testsupport::TimingFiles;

std::size_t Discard(char*, std::size_t size, std::size_t count, void*) {
    return size * count;
}

// One plain post on a fresh connection, as the station makes each of its own.
void PlainPost(const std::string& url, const std::string& body) {
    CURL* easy = curl_easy_init();
    curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/json");
    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy, CURLOPT_PROXY, "");
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_POSTFIELDS, body.data());
    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Discard);
    const CURLcode rc = curl_easy_perform(easy);
    curl_slist_free_all(headers);
    curl_easy_cleanup(easy);
    if (rc != CURLE_OK) {
        throw std::runtime_error(std::string("plain post failed: ") + curl_easy_strerror(rc));
    }
}

struct Figures {
    double station = 0;
    double floor = 0;
    double statement = 0;
    double resultList = 0;
    double documents = 0;
    std::size_t resultBytes = 0;
};

Figures MeasureHeat(int heat, int competitors, const TimingFiles& files, const std::filesystem::path& ini,
                    testsupport::RecordingServer& web, int repetitions) {
    files.SetParameter(TimingFiles::File::Online, "HEAT", heat);
    QTcpServer timingPc;
    station::EngineOptions options = bench::OptionsFedBy(timingPc, ini);
    options.watchdogIntervalMs = 3600000; // the feed is quiet between the measurements

    bench::EngineThread engine(options, timingPc);

    QTcpSocket* feed = engine.Feed();
    const auto send = [feed](const std::string& line) {
        feed->write(line.data(), static_cast<qint64>(line.size()));
        if (!feed->waitForBytesWritten(10000)) {
            throw std::runtime_error("the feed did not take the line");
        }
    };
    send("SYNC;0\n");
    // The first chunk publishes online, sync and the start lists, in this order.
    const auto startListsPublished = [&web] {
        const auto requests = web.Requests();
        return std::any_of(requests.begin(), requests.end(),
                           [](const auto& r) { return r.target == "/123/startlist"; });
    };
    for (int i = 0; i < 200 && !startListsPublished(); ++i) {
        web.WaitForRequests(web.RequestCount() + 1, std::chrono::milliseconds(100));
    }
    if (!startListsPublished()) {
        throw std::runtime_error("the station did not publish its online state");
    }

    // Ten finishers spread over the field.
    std::string line = "F";
    for (int k = 0; k < 10; ++k) {
        line.append(";").append(std::to_string(1 + k * competitors / 10)).append(";0");
    }
    line += "\n";

    const std::string base = web.BaseUrl() + "/123/";
    bench::BareConnection bare(testsupport::PathUtf8(files.Path(TimingFiles::File::Event)),
                               testsupport::PathUtf8(files.Path(TimingFiles::File::Companion)));
    const char* sql = timingdb::detail::ResultStatement(heat != 1).c_str();
    timingdb::Reader module;
    if (!module.OpenEventDb(files.EventBase())) {
        throw std::runtime_error("the module cannot open the event database");
    }
    std::vector<std::string> finishFields{"F"};
    for (int k = 0; k < 10; ++k) {
        finishFields.push_back(std::to_string(1 + k * competitors / 10));
        finishFields.push_back("0");
    }

    std::string finishBody;
    std::string resultBody;
    // Kept from one finish to the next, as the station keeps it.
    race::ResultList list;
    std::vector<double> stationTimes;
    std::vector<double> floorTimes;
    std::vector<double> statementTimes;
    std::vector<double> resultListTimes;
    std::vector<double> documentTimes;
    for (int r = -5; r < repetitions; ++r) {
        // Alternate which of the two runs first, so that neither always finds
        // the caches as the other left them.
        for (int turn = 0; turn < 2; ++turn) {
            if ((turn == 0) == (r % 2 == 0)) {
                web.ClearRequests();
                const auto t0 = Clock::now();
                send(line);
                if (!web.WaitForRequests(2, std::chrono::seconds(20))) {
                    throw std::runtime_error("the finish and result documents did not arrive");
                }
                const double took = Milliseconds(Clock::now() - t0);
                const auto requests = web.Requests();
                if (requests[0].target != "/123/finish" || requests[1].target != "/123/result") {
                    throw std::runtime_error("unexpected documents: " + requests[0].target + " " +
                                             requests[1].target);
                }
                finishBody = requests[0].body;
                resultBody = requests[1].body;
                if (r >= 0) {
                    stationTimes.push_back(took);
                }
            } else if (!finishBody.empty()) {
                const auto t0 = Clock::now();
                bare.Run(sql);
                const auto t1 = Clock::now();
                PlainPost(base + "finish", finishBody);
                PlainPost(base + "result", resultBody);
                const auto t2 = Clock::now();
                if (r >= 0) {
                    floorTimes.push_back(Milliseconds(t2 - t0));
                    statementTimes.push_back(Milliseconds(t1 - t0));
                }
            }
        }
        const auto t0 = Clock::now();
        if (!module.GetResultList(std::to_string(heat), finishFields, list)) {
            throw std::runtime_error("GetResultList failed");
        }
        const auto t1 = Clock::now();
        const race::ListColumns columns{true, true};
        const std::size_t written =
            publish::WriteResultRows("1000", list.finishes, columns)->With("heslo").size() +
            publish::WriteResultRows("1000", list.results, columns)->With("heslo").size();
        const auto t2 = Clock::now();
        if (written < resultBody.size()) {
            throw std::runtime_error("the documents made here are smaller than the station's");
        }
        if (r >= 0) {
            resultListTimes.push_back(Milliseconds(t1 - t0));
            documentTimes.push_back(Milliseconds(t2 - t1));
        }
    }
    // The link ends with the engine.
    engine.Stop();
    delete feed;
    return {Median(stationTimes),    Median(floorTimes),    Median(statementTimes),
            Median(resultListTimes), Median(documentTimes), resultBody.size()};
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    try {
        const int competitors = argc > 1 ? std::atoi(argv[1]) : 1000;
        if (competitors <= 0) {
            throw std::invalid_argument("not a number of competitors");
        }
        const int repetitions = argc > 2 ? std::max(5, std::atoi(argv[2])) : 60;
        std::random_device device;
        const std::filesystem::path root = std::filesystem::temp_directory_path() /
                                           ("orvana_bench_station_finish_" + std::to_string(device()));
        std::filesystem::create_directories(root / "config");
        // The stored password's key lives in the user's configuration folder: a fresh one.
        qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(root.string() + "/config"));
        publish::GlobalInit();

        const TimingFiles files =
            TimingFiles::Write(root / "chronyx", testsupport::RandomRace(competitors, 1000));
        testsupport::RecordingServer web;
        const std::filesystem::path ini = root / "orvana_ruru.ini";
        testsupport::StationSettings settingsFile;
        settingsFile.timingDir = root / "chronyx";
        settingsFile.webBaseUrl = web.BaseUrl();
        settingsFile.nat = true;
        settingsFile.club = true;
        if (!testsupport::WriteStationSettings(ini, settingsFile)) {
            throw std::runtime_error("cannot write the settings file");
        }

        std::printf("finish line to finish and result documents, %d competitors, medians of %d\n",
                    competitors, repetitions);
        std::printf("%4s %12s %10s %6s   %14s %15s %14s %13s\n", "heat", "station[ms]", "floor[ms]", "ratio",
                    "statement[ms]", "resultlist[ms]", "documents[ms]", "result[bytes]");
        // A first round unprinted: the first one pays for warming up this process's heap.
        MeasureHeat(1, competitors, files, ini, web, 10);
        for (int heat : {1, 2}) {
            const Figures f = MeasureHeat(heat, competitors, files, ini, web, repetitions);
            std::printf("%4d %12.2f %10.2f %6.2f   %14.2f %15.2f %14.2f %13zu\n", heat, f.station, f.floor,
                        f.station / f.floor, f.statement, f.resultList, f.documents, f.resultBytes);
        }
        std::printf("goal: ratio <= 1.3\n");
        std::filesystem::remove_all(root);
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_station_finish: %s\n", e.what());
        return 1;
    }
}
