/*
 * Declares one Qt Test class whose private slots are found through the meta-object and run in the
 * order of declaration. A slot ending in "_data" is not a test itself: it fills a table, and the
 * slot of the same name without the suffix then runs once for every row. No init or cleanup slot
 * is declared, so Qt Test does no shared set-up between tests.
 */
#pragma once

#include <QObject>

// Tests of the timing-database module on real SQLite files written by the
// timing fixture. The slots are spread over one source file per area.
class TimingDbTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // tst_racetime.cpp
    void formatRaceTime_data();
    // The pairing with the "_data" slot is by name alone. Renaming just one of the two still
    // compiles, but the test then runs without its table and its QFETCH finds no data.
    void formatRaceTime();
    void formatRaceTimeRejectsNonIntegers_data();
    void formatRaceTimeRejectsNonIntegers();

    // tst_connection.cpp
    void onlineParameters();
    // A slot without a "_data" partner runs once; it must be defined in one source file, or
    // linking fails.
    void openTwiceKeepsTheOpenConnection();
    void closeWithNothingOpen();
    void parameterReads_data();
    void parameterReads();
    void readsWithoutConnectionFail();
    void eventTitles_data();
    void eventTitles();
    void eventFileNames();
    void openFailures_data();
    void openFailures();
    void unusualDirectoryNames_data();
    void unusualDirectoryNames();

    // tst_startlist.cpp
    void startListChangesFirstRefresh();
    void startListChangesFollowUpdates();
    void startListChangesFirstEntryOfAName();
    void startListChangesEmptyUpdateValue();
    void startListChangesFailures();
    void startListNatClub_data();
    void startListNatClub();
    void startListRows();
    void startListEscaping();
    void startListTableNames();

    // tst_resultlist.cpp
    void ranking_data();
    void ranking();
    void firstHeatRows();
    void categoryPaging_data();
    void categoryPaging();
    void firstHeatStatuses_data();
    void firstHeatStatuses();
    void secondHeat_data();
    void secondHeat();
    void secondHeatWithoutFirstHeatRecord();
    void finishRows();
    void finishRowsOfStatuses();
    void leaderMargin_data();
    void leaderMargin();
    void heatSelection_data();
    void heatSelection();
    void failureWhileReadingRows_data();
    void failureWhileReadingRows();
    void resultRowsAreValidText();

    // tst_course.cpp
    void courseCompetitor_data();
    void courseCompetitor();
    void courseCompetitorFailures();
    void courseStartNumberIsOnlyAValue_data();
    void courseStartNumberIsOnlyAValue();

    // tst_locking.cpp
    void readWaitsForCommitOfWriter();
    void readGivesUpWhenWriterHoldsOn_data();
    void readGivesUpWhenWriterHoldsOn();
    void readsDuringWriteTransaction_data();
    void readsDuringWriteTransaction();
    void readsLeaveNoLockBehind_data();
    void readsLeaveNoLockBehind();

    // tst_replaced.cpp
    void readsFollowAReplacedFile_data();
    void readsFollowAReplacedFile();
};
