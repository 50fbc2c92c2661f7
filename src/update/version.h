#pragma once

#include <QLocale>
#include <cstdint>
#include <string>
#include <string_view>

// The program's own version and the server's version line.
//
// The server answers "file.php?get_version" with a text whose first line is
//
//     <version>;<archive size in bytes>;<run switch>
//
// for example "1.4.0.0;2500000;on". The line is split with ";" as the only
// separator; a stretch in double or single quotes may hold ";" (a doubled
// quote inside it stays part of the text), quotes are kept, nothing is
// trimmed, and empty fields are dropped, so "1.4.0.0;;on" has two fields.
//
// A line counts as a valid answer only when all of this holds; otherwise the
// check reports no valid answer (false), the run switch stays "on" and the
// start-up goes on, so a login or error page of a race-site network can never
// stop the station:
//   - the HTTP status lies from 200 to 299;
//   - the line holds at least one ";" and at least one ".";
//   - field 1 is a version: groups of decimal digits joined by "." (at least two);
//   - there are at least three fields: a line of exactly two fields lacks the
//     run switch (as in "1.4.0.0;;on", whose second field is the switch) and
//     is not taken as an answer;
//   - field 2 is a byte count: decimal digits only, no sign, blank or
//     fraction, at most 18 digits. A line whose size is not a number is
//     malformed as a whole and is not taken either: its run switch, the one
//     field that can stop the station, is not trusted from a malformed line.
// Fields after the third are ignored.
namespace update {

// The program's file version (platform::ProgramFileVersion): the bare form
// "1.3.0.0" when `bare`, otherwise the caption form " v1.3.0.0".
std::string GetProgramVersion(bool bare);

// The size text of the update button: "(" + megabytes + " MB)", megabytes
// being bytes / 1 000 000 written with the locale's decimal separator and no
// digit grouping: with one decimal below 100 MB ("(2.5 MB)", "(2,5 MB)"), as
// a whole number from 100 MB on ("(123 MB)"), where a tenth tells nothing.
std::string SizeText(std::uint64_t bytes, const QLocale& locale = QLocale::system());

// What GetVersion gives back.
struct VersionAnswer {
    bool valid = false;              // GetVersion's result
    std::string version;             // the server's version (field 1)
    std::uint64_t sizeBytes = 0;     // field 2: the announced size of "Update.zip"
    std::string sizeText = "(0 MB)"; // of field 2
    std::string runSwitch = "on";    // field 3, exactly as sent
    // The run switch is exactly "off": the program ends (the station's
    // update offer tells the operator). `valid` is then false.
    bool terminate = false;
};

// Reads the answer to "file.php?get_version": `status` is the HTTP status
// (0 when the request failed and no answer came), `body` the answer's bytes.
// A failed request or an answer without any line gives the own bare version
// as `version`; every other answer that is not valid gives an empty version.
VersionAnswer ParseVersionAnswer(int status, std::string_view body,
                                 const QLocale& locale = QLocale::system());

// The update offer at start-up: a valid answer with a non-empty version that
// differs from the own bare version, as text (older versions are offered too).
bool OfferAtStartup(const VersionAnswer& answer, std::string_view ownBareVersion);

// The start-up goes on past the version check only with the run switch "on".
bool StartupContinues(const VersionAnswer& answer);

// The update offer at a new timing-PC connection: as at start-up, and only
// with the run switch "on".
bool OfferOnConnection(const VersionAnswer& answer, std::string_view ownBareVersion);

} // namespace update
