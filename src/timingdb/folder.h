#pragma once

// What keeps the timing databases of a folder from being read, said in terms
// an operator can act on: the folder or a file that is missing, a file the
// timing software holds locked, a file that is no database. The station asks
// when its reads keep failing, so that the window can name the cause rather
// than show a station that looks fine while nothing of the race is published.

#include <string>

namespace timingdb {

enum class FolderProblem {
    None,        // every file is there and can be read
    NoFolder,    // the folder does not exist
    NoOnline,    // Online.scdb is missing
    NoEvent,     // the event's database is missing
    NoCompanion, // the event's companion file is missing
    Locked,      // a file is locked by a writer (the timing software)
    Unreadable,  // a file cannot be opened or read as a database
};

struct FolderCheck {
    FolderProblem problem = FolderProblem::None;
    std::string file;   // the file concerned, without the folder ("Event007.scdb")
    std::string detail; // SQLite's words, for the log; empty when a file is missing
};

// Looks at `dir` for the event `event` (as Online.scdb names it; empty or
// "0" before it was read: the event files are then not looked at). Each file
// is opened read-only and read once without waiting for a lock, so the check
// never holds the timing software up.
FolderCheck CheckFolder(const std::string& dir, const std::string& event);

} // namespace timingdb
