#pragma once

// The columns of a row of the result list and the finish list, in their order
// on the wire. This table is the one statement of the row's layout: the
// timing-database reader's result statements select the columns it reads
// from there, the result pass fills a row column by column, the writer
// writes a row by it, and the live-results receiver checks a row's length
// and serves the positions to its live page from it. A new column is one
// entry here and its value in ResultRow; a value read as it stands needs
// nothing more (the pass copies it), one the pass computes needs its
// computation there.

#include "race/records.h"

#include <array>
#include <cstddef>
#include <stdexcept>
#include <string_view>

namespace race {

// How a column's value is written.
enum class ColumnWriting {
    Plain,        // the row's value, the placeholder where it is absent
    NatClub,      // the nation, the club, "nation/club" or the placeholder, as the operator's columns say
    ClubOrMargin, // the club; a category leader's margin while the club is not known
};

struct ResultColumn {
    // The column's name: the name of what the result statements select for
    // it, and how the live page knows the column.
    std::string_view name;
    // The row's value written in this column (none for the NAT/CLUB column,
    // which is made from the nation and the club).
    Value ResultRow::*value = nullptr;
    ColumnWriting writing = ColumnWriting::Plain;
    // What the first and the second heat's result statement read as `name`;
    // empty where the result pass makes the value (rank, times, gap).
    std::string_view firstHeatSql{};
    std::string_view secondHeatSql{};
    // A blank row shows this value (the start number of a finish pair that
    // has no row); every other column of a blank row is the placeholder.
    bool keptInBlank = false;
};

namespace detail {
inline constexpr std::string_view kCompetitorName =
    "TCOMPETITORS.C_LAST_NAME||' '||TCOMPETITORS.C_FIRST_NAME";
} // namespace detail

// The competitor's columns are qualified, so that a time table with a column
// of the same name cannot make the statements ambiguous.
inline constexpr std::array kResultColumns{
    ResultColumn{.name = "RANK", .value = &ResultRow::rank},
    ResultColumn{.name = "BIB",
                 .value = &ResultRow::startNumber,
                 .firstHeatSql = "H1.C_NUM",
                 .secondHeatSql = "H2.C_NUM",
                 .keptInBlank = true},
    ResultColumn{.name = "NAME",
                 .value = &ResultRow::name,
                 .firstHeatSql = detail::kCompetitorName,
                 .secondHeatSql = detail::kCompetitorName},
    ResultColumn{.name = "CAT",
                 .value = &ResultRow::category,
                 .firstHeatSql = "TCOMPETITORS.C_CATEGORY",
                 .secondHeatSql = "TCOMPETITORS.C_CATEGORY"},
    ResultColumn{.name = "NATCLUB", .writing = ColumnWriting::NatClub},
    ResultColumn{.name = "HEAT1", .value = &ResultRow::firstHeat},
    ResultColumn{.name = "HEAT2", .value = &ResultRow::secondHeat},
    ResultColumn{.name = "TIME", .value = &ResultRow::time},
    ResultColumn{.name = "DIFF", .value = &ResultRow::diff},
    ResultColumn{.name = "NAT",
                 .value = &ResultRow::nation,
                 .firstHeatSql = "TCOMPETITORS.C_NATION",
                 .secondHeatSql = "TCOMPETITORS.C_NATION"},
    ResultColumn{.name = "CLUB",
                 .value = &ResultRow::club,
                 .writing = ColumnWriting::ClubOrMargin,
                 .firstHeatSql = "TCOMPETITORS.C_CLUB",
                 .secondHeatSql = "TCOMPETITORS.C_CLUB"},
};

// The values of a data row.
inline constexpr std::size_t kResultRowLength = kResultColumns.size();
// A blank row leaves the last column out, as the service has always had it.
inline constexpr std::size_t kBlankRowLength = kResultRowLength - 1;

// The position of the column named `name`; a name the table does not have
// does not compile.
consteval std::size_t ResultColumnAt(std::string_view name) {
    for (std::size_t i = 0; i < kResultColumns.size(); ++i) {
        if (kResultColumns[i].name == name) {
            return i;
        }
    }
    throw std::out_of_range("no result column of that name");
}

} // namespace race
