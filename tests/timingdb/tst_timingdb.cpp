#include "tst_timingdb.h"

#include <QTest>

QTEST_APPLESS_MAIN(TestTimingDb)
