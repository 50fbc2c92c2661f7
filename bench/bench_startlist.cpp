// Cost of GetStartListChanges as the number of update values grows.
//
// Every sync line of the feed refreshes the start-list change record. For
// companion files with 5 000, 10 000, 20 000, 40 000 and 100 000 start-list
// rows in TUPDATEVALUES (or the numbers given on the command line) the program
// times, on the same files:
//   bare    the statement of the refresh, prepared and stepped with the SQLite
//           C API on a connection opened like the module's;
//   first   GetStartListChanges on an empty record (after a reconnect: every
//           table is new);
//   steady  GetStartListChanges on a record that knows every table, one value
//           changed since the last refresh (a sync line in a running race).
// It prints the medians and the cost per row. The goal is a cost per row that
// stays flat as the rows grow, and 100 000 rows well under a second.

#include "bare_connection.h"
#include "bench_figures.h"
#include "timing_fixture.h"
#include "timingdb/reader.h"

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
using bench::TemporaryFolder;

constexpr const char* kRefreshSql = "SELECT TABLENAME, UPDATEVALUE FROM SQLiteEx.TUPDATEVALUES "
                                    "WHERE TABLENAME LIKE 'TSTARTLIST_HEAT%'";

std::vector<int> Sizes(int argc, char** argv) {
    std::vector<int> sizes;
    for (int i = 1; i < argc; ++i) {
        const int n = std::atoi(argv[i]);
        if (n <= 0) {
            throw std::invalid_argument(std::string("not a number of rows: ") + argv[i]);
        }
        sizes.push_back(n);
    }
    if (sizes.empty()) {
        sizes = {5000, 10000, 20000, 40000, 100000};
    }
    return sizes;
}

// A companion file whose TUPDATEVALUES has `rows` start-list tables (and as
// many other tables, which the statement filters out), in shuffled order.
testsupport::TimingRace UpdateValuesRace(int rows) {
    testsupport::TimingRace race = testsupport::BasicRace(1, 1);
    std::vector<testsupport::UpdateValue> values;
    values.reserve(static_cast<std::size_t>(rows) * 2);
    for (int i = 1; i <= rows; ++i) {
        values.push_back({"TSTARTLIST_HEAT" + std::to_string(i), 1000 + i});
        values.push_back({"TTIMEINFOS_HEAT" + std::to_string(i), i});
    }
    std::mt19937 rng(static_cast<std::uint32_t>(rows));
    std::shuffle(values.begin(), values.end(), rng);
    race.updateValues = std::move(values);
    return race;
}

void TakeMarks(race::StartListRecord& record) {
    for (race::StartListEntry& entry : record) {
        entry.changed = false;
    }
}

} // namespace

int main(int argc, char** argv) {
    try {
        const std::vector<int> sizes = Sizes(argc, argv);
        std::random_device device;
        const TemporaryFolder root(std::filesystem::temp_directory_path() /
                                   ("orvana_bench_startlist_" + std::to_string(device())));

        std::printf("%7s %9s %10s %11s %15s %16s\n", "rows", "bare[ms]", "first[ms]", "steady[ms]",
                    "first/row[us]", "steady/row[us]");
        for (int rows : sizes) {
            const testsupport::TimingFiles files =
                testsupport::TimingFiles::Write(root.Path() / std::to_string(rows), UpdateValuesRace(rows));
            using File = testsupport::TimingFiles::File;

            timingdb::Reader module;
            if (!module.OpenEventDb(files.EventBase())) {
                throw std::runtime_error("the module cannot open the event database");
            }
            bench::BareConnection bare(testsupport::PathUtf8(files.Path(File::Event)),
                                       testsupport::PathUtf8(files.Path(File::Companion)));

            const int repetitions = std::max(5, 200000 / rows);
            std::vector<double> bareTimes;
            std::vector<double> firstTimes;
            std::vector<double> steadyTimes;
            for (int r = -1; r < repetitions; ++r) {
                auto t0 = Clock::now();
                if (bare.Run(kRefreshSql) != rows) {
                    throw std::runtime_error("the statement did not return every row");
                }
                const double bareTime = Milliseconds(Clock::now() - t0);

                race::StartListRecord state;
                t0 = Clock::now();
                if (!module.GetStartListChanges(state)) {
                    throw std::runtime_error("GetStartListChanges failed on an empty record");
                }
                const double firstTime = Milliseconds(Clock::now() - t0);
                if (state.size() != static_cast<std::size_t>(rows)) {
                    throw std::runtime_error("the record does not hold every table");
                }
                TakeMarks(state);

                // One table changed since the last refresh.
                state[state.size() / 2].updateValue = "0";
                t0 = Clock::now();
                if (!module.GetStartListChanges(state)) {
                    throw std::runtime_error("GetStartListChanges failed on a known record");
                }
                const double steadyTime = Milliseconds(Clock::now() - t0);
                const auto marked = std::count_if(state.begin(), state.end(),
                                                  [](const race::StartListEntry& e) { return e.changed; });
                if (marked != 1) {
                    throw std::runtime_error("the steady refresh did not mark exactly the changed table");
                }

                if (r >= 0) { // the first round only warms the caches
                    bareTimes.push_back(bareTime);
                    firstTimes.push_back(firstTime);
                    steadyTimes.push_back(steadyTime);
                }
            }
            const double first = Median(firstTimes);
            const double steady = Median(steadyTimes);
            std::printf("%7d %9.2f %10.2f %11.2f %15.3f %16.3f\n", rows, Median(bareTimes), first, steady,
                        first * 1000 / rows, steady * 1000 / rows);
        }
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_startlist: %s\n", e.what());
        return 1;
    }
}
