/*
 * Feeds FormatRaceTime texts of hundredths and compares the outcome: one table holds numbers that
 * must convert exactly, the other holds texts that must be refused with a reason. Qt Test runs
 * each slot ending in _data first, then the slot of the same name once per row, and QFETCH finds a
 * column by name, so names and types must agree with addColumn.
 */
#include "testmain.h"
#include "timingdb/reader.h"

#include <QObject>
#include <QTest>
#include <stdexcept>
#include <string>

using namespace Qt::StringLiterals;
using timingdb::FormatRaceTime;

// The race time as the result lists show it, from hundredths.
class RaceTimeTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void formatRaceTime_data();
    void formatRaceTime();
    void formatRaceTimeRejectsNonIntegers_data();
    void formatRaceTimeRejectsNonIntegers();
};

void RaceTimeTest::formatRaceTime_data() {
    QTest::addColumn<QString>("hundredths");
    QTest::addColumn<QString>("expected");
    QTest::newRow("zero is empty") << u"0"_s << u""_s;
    QTest::newRow("hundredths only") << u"5"_s << u"0.05"_s;
    QTest::newRow("single-digit seconds") << u"523"_s << u"5.23"_s;
    QTest::newRow("under a minute") << u"4523"_s << u"45.23"_s;
    QTest::newRow("just under a minute") << u"5999"_s << u"59.99"_s;
    QTest::newRow("one minute") << u"6000"_s << u"1:00.00"_s;
    QTest::newRow("minutes with padded seconds") << u"6543"_s << u"1:05.43"_s;
    QTest::newRow("two heats") << u"9123"_s << u"1:31.23"_s;
    // Minutes are the largest unit: 360000 / 6000 gives 60 minutes, and no hours field appears.
    QTest::newRow("an hour") << u"360000"_s << u"60:00.00"_s;
    QTest::newRow("leading zeros") << u"007"_s << u"0.07"_s;
    // The sign goes in front of the formatted magnitude: 6543 is one minute (6000) plus 543, so
    // 1:05.43 becomes -1:05.43.
    QTest::newRow("negative keeps its digits") << u"-6543"_s << u"-1:05.43"_s;
}

void RaceTimeTest::formatRaceTime() {
    QFETCH(QString, hundredths);
    QFETCH(QString, expected);
    const auto formatted = FormatRaceTime(hundredths.toStdString());
    QVERIFY(formatted);
    QCOMPARE(QString::fromStdString(formatted.value), expected);
}

void RaceTimeTest::formatRaceTimeRejectsNonIntegers_data() {
    QTest::addColumn<QString>("text");
    QTest::newRow("empty") << QString();
    QTest::newRow("placeholder") << u"&nbsp"_s;
    QTest::newRow("real") << u"4523.5"_s;
    QTest::newRow("blank") << u" 45"_s;
    QTest::newRow("trailing text") << u"45s"_s;
    QTest::newRow("too large") << u"99999999999999999999"_s;
}

void RaceTimeTest::formatRaceTimeRejectsNonIntegers() {
    QFETCH(QString, text);
    const auto formatted = FormatRaceTime(text.toStdString());
    QVERIFY(!formatted);
    QVERIFY(formatted.reason.starts_with("not a time in hundredths"));
}

ORVANA_TEST_CLASS(RaceTimeTest)
#include "tst_racetime.moc"
