// Cost of GetResultList against the bare cost of its statement.
//
// For generated two-heat races of 100, 1000 and 5000 competitors (or the sizes
// given on the command line), and for each heat, the program times in the same
// run and on the same files:
//   bare    preparing the result statement with the SQLite C API on a
//           connection opened like the module's, stepping all rows, finalizing;
//   module  GetResultList on an open timingdb::Reader (the same statement, plus the
//           ranking and the rows as records), with a finish line of ten start numbers.
// The two are measured alternately and the medians compared. The goal is a
// ratio of at most 1.3 at 1000 competitors, and a cost per competitor that
// stays flat as the field grows.

#include "bare_connection.h"
#include "bench_figures.h"
#include "timing_fixture.h"
#include "timingdb/racetime.h"
#include "timingdb/reader.h"
#include "timingdb/resultsql.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <sqlite3.h>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using bench::Clock;
using bench::Median;
using bench::Microseconds;
using bench::TemporaryFolder;

std::vector<int> Sizes(int argc, char** argv) {
    std::vector<int> sizes;
    for (int i = 1; i < argc; ++i) {
        const int n = std::atoi(argv[i]);
        if (n <= 0) {
            throw std::invalid_argument(std::string("not a number of competitors: ") + argv[i]);
        }
        sizes.push_back(n);
    }
    if (sizes.empty()) {
        sizes = {100, 1000, 5000};
    }
    return sizes;
}

} // namespace

int main(int argc, char** argv) {
    try {
        const std::vector<int> sizes = Sizes(argc, argv);
        std::random_device device;
        const TemporaryFolder root(std::filesystem::temp_directory_path() /
                                   ("orvana_bench_resultlist_" + std::to_string(device())));

        std::printf("%11s %4s %6s %10s %13s %6s %16s\n", "competitors", "heat", "rows", "bare[us]",
                    "module[us]", "ratio", "module/comp[us]");
        for (int competitors : sizes) {
            const testsupport::TimingRace race =
                testsupport::RandomRace(competitors, static_cast<std::uint32_t>(competitors));
            const testsupport::TimingFiles files =
                testsupport::TimingFiles::Write(root.Path() / std::to_string(competitors), race);
            using File = testsupport::TimingFiles::File;

            timingdb::Reader module;
            if (!module.OpenEventDb(files.EventBase())) {
                throw std::runtime_error("the module cannot open the event database");
            }
            bench::BareConnection bare(testsupport::PathUtf8(files.Path(File::Event)),
                                       testsupport::PathUtf8(files.Path(File::Companion)));

            // A finish line of ten finishers spread over the field.
            std::vector<std::string> finishFields{"F"};
            for (int k = 0; k < 10; ++k) {
                finishFields.push_back(std::to_string(1 + k * competitors / 10));
                finishFields.push_back("0");
            }

            // Enough repetitions for about a second per heat and size.
            const int repetitions = std::max(15, 400000 / competitors);
            for (const char* heat : {"1", "2"}) {
                const char* sql = timingdb::detail::ResultStatement(heat[0] != '1').c_str();
                std::vector<double> bareTimes;
                std::vector<double> moduleTimes;
                int rows = 0;
                std::size_t resultRows = 0;
                // Kept from one call to the next, as the station keeps it.
                race::ResultList list;
                for (int r = -3; r < repetitions; ++r) {
                    // Alternate which of the two runs first, so that neither
                    // always finds the caches as the other left them.
                    double bareTime = 0;
                    double moduleTime = 0;
                    for (int turn = 0; turn < 2; ++turn) {
                        if ((turn == 0) == (r % 2 == 0)) {
                            const auto t0 = Clock::now();
                            rows = bare.Run(sql);
                            bareTime = Microseconds(Clock::now() - t0);
                        } else {
                            const auto t0 = Clock::now();
                            if (!module.GetResultList(heat, finishFields, list)) {
                                throw std::runtime_error("GetResultList failed");
                            }
                            moduleTime = Microseconds(Clock::now() - t0);
                            resultRows = list.results.size();
                        }
                    }
                    if (r >= 0) { // the first runs only warm the caches
                        bareTimes.push_back(bareTime);
                        moduleTimes.push_back(moduleTime);
                    }
                }
                const double bareMedian = Median(bareTimes);
                const double moduleMedian = Median(moduleTimes);
                std::printf("%11d %4s %6d %10.1f %13.1f %6.2f %16.3f   (%zu result rows)\n", competitors,
                            heat, rows, bareMedian, moduleMedian, moduleMedian / bareMedian,
                            moduleMedian / competitors, resultRows);
            }
        }
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_resultlist: %s\n", e.what());
        return 1;
    }
}
