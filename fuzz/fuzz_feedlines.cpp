// The timing PC's byte stream cut into reads at points the fuzzer chooses:
// FeedLines must give the same lines however the stream was cut, never a line
// above its bound, and never hold more than the bound of an unfinished line.

#include "fuzz_support.h"
#include "station/chunkparser.h"

#include <cstddef>
#include <cstdint>
#include <fuzzer/FuzzedDataProvider.h>
#include <string>
#include <string_view>
#include <vector>

namespace {

bool EndsLine(char c) {
    return c == '\n' || c == '\r' || c == '\0';
}

struct Expected {
    std::string lines;
    std::size_t dropped = 0;
};

// The lines of the whole stream as the header describes them, written
// independently of the class: empty lines vanish, a line above the bound is
// dropped and counted, an unfinished last line counts as finished at the end.
Expected Model(std::string_view stream, std::size_t bound) {
    Expected expected;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= stream.size(); ++i) {
        if (i < stream.size() && !EndsLine(stream[i])) {
            continue;
        }
        const std::string_view line = stream.substr(start, i - start);
        if (line.size() > bound) {
            ++expected.dropped;
        } else if (!line.empty()) {
            expected.lines.append(line);
            expected.lines.push_back('\n');
        }
        start = i + 1;
    }
    return expected;
}

// Complete lines: each non-empty, ended by one line feed, free of the other
// line ends, and within the bound.
void CheckLines(std::string_view text, std::size_t bound) {
    FUZZ_CHECK(text.empty() || text.back() == '\n');
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        const std::string_view line = text.substr(start, end - start);
        FUZZ_CHECK(!line.empty());
        FUZZ_CHECK(line.size() <= bound);
        FUZZ_CHECK(line.find('\r') == std::string_view::npos);
        FUZZ_CHECK(line.find('\0') == std::string_view::npos);
        start = end + 1;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider provider(data, size);
    // A small bound lets short inputs reach the dropping of long lines.
    const std::size_t bound = provider.ConsumeBool() ? provider.ConsumeIntegralInRange<std::size_t>(1, 64)
                                                     : station::FeedLines::kDefaultMaxLineBytes;
    station::FeedLines lines(bound);
    std::string stream;
    std::string received;
    std::size_t dropped = 0;
    while (provider.remaining_bytes() > 0) {
        const std::size_t length =
            provider.ConsumeIntegralInRange<std::size_t>(0, provider.remaining_bytes());
        const std::string read = provider.ConsumeBytesAsString(length);
        stream += read;
        const std::string complete = lines.Take(read);
        CheckLines(complete, bound);
        received += complete;
        dropped += lines.TakeDropped();

        // What is held of the unfinished line stays within the bound.
        station::FeedLines copy = lines;
        const std::string rest = copy.Flush();
        CheckLines(rest, bound);
        FUZZ_CHECK(rest.size() <= bound + 1);
        FUZZ_CHECK(lines.HasPending() || rest.empty());
    }
    const std::string rest = lines.Flush();
    CheckLines(rest, bound);
    received += rest;
    dropped += lines.TakeDropped();
    FUZZ_CHECK(!lines.HasPending());
    FUZZ_CHECK(lines.Flush().empty());

    const Expected expected = Model(stream, bound);
    FUZZ_CHECK(received == expected.lines);
    FUZZ_CHECK(dropped == expected.dropped);
    return 0;
}
