#pragma once

// The timing PC's feed, line by line. A chunk of the feed holds lines ended
// by a line feed (or a carriage return), each line fields joined by ";":
// - a sync line, whose first field is "SYNC", is published at once, every one
//   of them, in order;
// - a run line (it holds "R;") and a finish line (it holds "F;") describe the
//   whole course and the whole finish at that moment, so of one chunk only
//   the last of each kind is published, after the chunk.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace station {

struct ParsedChunk {
    std::vector<std::string> syncLines;    // every sync line, in order
    std::optional<std::string> lastRun;    // the last run line
    std::optional<std::string> lastFinish; // the last finish line
};

// Sorts the lines of one chunk. Needs no socket and no state.
ParsedChunk ParseChunk(std::string_view chunk);

} // namespace station
