#include "timingdb/resultsql.h"

#include "race/resultcolumns.h"

#include <string_view>

namespace timingdb::detail {

namespace {

// Times are stored in thousandths and become hundredths by integer division;
// the second-heat total is the sum of the two truncated heat times. In the
// first heat the pass knows BIB2, STATUS2, SECTIME and C_DATA2 (the
// placeholder) and RUNTIME (C_TIME_ALL) without reading them.
constexpr std::string_view kBothHeats = "H1.C_STATUS AS C_STATUS_ALL, H1.C_DATA1 AS C_DATA1_ALL, ";

constexpr std::string_view kFirstHeat =
    "'&nbsp' AS BIB2, '&nbsp' AS STATUS2, H1.C_TIME/10 AS C_TIME_ALL, H1.C_TIME/10 AS RUNTIME, "
    "'&nbsp' AS SECTIME, '&nbsp' AS C_DATA2 "
    "FROM SQLiteEx.TTIMEINFOS_HEAT1 AS H1 LEFT JOIN TCOMPETITORS ON (H1.C_NUM=TCOMPETITORS.C_NUM) "
    "WHERE (C_TIME_ALL>0 OR C_STATUS_ALL>0) ORDER BY CAT, C_STATUS_ALL, C_TIME_ALL";

constexpr std::string_view kSecondHeat =
    "H1.C_NUM AS BIB2, H2.C_STATUS AS STATUS2, (H2.C_TIME/10)+(H1.C_TIME/10) AS C_TIME_ALL, "
    "(H1.C_TIME/10) AS RUNTIME, (H2.C_TIME/10) AS SECTIME, H2.C_DATA1 AS C_DATA2 "
    "FROM SQLiteEx.TTIMEINFOS_HEAT2 AS H2 LEFT JOIN TCOMPETITORS ON (H2.C_NUM=TCOMPETITORS.C_NUM) "
    "LEFT JOIN SQLiteEx.TTIMEINFOS_HEAT1 AS H1 ON (H2.C_NUM=H1.C_NUM) "
    "WHERE (H2.C_TIME>0 OR C_STATUS_ALL>0 OR STATUS2>0) ORDER BY CAT, C_STATUS_ALL OR STATUS2, C_TIME_ALL";

std::string Statement(bool secondHeat) {
    std::string sql = "SELECT ";
    for (const race::ResultColumn& column : race::kResultColumns) {
        const std::string_view read = secondHeat ? column.secondHeatSql : column.firstHeatSql;
        if (!read.empty()) {
            sql += read;
            sql += " AS ";
            sql += column.name;
            sql += ", ";
        }
    }
    sql += kBothHeats;
    sql += secondHeat ? kSecondHeat : kFirstHeat;
    return sql;
}

} // namespace

const std::string& ResultStatement(bool secondHeat) {
    static const std::string kFirstHeatStatement = Statement(false);
    static const std::string kSecondHeatStatement = Statement(true);
    return secondHeat ? kSecondHeatStatement : kFirstHeatStatement;
}

} // namespace timingdb::detail
