#pragma once

// The race's data as the timing databases give it and the web service gets
// it: plain records, read by the timing-database module (timingdb) and put on
// the wire by the one writer of the publishing module (publish/writer.h).
// A value the timing software left empty (NULL) is absent here; the writer
// shows it as the placeholder. Texts are as read; the writer makes them valid
// UTF-8 and escapes them.

#include <optional>
#include <string>
#include <vector>

namespace race {

// A value of a column; absent where the timing database has NULL.
using Value = std::optional<std::string>;

// One start position of a start-list table, in start order.
struct StartListRow {
    Value line;        // C_LINE: the start position
    Value startNumber; // C_NUM
    Value name;        // last name, a blank, first name
    Value category;
    Value nation;
    Value club;
};

// One start-list table: the heat key of its name ("TSTARTLIST_HEAT2" gives
// "2") and its rows.
struct StartList {
    std::string heatKey;
    std::vector<StartListRow> rows;
};

// A row of the result list or of the finish list; race/resultcolumns.h
// gives its columns on the wire and where each value is read. A `blank` row
// stands for no competitor: a filler that completes a page of the result
// list, or a finish pair whose start number has no row (only `startNumber`
// may be set then).
struct ResultRow {
    bool blank = false;
    Value rank;
    Value startNumber;
    Value name;
    Value category;
    Value firstHeat;  // the first heat's time or status
    Value secondHeat; // the second heat's time or status
    Value time;       // the total time or the status
    Value diff;       // "+" and the gap to the category's leader
    Value nation;
    Value club;
    // A finish row of a category's leader: "-" and the margin to the
    // runner-up, shown in the last column while the club is not known.
    Value leaderMargin;
};

// The result list of the current heat (ranked by category, pages of ten) and
// the ten rows of one finish line.
struct ResultList {
    std::vector<ResultRow> results;
    std::vector<ResultRow> finishes;
};

// What the timing database knows of a competitor on the course. Club and
// nation are absent when the operator switched their column off; the run
// time of the first heat is absent while the first heat runs.
struct CourseCompetitor {
    Value lastName;
    Value firstName;
    Value category;
    Value club;
    Value nation;
    Value runTime;
};

// What the timing software is timing now, with the event's header: the
// online state that the station publishes when a connection starts. The
// event and the heat are whole decimal numbers as read; the titles are the
// header's lines as it shows them (a line the event does not have is the
// placeholder); the codex is as read ("" when it is NULL or has no row).
struct OnlineState {
    std::string event;
    std::string heat;
    std::string title; // title1, "<br>", title2
    std::string title1;
    std::string title2;
    std::string codex;
};

// One start-list table in the station's record of start-list changes: the
// table's name as the timing database lists it in TUPDATEVALUES
// ("TSTARTLIST_HEAT1"), its update value at the last look, and whether it
// is new or changed since the start lists were last published.
struct StartListEntry {
    std::string table;
    std::string updateValue;
    bool changed = false;

    bool operator==(const StartListEntry&) const = default;
};

// The record of every start-list table, in the order the timing database
// listed them when the record was last rebuilt (timingdb::Reader's
// GetStartListChanges keeps it; publishing the start lists takes the
// marks away; a new connection empties it).
using StartListRecord = std::vector<StartListEntry>;

// The operator's choice of the NAT/CLUB column: the nation, the club, both.
struct ListColumns {
    bool nation = false;
    bool club = false;
};

} // namespace race
