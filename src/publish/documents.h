#pragma once

// The documents that the station publishes, built as pure functions of their
// inputs. The engine reads the databases and the feed and hands the values in;
// what comes back is the parsed document, ready for PostDocument.
//
// Array documents are assembled as text and parsed, as the service has always
// received them: the envelope opening, then the payload, with every outside
// value JSON-escaped and the rows of the timing database inserted as the JSON
// arrays they are. Every outside text is made valid UTF-8 first (invalid bytes
// become "?"), so feed fields, operator texts and database names can never
// make a document unparsable; only a row that is not JSON can.
//
// Errors: a builder that cannot produce its document throws DocumentError
// (CourseTimeError for the course times). Nothing is sent then; the engine
// catches it at its event boundary and reports it.

#include "text/fields.h"

#include <array>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace publish {

// The assembled text of a document does not parse as JSON (a row handed in
// was not a JSON value).
class DocumentError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A course time or a first-heat run time that is not a whole decimal number
// while the run time is known, or a difference out of range: the course
// document of that run line cannot be made.
class CourseTimeError : public DocumentError {
public:
    using DocumentError::DocumentError;
};

// The text every array document begins with, up to the closing brace of the
// envelope object: [{"pass" : "<password>", "Codex" : "<codex>"}
std::string EnvelopeOpening(std::string_view password, std::string_view codex);

// The sync document for one sync line, passed whole: the envelope, then the
// array of the line's first two fields (split at ";"). Fields after the second
// are not sent. A line with fewer than two fields has no value to forward:
// the result is empty and nothing is to be sent (the start-list check that
// follows a sync line is not affected by this).
std::optional<nlohmann::ordered_json> SyncDocument(std::string_view password, std::string_view codex,
                                                   std::string_view line);

// The heat key of a start-list table: its name with every "TSTARTLIST_HEAT"
// removed ("TSTARTLIST_HEAT2" gives "2").
std::string HeatKeyOf(std::string_view tableName);

// One start-list table: its heat key and its rows (each the text of a JSON
// array), in start order.
using StartListTables = std::vector<std::pair<std::string, std::vector<std::string>>>;

// The start-list document: the envelope, then one object per table that has
// rows, in the order given, each with the single member <heat key> : [rows].
// Tables without rows are left out; when none has rows the document is the
// envelope alone. Throws DocumentError when a row is not JSON.
nlohmann::ordered_json StartListDocument(std::string_view password, std::string_view codex,
                                         const StartListTables& tables);

// The course grid: four rows (the first four pairs of a run line) of thirteen
// values. Column 1 start number, 2 name, 3 category, 6 time, 10 club,
// 12 nation; the others always text::kPlaceholder.
inline constexpr std::size_t kCourseRows = 4;
inline constexpr std::size_t kCourseColumns = 13;
using CourseGrid = std::array<std::array<std::string, kCourseColumns>, kCourseRows>;

// A grid with every value text::kPlaceholder.
CourseGrid EmptyCourseGrid();

// What the timing database knows of a competitor on the course. Every value
// is text::kPlaceholder when absent; the run time of the first heat is
// text::kPlaceholder while the first heat runs.
struct CourseCompetitor {
    std::string lastName{text::kPlaceholder};
    std::string firstName{text::kPlaceholder};
    std::string category{text::kPlaceholder};
    std::string club{text::kPlaceholder};
    std::string nation{text::kPlaceholder};
    std::string runTime{text::kPlaceholder};
};

// Looks a start number up. Gets a competitor preset to text::kPlaceholder;
// returns true when the query ran (also for an unknown start number, which
// leaves the placeholders), false when the event database could not be
// queried. The engine's lookup enables its online-state retry itself when it
// returns false.
using CourseLookup = std::function<bool(const std::string& startNumber, CourseCompetitor& competitor)>;

// Fills the course grid from a run line, passed whole:
// 1. the line is split at ";"; the first field (the line's kind) is skipped
//    and the following fields are read in pairs, start number and time, at
//    most four pairs; a lone last field is ignored;
// 2. row k gets the start number in column 1 and the time in column 6;
// 3. when the lookup succeeds, column 2 gets "<last name> <first name>"
//    (text::kPlaceholder when neither is known), columns 3, 10 and 12 the
//    category, club and nation, and, when the first-heat run time is known,
//    column 6 the time minus the run time in decimal (negative results keep
//    their sign); when the lookup fails the row keeps only the number and the
//    time.
// Throws CourseTimeError when that subtraction meets a value that is not a
// whole decimal number, or a difference out of range; lookups of the earlier
// pairs have run by then.
CourseGrid FillCourseGrid(std::string_view runLine, const CourseLookup& lookup);

// The course document: the envelope, then the array of the four rows, each the
// array of its thirteen strings.
nlohmann::ordered_json CourseDocument(std::string_view password, std::string_view codex,
                                      const CourseGrid& grid);

// The finish or the result document: the envelope, then the array of the rows
// (each the text of a JSON array) in the order given. An empty list has no
// document (nothing is sent for its endpoint). Throws DocumentError when a row
// is not JSON.
std::optional<nlohmann::ordered_json> RowsDocument(std::string_view password, std::string_view codex,
                                                   const std::vector<std::string>& rows);

// The same document already in its wire form (WriteWire of RowsDocument),
// written straight from the row texts: the result list of a large race is
// the station's biggest document, and its rows come from the timing
// database as plain arrays of strings that need no parsing. Rows of any
// other form take the general way. Throws DocumentError like RowsDocument.
std::optional<std::string> RowsWire(std::string_view password, std::string_view codex,
                                    const std::vector<std::string>& rows);

// The online object, members in the order id, pass, heat, title, Codex,
// title1, title2; id and heat are integers. Empty when the event or the heat
// is not a whole decimal number (text::ParseDecimal): the online read failed
// and is retried, nothing is sent.
std::optional<nlohmann::ordered_json> OnlineObject(std::string_view event, std::string_view password,
                                                   std::string_view heat, std::string_view title,
                                                   std::string_view codex, std::string_view title1,
                                                   std::string_view title2);

// Cleans the codex read from the event database. An empty codex gives "0000"
// with the label text "0". Otherwise the label text is the codex as read and
// the result is the codex cut at its first "." with every "CZE" removed
// (case-sensitive, one pass from left to right).
std::string CleanCodex(std::string raw, std::string& labelText);

// The message document: the envelope, then {"Message" : <text>}. A text that
// is empty or only blanks and control characters is sent as
// text::kPlaceholder; any other text as typed, untrimmed.
nlohmann::ordered_json MessageDocument(std::string_view password, std::string_view codex,
                                       std::string_view text);

// The delete object: {"pass" : <password>, "status" : "on"}.
nlohmann::ordered_json DeleteObject(std::string_view password);

} // namespace publish
