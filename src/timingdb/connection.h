#pragma once

// A connection slot of Reader: the files it reads, what they looked like
// when they were opened, and the read-only connection with its one query.

#include "timingdb/filestamp.h"
#include "timingdb/query.h"
#include "timingdb/reader.h"

#include <SQLiteCpp/Database.h>
#include <chrono>
#include <memory>
#include <optional>
#include <string>

namespace timingdb {

struct Reader::Connection {
    // A file of the slot: its absolute path (a relative name stays bound to the
    // folder it was opened in), its name for the reasons, its stamp at the open.
    struct File {
        std::string path;
        std::string name;
        detail::FileStamp stamp;
    };

    // The open connection with its query, which is made once the files have
    // proved to be databases.
    struct Link {
        Link(const std::string& uri, int flags, int busyTimeoutMs) : db(uri, flags, busyTimeoutMs) {}

        SQLite::Database db;
        std::optional<detail::Query> query;
    };

    // A slot for `fileName`, with `companion` attached as SQLiteEx; not open
    // yet. Throws when a name cannot be made absolute.
    Connection(const std::string& fileName, const std::string* companion);

    // (Re)opens the files. Empty on success, else the reason.
    std::string Open(std::chrono::milliseconds busyTimeout);

    // The query, after opening the files again when one of them was replaced
    // since the open (or the last attempt to open them failed). Null when they
    // cannot be opened; `reason` then says why.
    detail::Query* Ready(std::chrono::milliseconds busyTimeout, std::string& reason);

    // The names of the files, for the reasons of failed statements.
    std::string Names() const;
    const std::string& MainName() const { return main.name; }
    const std::string& CompanionName() const { return companion ? companion->name : main.name; }

    File main;
    std::optional<File> companion;
    std::unique_ptr<Link> link; // empty while the files cannot be opened

private:
    // True when every file is still the one that was opened.
    bool Unchanged() const;
};

} // namespace timingdb
