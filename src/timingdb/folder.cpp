/*
 * Checks from the outside in (the folder, Online.scdb, then the event's file and its "Ex"
 * companion) and returns the first problem met, so an answer names at most one file. Existence is
 * tested before SQLite is involved, which keeps a missing file apart from one that is there but
 * locked or unreadable. ReadOnce then opens the file on a short-lived connection of its own and
 * sorts SQLite's error into those two cases.
 */
#include "timingdb/folder.h"

#include "text/utf8.h"
#include "timingdb/racetime.h"
#include "timingdb/reader.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Exception.h>
#include <SQLiteCpp/Statement.h>
#include <filesystem>
#include <sqlite3.h>
#include <system_error>

namespace timingdb {

namespace {

bool IsFile(const std::filesystem::path& path) {
    std::error_code error;
    return std::filesystem::is_regular_file(path, error);
}

// The file opened read-only and its schema read once, without waiting.
FolderCheck ReadOnce(const std::filesystem::path& path) {
    const std::string name = text::Utf8(path.filename());
    try {
        SQLite::Database db(detail::ReadOnlyFileUri(text::Utf8(path)),
                            SQLite::OPEN_READONLY | SQLite::OPEN_URI);
        db.setBusyTimeout(0);
        SQLite::Statement schema(db, "SELECT count(*) FROM sqlite_schema");
        while (schema.executeStep()) {
        }
    } catch (const SQLite::Exception& e) {
        // The low byte of an extended result code is its primary code: 517 (SQLITE_BUSY_SNAPSHOT)
        // becomes 5, SQLITE_BUSY.
        const int code = e.getErrorCode() & 0xff;
        const bool locked = code == SQLITE_BUSY || code == SQLITE_LOCKED;
        return {locked ? FolderProblem::Locked : FolderProblem::Unreadable, name, e.what()};
    }
    return {FolderProblem::None, name, {}};
}

} // namespace

FolderCheck CheckFolder(const std::string& dir, const std::string& event) {
    const std::filesystem::path folder = text::PathFromUtf8(dir);
    std::error_code error;
    if (dir.empty() || !std::filesystem::is_directory(folder, error)) {
        return {FolderProblem::NoFolder, {}, {}};
    }
    const std::filesystem::path online = folder / "Online.scdb";
    if (!IsFile(online)) {
        return {FolderProblem::NoOnline, "Online.scdb", {}};
    }
    if (FolderCheck read = ReadOnce(online); read.problem != FolderProblem::None) {
        return read;
    }
    if (event.empty() || event == "0") {
        return {};
    }
    const std::string base = EventBaseName(dir, event);
    const std::filesystem::path eventFile = text::PathFromUtf8(base + ".scdb");
    const std::filesystem::path companion = text::PathFromUtf8(base + "Ex.scdb");
    if (!IsFile(eventFile)) {
        return {FolderProblem::NoEvent, text::Utf8(eventFile.filename()), {}};
    }
    if (!IsFile(companion)) {
        return {FolderProblem::NoCompanion, text::Utf8(companion.filename()), {}};
    }
    // Reading starts only when both files are known to exist, so a missing companion is reported
    // even while the event file is locked.
    for (const auto& file : {eventFile, companion}) {
        if (FolderCheck read = ReadOnce(file); read.problem != FolderProblem::None) {
            return read;
        }
    }
    return {};
}

} // namespace timingdb
