#pragma once

#include "text/operatortext.h"
#include "text/result.h"

#include <filesystem>
#include <string>
#include <string_view>

// The operator's settings and the settings file beside the executable.
//
// The file is plain INI text:
//   [ID]       User=   user ID at the live-results service
//   [Code]     Value=  the password in its protected form (lower-case hex)
//   [Chronyx]  Dir=    the timing software's data folder
//              IP=     address of the timing PC (default "localhost")
//   [WEB]      URL=    server base URL; edited by hand, never written here
//   [Settings] NAT=    "0"/"1" (default "0")
//              CLUB=   "0"/"1" (default "0")
//              Language= "cs" or "en" (default: from the system); edited by hand
//   [Log]      Level=  "debug", "info", "warning" or "error" (default "info"); edited by hand
// Section and key names match in any letter case. A save changes only the
// values of its own keys, in their lines; every other byte of the file (lines
// the station does not know or cannot read, line ends, a byte order mark) is
// written back as it stood.
//
// Values are UTF-8. A value that is not valid UTF-8 was written by an older
// program or an editor in the Windows ANSI code page and is read in it (the
// system's code page on Windows, windows-1250 elsewhere); its line keeps those
// bytes until the station changes the value, which it then writes in UTF-8.
namespace settings {

// The live-results service used when the settings file names none. Any other
// address is a rehearsal (or a mistake), which the station says.
inline constexpr std::string_view kDefaultServerUrl = "https://live.orvana.cz/";

struct TConfig {
    std::string User;
    std::string Dir;
    std::string IP;
    std::string URL;
    std::string NAT;
    std::string CLUB;
    std::string Code;
};

// The one reading of an on/off setting (NAT, CLUB): on exactly when the value
// is "1". Anything else, "yes" included, is off: shown off and published off.
inline bool IsOn(std::string_view value) {
    return value == "1";
}

// A save: done, or the operator's text of why it did not reach the disk,
// naming the file and the cause. After a failed save the file on disk is
// exactly as it was before.
using SaveStatus = orvana::Result<orvana::Done, orvana::OperatorText>;

// The executable's path with its extension replaced by ".ini"
// (orvana_ruru.exe -> orvana_ruru.ini; orvana_ruru -> orvana_ruru.ini).
// Empty when the executable's own path cannot be found.
std::filesystem::path SettingsFilePath();

// Fills every field from the file, each from its key or, when the key or its
// section is missing, from its default; a key present with an empty value reads
// empty, and a key given twice reads as its last line. It never throws: a
// missing file, a file that exists but cannot be read and a file that is not
// text (holds NUL bytes) all read as a file without sections, so the station
// starts with the defaults; of a damaged text file it takes what it can read.
// A later save refuses to replace such a file (it fails), so its content is
// never lost.
void LoadConfig(TConfig& config);
void LoadConfig(TConfig& config, const std::filesystem::path& file);

// What the program reads before its windows open: the language of the
// window and the detail of the journal, as written (trimmed), empty when
// missing. The program judges the words; it never writes them.
struct Presentation {
    std::string language; // [Settings] Language
    std::string logLevel; // [Log] Level
};
Presentation LoadPresentation(const std::filesystem::path& file);

// Writes ID/User, Code/Value, Chronyx/Dir and Chronyx/IP, in this order.
SaveStatus SaveConnection(const TConfig& config);
SaveStatus SaveConnection(const TConfig& config, const std::filesystem::path& file);

// Writes Settings/NAT and Settings/CLUB, in this order.
SaveStatus SaveSettings(const TConfig& config);
SaveStatus SaveSettings(const TConfig& config, const std::filesystem::path& file);

// Every save replaces the file atomically (a temporary file in the same folder,
// written, synced and renamed over it), creating the folder when missing. A key
// whose value changed gets it in its line (its last line, when given twice); a
// missing key is added after the last key of its section, a missing section at
// the end of the file, in the order above. Everything else is kept byte for
// byte. A value holding a line break cannot be stored in the file and makes
// the save fail.
//
// A save never writes into a file that does not look like a settings file,
// lest it be another file or a damaged one whose remains someone may want back:
// a file that holds a NUL byte, or one where fewer than half of the lines that
// are not blank are section headers, key lines ("name=value") or comments
// (";" or "#") free of control characters (a tab aside). The save then fails
// and the file stays as it was.

// The stored form of a password: the trimmed password's UTF-8 bytes protected
// for the current user, as lower-case hex. An empty password gives an empty
// value. When the platform cannot protect it, the result is empty too: the
// password then lives for this run only, and is never written readable.
std::string EncodePassword(const std::string& plain);

// The plain password held in config.Code. A value that cannot be unprotected is
// read as the older plain form (the password's own bytes as hex, either case,
// a single last digit ignored); Code is then upgraded to EncodePassword of it,
// so the next SaveConnection writes the protected form. A value that is neither
// (not hex, protected for another user or key, or hex that is not text) gives
// an empty password and leaves Code as it was. Never throws.
std::string DecodePassword(TConfig& config);

} // namespace settings
