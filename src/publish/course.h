#pragma once

// The course grid: who is on the course now, from the last run line of a
// chunk and what the timing database knows of each competitor.

#include "race/records.h"
#include "text/result.h"

#include <array>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace publish {

// Four rows (the first four pairs of a run line) of thirteen values. Column 1
// start number, 2 name, 3 category, 6 time, 10 club, 12 nation; the others
// always text::kPlaceholder.
inline constexpr std::size_t kCourseRows = 4;
inline constexpr std::size_t kCourseColumns = 13;
using CourseGrid = std::array<std::array<std::string, kCourseColumns>, kCourseRows>;

// A grid with every value text::kPlaceholder.
CourseGrid EmptyCourseGrid();

// Looks a start number up. Gets an empty competitor; returns true when the
// query ran (also for an unknown start number, which leaves it empty), false
// when the event database could not be queried.
using CourseLookup = std::function<bool(const std::string& startNumber, race::CourseCompetitor& competitor)>;

// Fills the course grid from a run line, passed whole:
// 1. the line is split at ";"; the first field (the line's kind) is skipped
//    and the following fields are read in pairs, start number and time, at
//    most four pairs; a lone last field is ignored;
// 2. row k gets the start number in column 1 and the time in column 6;
// 3. when the lookup succeeds, column 2 gets "<last name> <first name>"
//    (text::kPlaceholder when neither is known), columns 3, 10 and 12 the
//    category, club and nation, and, when the first-heat run time is known,
//    column 6 the time minus the run time in decimal (negative results keep
//    their sign); when the lookup fails the row keeps only the number and the
//    time.
// Fails, saying which start number and values, when that subtraction meets a
// value that is not a whole decimal number, or a difference out of range: the
// course document of that run line cannot be made. Lookups of the earlier
// pairs have run by then.
orvana::Result<CourseGrid> FillCourseGrid(std::string_view runLine, const CourseLookup& lookup);

} // namespace publish
