#include "supervisor/runrecord.h"

#include "platform/files.h"
#include "platform/process.h"
#include "text/fields.h"
#include "text/utf8.h"

#include <algorithm>
#include <chrono>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <system_error>
#include <thread>

namespace supervisor {

namespace {

namespace fs = std::filesystem;

constexpr const char* kHeader = "orvana-run 1";
// A record is a few lines; anything longer is not one.
constexpr std::uintmax_t kMaxBytes = 4096;

const char* StateName(RunState state) {
    switch (state) {
    case RunState::Running:
        return "running";
    case RunState::Restarting:
        return "restarting";
    case RunState::GaveUp:
        return "gave-up";
    case RunState::Ended:
        return "ended";
    }
    return "running";
}

std::optional<RunState> ParseState(const std::string& word) {
    for (const RunState state :
         {RunState::Running, RunState::Restarting, RunState::GaveUp, RunState::Ended}) {
        if (word == StateName(state)) {
            return state;
        }
    }
    return std::nullopt;
}

std::optional<std::int64_t> Number(const std::map<std::string, std::string>& fields, const char* name) {
    const auto it = fields.find(name);
    if (it == fields.end()) {
        return std::nullopt;
    }
    const auto value = text::ParseDecimal(it->second);
    if (!value || *value < 0) {
        return std::nullopt;
    }
    return static_cast<std::int64_t>(*value);
}

} // namespace

std::int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

std::optional<RunRecord> ReadRunRecord(const fs::path& file) {
    std::error_code ec;
    const auto size = fs::file_size(file, ec);
    if (ec || size > kMaxBytes) {
        return std::nullopt;
    }
    std::ifstream in(file, std::ios::binary);
    std::string line;
    if (!std::getline(in, line) || text::TrimBlanks(line) != kHeader) {
        return std::nullopt;
    }
    std::map<std::string, std::string> fields;
    while (std::getline(in, line)) {
        const std::string_view trimmed = text::TrimBlanks(line);
        const auto blank = trimmed.find(' ');
        if (blank != std::string_view::npos) {
            fields[std::string(trimmed.substr(0, blank))] =
                std::string(text::TrimBlanks(trimmed.substr(blank)));
        }
    }
    const auto state = fields.contains("state") ? ParseState(fields["state"]) : std::nullopt;
    const auto pid = Number(fields, "pid");
    if (!state || !pid || *pid == 0) {
        return std::nullopt;
    }
    RunRecord record;
    record.state = *state;
    record.pid = *pid;
    record.startedMs = Number(fields, "started").value_or(0);
    record.endedMs = Number(fields, "ended").value_or(0);
    record.ends = static_cast<int>(std::min<std::int64_t>(Number(fields, "ends").value_or(0), 1000));
    if (const auto it = fields.find("settings"); it != fields.end()) {
        record.settings = it->second;
    }
    return record;
}

orvana::Status WriteRunRecord(const fs::path& file, const RunRecord& record) {
    std::error_code ec;
    fs::create_directories(file.parent_path(), ec);
    std::ostringstream text;
    text << kHeader << "\nstate " << StateName(record.state) << "\npid " << record.pid << "\nstarted "
         << record.startedMs << "\nended " << record.endedMs << "\nends " << record.ends << "\n";
    if (!record.settings.empty() && record.settings.find_first_of("\r\n") == std::string::npos) {
        text << "settings " << record.settings << "\n";
    }
    fs::path temporary = file;
    temporary += ".new" + std::to_string(platform::CurrentProcessId());
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << text.str();
        out.flush();
        if (!out) {
            out.close();
            // A half-written temporary file is of no use; the failure to write is what counts.
            static_cast<void>(platform::RemoveFile(temporary));
            return orvana::Status::Failure("cannot write " + text::Utf8(temporary));
        }
    }
    // The other side may be reading the record just now (Windows does not
    // rename over an open file): tried again for a moment.
    orvana::Status renamed = orvana::Status::Success();
    for (int attempt = 0; attempt < 40; ++attempt) {
        renamed = platform::RenameFile(temporary, file, true);
        if (renamed) {
            return renamed;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    // Not renamed: the temporary file goes, and the rename's reason is the one told.
    static_cast<void>(platform::RemoveFile(temporary));
    return renamed;
}

void MarkNormalEnd(const fs::path& file, std::int64_t pid) {
    const auto record = ReadRunRecord(file);
    if (!record || record->pid != pid) {
        return;
    }
    for (int attempt = 0; attempt < 20; ++attempt) {
        if (platform::RemoveFile(file)) {
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    RunRecord ended = *record;
    ended.state = RunState::Ended;
    // Nothing more can be done at the end of the run: a record left saying
    // Running makes the next start tell of an abnormal end, which is the safe side.
    static_cast<void>(WriteRunRecord(file, ended));
}

} // namespace supervisor
