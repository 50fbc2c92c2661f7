#pragma once

// The result-list statements of the first and the second heat.

#include <string>

namespace timingdb::detail {

// The statement of the first heat, or of the second when `secondHeat`. It
// selects the columns of the result row that race::kResultColumns reads from
// the timing database, under the table's names, and the values the result
// pass works with (BIB2, C_STATUS_ALL, STATUS2, C_TIME_ALL, RUNTIME, SECTIME,
// C_DATA1_ALL, C_DATA2); the WHERE and ORDER BY clauses refer to those names
// (CAT is the row's category). Made once; the text stays for the program's
// life.
const std::string& ResultStatement(bool secondHeat);

} // namespace timingdb::detail
