// Look-up of a competitor on the course by start number.

#include "text/fields.h"
#include "text/utf8.h"
#include "timingdb/connection.h"
#include "timingdb/racetime.h"
#include "timingdb/reader.h"

#include <cstdint>

namespace timingdb {

using detail::Field;
using detail::Query;
using detail::QueryScope;

// Builds one statement from the heat and the wanted columns, and reads its first row. A success
// without a value means that no competitor has this start number; a failure means that the
// statement could not be built or run.
orvana::Result<std::optional<race::CourseCompetitor>>
Reader::GetCourseCompetitor(const std::string& currentHeat, const std::string& startNumber,
                            race::ListColumns columns) {
    using Found = orvana::Result<std::optional<race::CourseCompetitor>>;
    if (!event_) {
        return Found::Failure("the event database is not open");
    }
    const std::optional<long long> heat = text::ParseDecimal(currentHeat);
    if (!heat) {
        return Found::Failure("heat \"" + currentHeat + "\" is not a number");
    }
    // Every heat above 1 takes the run time from the heat 1 table, so heat "3" does so just as "2"
    // does. For heat "1" the run time is the placeholder and the attached database is not named at
    // all.
    const bool secondHeat = *heat > 1;
    // Switched-off columns come back as the placeholder from the statement
    // itself; the start number is only ever a bound value.
    std::string sql =
        "SELECT TCOMPETITORS.C_FIRST_NAME AS C_FIRST_NAME, TCOMPETITORS.C_LAST_NAME AS C_LAST_NAME, "
        "TCOMPETITORS.C_CATEGORY AS C_CATEGORY, ";
    // Each choice keeps the same alias, so the reads by column name below work whichever columns
    // are switched off.
    sql += columns.club ? "TCOMPETITORS.C_CLUB" : "'&nbsp'";
    sql += " AS CLUB, ";
    sql += columns.nation ? "TCOMPETITORS.C_NATION" : "'&nbsp'";
    sql += " AS NAT, ";
    sql += secondHeat ? "H1.C_TIME" : "'&nbsp'";
    sql += " AS RUNTIME FROM TCOMPETITORS";
    if (secondHeat) {
        // A left join, so that a competitor without a time in heat 1 is still found; the run time
        // is then NULL in the row.
        sql += " LEFT JOIN SQLiteEx.TTIMEINFOS_HEAT1 AS H1 ON (TCOMPETITORS.C_NUM=H1.C_NUM)";
    }
    sql += " WHERE TCOMPETITORS.C_NUM=?";

    std::string reason;
    Query* ready = Ready(event_.get(), "event", reason);
    if (ready == nullptr) {
        return Found::Failure(std::move(reason));
    }
    Query& query = *ready;
    QueryScope scope(query);
    if (!query.Open(sql, {startNumber})) {
        return Found::Failure(event_->Names() + ": " + query.Error());
    }
    // No row is an answer, not an error: the caller can tell an unknown start number from a failed
    // look-up.
    if (query.Eof()) {
        return Found::Success(std::nullopt);
    }
    race::CourseCompetitor competitor;
    // The order of the reads decides what a partial result holds: if CLUB throws, the names and
    // the category are returned, while club, nation and run time keep their initial values.
    try {
        competitor.firstName = detail::ValueAt(query, query.Column("C_FIRST_NAME"));
        competitor.lastName = detail::ValueAt(query, query.Column("C_LAST_NAME"));
        competitor.category = detail::ValueAt(query, query.Column("C_CATEGORY"));
        competitor.club = detail::ValueAt(query, query.Column("CLUB"));
        competitor.nation = detail::ValueAt(query, query.Column("NAT"));
        competitor.runTime = detail::ValueAt(query, query.Column("RUNTIME"));
    } catch (const std::exception& e) {
        // The statement ran; the values read before the failure stay.
        return Found::Partial(std::move(competitor), event_->Names() + ": " + e.what());
    }
    return Found::Success(std::move(competitor));
}

} // namespace timingdb
