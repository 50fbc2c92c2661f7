/*
 * Turns one semicolon-separated line of start numbers and times into a grid of display texts.
 * FillCourseGrid starts from a grid full of placeholders, asks the caller's lookup for each
 * competitor and overwrites the cells it has data for. Where a first-heat run time is known, the
 * time shown is the difference, and a difference that cannot be formed fails the whole grid.
 */
#include "publish/course.h"

#include "text/fields.h"

#include <algorithm>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

namespace publish {

namespace {

std::optional<long long> Difference(long long time, long long runTime) {
    constexpr long long kMax = std::numeric_limits<long long>::max();
    constexpr long long kMin = std::numeric_limits<long long>::min();
    // Tested before subtracting, because signed overflow is undefined. With runTime 5, a time of
    // kMin + 3 lies below kMin + 5 and is refused.
    if ((runTime > 0 && time < kMin + runTime) || (runTime < 0 && time > kMax + runTime)) {
        return std::nullopt;
    }
    return time - runTime;
}

std::string CourseTimeMessage(const std::string& startNumber, const std::string& time,
                              const std::string& runTime) {
    std::string message = "start number ";
    message += startNumber;
    message += ": the time \"";
    message += time;
    message += "\" minus the first-heat run time \"";
    message += runTime;
    message += "\" is not a whole number in range";
    return message;
}

std::string Shown(const race::Value& value) {
    return value ? *value : std::string(text::kPlaceholder);
}

} // namespace

CourseGrid EmptyCourseGrid() {
    CourseGrid grid;
    for (auto& row : grid) {
        row.fill(std::string(text::kPlaceholder));
    }
    return grid;
}

orvana::Result<CourseGrid> FillCourseGrid(std::string_view runLine, const CourseLookup& lookup) {
    const std::vector<std::string> fields = text::SplitFields(runLine, ';');
    // The first field is skipped and the rest are read in pairs: six fields give (6 - 1) / 2 = 2
    // pairs, and the odd last field is ignored. Without the test for empty, size() - 1 would wrap
    // around.
    const std::size_t pairs = fields.empty() ? 0 : std::min((fields.size() - 1) / 2, kCourseRows);
    CourseGrid grid = EmptyCourseGrid();
    for (std::size_t k = 0; k < pairs; ++k) {
        const std::string& startNumber = fields[2 * k + 1];
        const std::string& time = fields[2 * k + 2];
        auto& row = grid[k];
        row[1] = startNumber;
        row[6] = time;
        race::CourseCompetitor competitor;
        // An unknown start number keeps its row, with just the number and the time as received.
        if (!lookup(startNumber, competitor)) {
            continue;
        }
        std::string name = Shown(competitor.lastName) + ' ' + Shown(competitor.firstName);
        if (text::TrimBlanks(name) != "&nbsp &nbsp") {
            row[2] = std::move(name);
        }
        row[3] = Shown(competitor.category);
        row[10] = Shown(competitor.club);
        row[12] = Shown(competitor.nation);
        const std::string runTime = Shown(competitor.runTime);
        if (runTime != text::kPlaceholder) {
            const std::optional<long long> total = text::ParseDecimal(time);
            const std::optional<long long> firstRun = text::ParseDecimal(runTime);
            const std::optional<long long> difference =
                total && firstRun ? Difference(*total, *firstRun) : std::optional<long long>();
            // A time or run time that does not parse ends up here too, not only an overflow.
            if (!difference) {
                return orvana::Result<CourseGrid>::Failure(CourseTimeMessage(startNumber, time, runTime));
            }
            // Replaces the time as received: 9500 with a run time of 4700 shows 4800.
            row[6] = std::to_string(*difference);
        }
    }
    return orvana::Result<CourseGrid>::Success(std::move(grid));
}

} // namespace publish
