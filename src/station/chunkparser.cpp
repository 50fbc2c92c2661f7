/*
 * Take and Flush turn the feed's different line ends into a single line feed and leave out empty
 * lines, so ParseChunk can split their text at '\n' alone.
 */
#include "station/chunkparser.h"

#include "text/fields.h"

namespace station {

ParsedChunk ParseChunk(std::string_view chunk) {
    ParsedChunk parsed;
    for (std::string& line : text::SplitFields(chunk, '\n')) {
        if (line.find("R;") != std::string::npos) {
            parsed.lastRun = line;
        }
        if (line.find("F;") != std::string::npos) {
            parsed.lastFinish = line;
        }
        const auto fields = text::SplitFields(line, ';');
        if (!fields.empty() && fields.front() == "SYNC") {
            // Moved only after the copies above: the kinds can overlap, and "SYNC;R;1" is both a
            // sync line and the last run.
            parsed.syncLines.push_back(std::move(line));
        }
    }
    return parsed;
}

namespace {

bool EndsLine(char c) {
    return c == '\n' || c == '\r' || c == '\0';
}

} // namespace

std::string FeedLines::Take(std::string_view bytes) {
    std::string complete;
    if (!bytes.empty() && EndsLine(bytes.back())) {
        endsLines_ = true;
    }
    while (!bytes.empty()) {
        std::size_t end = 0;
        while (end < bytes.size() && !EndsLine(bytes[end])) {
            ++end;
        }
        const std::string_view piece = bytes.substr(0, end);
        const bool ended = end < bytes.size();
        bytes.remove_prefix(ended ? end + 1 : end);
        if (discarding_) {
            discarding_ = !ended;
            continue;
        }
        // Tested before appending, so pending_ never outgrows the bound: with a bound of 4, "abc"
        // held and "de" arriving are dropped as one line.
        if (pending_.size() + piece.size() > maxLineBytes_) {
            pending_.clear();
            ++dropped_;
            discarding_ = !ended;
            continue;
        }
        pending_.append(piece);
        // After CR LF the line feed finds pending_ empty and adds no second line.
        if (ended && !pending_.empty()) {
            complete.append(pending_);
            complete.push_back('\n');
            pending_.clear();
        }
    }
    return complete;
}

std::string FeedLines::Flush() {
    // Bytes of an overlong line arriving after this count as a new line.
    discarding_ = false;
    if (pending_.empty()) {
        return {};
    }
    std::string line = std::exchange(pending_, {});
    line.push_back('\n');
    return line;
}

} // namespace station
