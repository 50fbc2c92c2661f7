// The timing-database tests are one class whose slots live in one source
// file per topic (tst_racetime.cpp, tst_connection.cpp, ...).
#include "tst_timingdb.h"

#include "testmain.h"

ORVANA_TEST_CLASS(TimingDbTest)
