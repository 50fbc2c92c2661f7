// Look-up of a competitor on the course by start number.

#include "text/fields.h"
#include "text/utf8.h"
#include "timingdb/connection.h"
#include "timingdb/rowtext.h"
#include "timingdb/uSQLiteComm.h"

#include <cstdint>

namespace uSQLiteComm {

using detail::Field;
using detail::Query;
using detail::QueryScope;

bool SQLiteComm::GetCourseCompetitor(const std::string& currentHeat, const std::string& startNumber,
                                     const std::string& nat, const std::string& club, std::string& lastName,
                                     std::string& firstName, std::string& category, std::string& clubOut,
                                     std::string& nation, std::string& runTime) {
    lastError_.clear();
    if (!event_) {
        return Fail("the event database is not open");
    }
    const std::optional<long long> heat = text::ParseDecimal(currentHeat);
    if (!heat) {
        return Fail("heat \"" + currentHeat + "\" is not a number");
    }
    const bool secondHeat = *heat > 1;
    // Switched-off columns come back as the placeholder from the statement
    // itself; the start number is only ever a bound value.
    std::string sql =
        "SELECT TCOMPETITORS.C_FIRST_NAME AS C_FIRST_NAME, TCOMPETITORS.C_LAST_NAME AS C_LAST_NAME, "
        "TCOMPETITORS.C_CATEGORY AS C_CATEGORY, ";
    sql += club == "1" ? "TCOMPETITORS.C_CLUB" : "'&nbsp'";
    sql += " AS CLUB, ";
    sql += nat == "1" ? "TCOMPETITORS.C_NATION" : "'&nbsp'";
    sql += " AS NAT, ";
    sql += secondHeat ? "H1.C_TIME" : "'&nbsp'";
    sql += " AS RUNTIME FROM TCOMPETITORS";
    if (secondHeat) {
        sql += " LEFT JOIN SQLiteEx.TTIMEINFOS_HEAT1 AS H1 ON (TCOMPETITORS.C_NUM=H1.C_NUM)";
    }
    sql += " WHERE TCOMPETITORS.C_NUM=?";

    Query* ready = Ready(event_.get(), "event");
    if (ready == nullptr) {
        return false;
    }
    Query& query = *ready;
    QueryScope scope(query);
    if (!query.Open(sql, {startNumber})) {
        return Fail(event_->Names() + ": " + query.Error());
    }
    try {
        if (!query.Eof()) {
            auto read = [&query](const char* column, std::string& out) {
                const Field field = query.Get(query.Column(column));
                out = field.null ? std::string(text::kPlaceholder) : text::ValidUtf8(field.text);
            };
            read("C_FIRST_NAME", firstName);
            read("C_LAST_NAME", lastName);
            read("C_CATEGORY", category);
            read("CLUB", clubOut);
            read("NAT", nation);
            read("RUNTIME", runTime);
        }
    } catch (const std::exception& e) {
        // The statement ran; the outputs read before the failure keep their values.
        lastError_ = event_->Names() + ": " + e.what();
    }
    return true;
}

} // namespace uSQLiteComm
