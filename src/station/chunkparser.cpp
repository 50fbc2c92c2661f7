#include "station/chunkparser.h"

#include "publish/text.h"

namespace station {

ParsedChunk ParseChunk(std::string_view chunk) {
    ParsedChunk parsed;
    for (std::string& line : publish::SplitFields(chunk, '\n')) {
        if (line.find("R;") != std::string::npos) {
            parsed.lastRun = line;
        }
        if (line.find("F;") != std::string::npos) {
            parsed.lastFinish = line;
        }
        const auto fields = publish::SplitFields(line, ';');
        if (!fields.empty() && fields.front() == "SYNC") {
            parsed.syncLines.push_back(std::move(line));
        }
    }
    return parsed;
}

} // namespace station
