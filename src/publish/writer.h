#pragma once

// The one writer of the documents the station publishes: the race's records
// and the feed's values in, the service's wire form out, written once and
// never parsed again. The placeholder of an absent value, the envelope, the
// member and column order of every document live here.
//
// The wire form (as the service has always received it):
// - an object: "{ ", the members separated by ", ", " }"; a member is its
//   quoted name, " : " and its value;
// - an array: "[", the elements separated by ", ", "]";
// - a string: quoted and escaped as text::AppendJsonString does (UTF-8 as it
//   is, invalid bytes as "?"); an integer in decimal.
// Every array document begins with the envelope object
// { "pass" : "<password>", "Codex" : "<codex>" }; "online" and "delete" are
// objects that carry "pass" as a member of their own.
//
// A document is written without its password (WireDocument): the courier
// puts the password in when it sends, so the outbox file and the journal
// never see it.

#include "publish/course.h"
#include "race/records.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace publish {

// A document in its wire form but for the password's escaped text, which
// belongs between `head` (ending with the opening quote of the "pass" value)
// and `tail` (beginning with its closing quote).
struct WireDocument {
    std::string head;
    std::string tail;

    // The whole wire form with `password` in its place.
    std::string With(std::string_view password) const;
};

// "sync": the first two fields of a sync line, passed whole (split at ";").
// Fields after the second are not sent; a line with fewer than two fields has
// no value to forward: nothing is sent.
std::optional<WireDocument> WriteSync(std::string_view codex, std::string_view line);

// "startlist": one object per table that has rows, in the order given, each
// with the single member <heat key> : [rows]; a row is
// [line, start number, name, category, NAT/CLUB, nation, club]. Without rows
// the document is the envelope alone.
WireDocument WriteStartLists(std::string_view codex, const std::vector<race::StartList>& tables,
                             race::ListColumns columns);

// "course": the array of the grid's four rows of thirteen values.
WireDocument WriteCourse(std::string_view codex, const CourseGrid& grid);

// "finish" and "result": the array of the rows in the order given. A row has
// the columns of race::kResultColumns (race/resultcolumns.h) in their order:
// rank, start number, name, category, NAT/CLUB, first heat, second heat,
// time, diff, nation, club, the club replaced by a leader's margin when the
// club is not known; a blank row is one value shorter, all placeholders but
// the start number when one is known. No rows: nothing is sent.
std::optional<WireDocument> WriteResultRows(std::string_view codex, const std::vector<race::ResultRow>& rows,
                                            race::ListColumns columns);

// "Message": { "Message" : <text> }. A text that is empty or only blanks and
// control characters goes as the placeholder, any other as typed.
WireDocument WriteMessage(std::string_view codex, std::string_view text);

// "online": the members id, pass, heat, title, Codex, title1, title2 of the
// online state, with `codex` (the state's codex as the documents carry it,
// CleanCodex); id and heat are integers. Nothing when the event or the heat
// is not a whole decimal number (text::ParseDecimal).
std::optional<WireDocument> WriteOnline(const race::OnlineState& state, std::string_view codex);

// "delete": { "pass" : <password>, "status" : "on" }.
WireDocument WriteDelete();

// The heat key of a start-list table: its name with every "TSTARTLIST_HEAT"
// removed ("TSTARTLIST_HEAT2" gives "2").
std::string HeatKeyOf(std::string_view tableName);

// The codex as the documents carry it, from the one read from the event
// database. An empty codex gives "0000" with the label text "0". Otherwise
// the label text is the codex as read and the result is the codex cut at its
// first "." with every "CZE" removed (case-sensitive, one pass from left to
// right).
std::string CleanCodex(std::string raw, std::string& labelText);

// The NAT/CLUB column of a row: the nation, the club, "nation/club" or the
// placeholder, as the operator's switches decide.
std::string NatClubColumn(race::ListColumns columns, const race::Value& nation, const race::Value& club);

} // namespace publish
