// The server's answer to the version check: whatever it holds, the answer is
// either a well-formed offer, the switch "off", or no valid answer with the
// station going on.

#include "fuzz_support.h"
#include "update/version.h"

#include <QLocale>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace {

bool IsVersionText(std::string_view text) {
    return !text.empty() && text.find_first_not_of("0123456789.") == std::string_view::npos &&
           text.find('.') != std::string_view::npos && text.front() != '.' && text.back() != '.' &&
           text.find("..") == std::string_view::npos;
}

void CheckAnswer(const update::VersionAnswer& answer) {
    if (answer.valid) {
        FUZZ_CHECK(IsVersionText(answer.version));
        FUZZ_CHECK(!answer.terminate);
        FUZZ_CHECK(answer.runSwitch != "off");
        FUZZ_CHECK(answer.sizeBytes < 1'000'000'000'000'000'000ULL);
        FUZZ_CHECK(answer.sizeText.starts_with("(") && answer.sizeText.ends_with(" MB)"));
    } else if (answer.terminate) {
        FUZZ_CHECK(answer.runSwitch == "off");
        FUZZ_CHECK(!update::StartupContinues(answer));
    } else {
        // No valid answer never stops the station.
        FUZZ_CHECK(answer.runSwitch == "on");
        FUZZ_CHECK(update::StartupContinues(answer));
        FUZZ_CHECK(!update::OfferAtStartup(answer, "0.0.0.0"));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const QLocale english(QLocale::English, QLocale::UnitedStates);
    static const QLocale czech(QLocale::Czech, QLocale::CzechRepublic);
    const std::string_view body(reinterpret_cast<const char*>(data), size);

    const update::VersionAnswer answer = update::ParseVersionAnswer(200, body, english);
    CheckAnswer(answer);

    // The locale changes the size text only.
    const update::VersionAnswer local = update::ParseVersionAnswer(299, body, czech);
    CheckAnswer(local);
    FUZZ_CHECK(local.valid == answer.valid && local.terminate == answer.terminate);
    FUZZ_CHECK(local.version == answer.version && local.runSwitch == answer.runSwitch);
    FUZZ_CHECK(local.sizeBytes == answer.sizeBytes);

    // An error page is never an answer, whatever it says.
    const update::VersionAnswer refused = update::ParseVersionAnswer(404, body, english);
    FUZZ_CHECK(!refused.valid && !refused.terminate && refused.runSwitch == "on");
    return 0;
}
