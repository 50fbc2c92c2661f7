#pragma once

// The timing PC's feed, line by line. The feed is a byte stream: a line is
// what ends at a line feed, a carriage return or a zero byte, however the
// network cut it into reads. Each line is fields joined by ";":
// - a sync line, whose first field is "SYNC", is published at once, every one
//   of them, in order;
// - a run line (it holds "R;") and a finish line (it holds "F;") describe the
//   whole course and the whole finish at that moment, so of one chunk only
//   the last of each kind is published, after the chunk.
// A chunk is the complete lines at hand after a read.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace station {

struct ParsedChunk {
    std::vector<std::string> syncLines;    // every sync line, in order
    std::optional<std::string> lastRun;    // the last run line
    std::optional<std::string> lastFinish; // the last finish line
};

// Sorts the lines of one chunk. Needs no socket and no state.
ParsedChunk ParseChunk(std::string_view chunk);

// Puts the reads of one connection together into complete lines. What
// follows the last line end of a read is kept for the next read; the caller
// takes it as complete when nothing follows within a short hold (the timing
// PC may not end its last line), or, once the feed has shown that it ends its
// lines, within a longer one (a line cut in two by TCP whose rest comes in a
// retransmitted segment). A line longer than the bound is dropped,
// its bytes discarded as they arrive, so memory stays bounded whatever the
// feed sends.
class FeedLines {
public:
    static constexpr std::size_t kDefaultMaxLineBytes = 64 * 1024;

    explicit FeedLines(std::size_t maxLineBytes = kDefaultMaxLineBytes) : maxLineBytes_(maxLineBytes) {}

    // The complete lines that `bytes` finishes, each ended with a line feed
    // (zero bytes and carriage returns end lines as line feeds do).
    std::string Take(std::string_view bytes);
    // The unfinished last line as a complete one ("" when there is none, or
    // when it was too long: it ends here and is dropped).
    std::string Flush();
    // An unfinished line is waiting for more bytes (or being discarded).
    bool HasPending() const { return !pending_.empty() || discarding_; }
    // A read of this feed has ended with a line end: it ends its lines, and
    // an unfinished one is a line cut in two, whose rest is on its way.
    bool EndsItsLines() const { return endsLines_; }
    // Lines dropped for their length since the last call.
    std::size_t TakeDropped() { return std::exchange(dropped_, 0); }

private:
    std::size_t maxLineBytes_;
    std::string pending_;
    bool discarding_ = false; // within a line that was too long, up to its end
    bool endsLines_ = false;
    std::size_t dropped_ = 0;
};

} // namespace station
