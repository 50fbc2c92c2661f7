#pragma once

// The result-list statements of the first and the second heat.

namespace timingdb::detail {

// Result columns are read by name; the aliases here are also what the WHERE and
// ORDER BY clauses refer to. Times are stored in thousandths and become
// hundredths by integer division; the second-heat total is the sum of the two
// truncated heat times. The competitor columns are qualified so that a time
// table with a column of the same name cannot make the statement ambiguous.
inline constexpr const char* kFirstHeatSql =
    "SELECT TCOMPETITORS.C_CLUB AS CLUB, TCOMPETITORS.C_NATION AS NAT, '&nbsp' AS RANK, H1.C_NUM AS BIB, "
    "'&nbsp' AS BIB2, TCOMPETITORS.C_LAST_NAME||' '||TCOMPETITORS.C_FIRST_NAME AS NAME, "
    "TCOMPETITORS.C_CATEGORY AS CAT, '&nbsp' AS TIME, '&nbsp' AS DIFF, H1.C_STATUS AS C_STATUS_ALL, "
    "'&nbsp' AS STATUS2, H1.C_TIME/10 AS C_TIME_ALL, H1.C_TIME/10 AS RUNTIME, '&nbsp' AS SECTIME, "
    "H1.C_DATA1 AS C_DATA1_ALL, '&nbsp' AS C_DATA2 "
    "FROM SQLiteEx.TTIMEINFOS_HEAT1 AS H1 LEFT JOIN TCOMPETITORS ON (H1.C_NUM=TCOMPETITORS.C_NUM) "
    "WHERE (C_TIME_ALL>0 OR C_STATUS_ALL>0) ORDER BY CAT, C_STATUS_ALL, C_TIME_ALL";

inline constexpr const char* kSecondHeatSql =
    "SELECT TCOMPETITORS.C_CLUB AS CLUB, TCOMPETITORS.C_NATION AS NAT, '&nbsp' AS RANK, H2.C_NUM AS BIB, "
    "H1.C_NUM AS BIB2, TCOMPETITORS.C_LAST_NAME||' '||TCOMPETITORS.C_FIRST_NAME AS NAME, "
    "TCOMPETITORS.C_CATEGORY AS CAT, '&nbsp' AS TIME, '&nbsp' AS DIFF, H1.C_STATUS AS C_STATUS_ALL, "
    "H2.C_STATUS AS STATUS2, (H2.C_TIME/10)+(H1.C_TIME/10) AS C_TIME_ALL, (H1.C_TIME/10) AS RUNTIME, "
    "(H2.C_TIME/10) AS SECTIME, H1.C_DATA1 AS C_DATA1_ALL, H2.C_DATA1 AS C_DATA2 "
    "FROM SQLiteEx.TTIMEINFOS_HEAT2 AS H2 LEFT JOIN TCOMPETITORS ON (H2.C_NUM=TCOMPETITORS.C_NUM) "
    "LEFT JOIN SQLiteEx.TTIMEINFOS_HEAT1 AS H1 ON (H2.C_NUM=H1.C_NUM) "
    "WHERE (H2.C_TIME>0 OR C_STATUS_ALL>0 OR STATUS2>0) ORDER BY CAT, C_STATUS_ALL OR STATUS2, C_TIME_ALL";

} // namespace timingdb::detail
