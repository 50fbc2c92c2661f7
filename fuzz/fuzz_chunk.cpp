// One chunk of the feed sorted into sync lines and the last run and finish
// lines, both as the network delivers it and as FeedLines hands it on.

#include "fuzz_support.h"
#include "station/chunkparser.h"
#include "text/fields.h"
#include "text/utf8.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace {

// Every line handed out is a piece of the chunk's text (a zero byte ends it)
// of the kind it was sorted as.
void CheckParsed(const station::ParsedChunk& parsed, std::string_view chunk) {
    const std::string_view text = chunk.substr(0, chunk.find('\0'));
    for (const std::string& line : parsed.syncLines) {
        FUZZ_CHECK(!line.empty());
        FUZZ_CHECK(text.find(line) != std::string_view::npos);
        const auto fields = text::SplitFields(line, ';');
        FUZZ_CHECK(!fields.empty() && fields.front() == "SYNC");
    }
    if (parsed.lastRun) {
        FUZZ_CHECK(parsed.lastRun->find("R;") != std::string::npos);
        FUZZ_CHECK(text.find(*parsed.lastRun) != std::string_view::npos);
    }
    if (parsed.lastFinish) {
        FUZZ_CHECK(parsed.lastFinish->find("F;") != std::string::npos);
        FUZZ_CHECK(text.find(*parsed.lastFinish) != std::string_view::npos);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view chunk(reinterpret_cast<const char*>(data), size);
    CheckParsed(station::ParseChunk(chunk), chunk);

    // The way the link hands chunks on: complete lines only.
    station::FeedLines lines;
    std::string complete = lines.Take(chunk);
    complete += lines.Flush();
    const station::ParsedChunk parsed = station::ParseChunk(complete);
    CheckParsed(parsed, complete);
    // Without a quote no stretch joins lines: the result is that of each line
    // of the text on its own.
    if (complete.find_first_of("\"'") == std::string::npos) {
        station::ParsedChunk expected;
        std::size_t start = 0;
        while (start < complete.size()) {
            const std::size_t end = complete.find('\n', start);
            const std::string line = complete.substr(start, end - start);
            const auto fields = text::SplitFields(line, ';');
            if (!fields.empty() && fields.front() == "SYNC") {
                expected.syncLines.push_back(line);
            }
            if (line.find("R;") != std::string::npos) {
                expected.lastRun = line;
            }
            if (line.find("F;") != std::string::npos) {
                expected.lastFinish = line;
            }
            start = end + 1;
        }
        FUZZ_CHECK(parsed.syncLines == expected.syncLines);
        FUZZ_CHECK(parsed.lastRun == expected.lastRun);
        FUZZ_CHECK(parsed.lastFinish == expected.lastFinish);
    }
    return 0;
}
