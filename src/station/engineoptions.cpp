/*
 * Supplies the station's real clocks and fills the engine options from a JSON file. Reading starts
 * from the built-in defaults and overwrites just the fields the file names. The caller gets either
 * a complete set of options or a reason, not a half-filled set.
 */
#include "station/engineoptions.h"

#include "text/utf8.h"

#include <chrono>
#include <fstream>
#include <nlohmann/json.hpp>

namespace station {

namespace {

// A missing member leaves the field as it was. A member of the wrong kind, such as text for a
// number, throws, but numbers are converted without a range check: 70000 for the 16-bit feedPort
// becomes 4464.
template <typename T> void Take(const nlohmann::json& json, const char* name, T& field) {
    if (const auto it = json.find(name); it != json.end()) {
        field = it->get<T>();
    }
}

// Every member the file has, into its field; throws on a member of the wrong type.
void TakeAll(const nlohmann::json& json, EngineOptions& options);

} // namespace

std::int64_t Clock::WallMs() const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// The count starts at an arbitrary point, so a reading means something only next to another one,
// and cannot be kept across a restart of the PC.
std::int64_t Clock::SteadyMs() const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

const Clock& SystemClock() {
    // Made on the first call, which C++ keeps to one instance even when threads race for it;
    // callers may hold the reference while the program runs.
    static const Clock kSystem;
    return kSystem;
}

orvana::Result<EngineOptions> ReadEngineOptions(const std::filesystem::path& file) {
    std::ifstream in(file);
    if (!in) {
        return orvana::Result<EngineOptions>::Failure("cannot read engine options from " + file.string());
    }
    // With false as the last argument a syntax error does not throw but gives a discarded value.
    // That is no object either, so broken JSON, an empty file and a valid `[]` all end in the
    // failure below.
    const nlohmann::json json = nlohmann::json::parse(in, nullptr, false);
    if (!json.is_object()) {
        return orvana::Result<EngineOptions>::Failure("engine options in " + file.string() +
                                                      " are not a JSON object");
    }
    EngineOptions options;
    try {
        TakeAll(json, options);
    } catch (const nlohmann::json::exception& e) {
        return orvana::Result<EngineOptions>::Failure("engine options in " + file.string() + ": " + e.what());
    }
    return orvana::Result<EngineOptions>::Success(std::move(options));
}

namespace {

// A new option needs its own line here to be settable from the file; a member without one is
// passed over silently.
void TakeAll(const nlohmann::json& json, EngineOptions& options) {
    Take(json, "reconnectIntervalMs", options.reconnectIntervalMs);
    Take(json, "watchdogIntervalMs", options.watchdogIntervalMs);
    Take(json, "onlineRetryMs", options.onlineRetryMs);
    Take(json, "reconnectPauseMs", options.reconnectPauseMs);
    Take(json, "closeTickMs", options.closeTickMs);
    Take(json, "closeWaitMs", options.closeWaitMs);
    Take(json, "lineHoldMs", options.lineHoldMs);
    Take(json, "lineRestMs", options.lineRestMs);
    Take(json, "feedSilenceWarningMs", options.feedSilenceWarningMs);
    Take(json, "maxLineBytes", options.maxLineBytes);
    Take(json, "feedPort", options.feedPort);
    Take(json, "answerTimeoutMs", options.answerTimeoutMs);
    Take(json, "connectTimeoutMs", options.connectTimeoutMs);
    Take(json, "caBundle", options.caBundle);
    Take(json, "downloadTimeoutMs", options.downloadTimeoutMs);
    Take(json, "exchangeTimeoutMs", options.exchangeTimeoutMs);
    Take(json, "answerBodyMs", options.answerBodyMs);
    Take(json, "retryFirstMs", options.retryFirstMs);
    Take(json, "retryMaxMs", options.retryMaxMs);
    Take(json, "courseMaxAgeMs", options.courseMaxAgeMs);
    Take(json, "outboxSaveMs", options.outboxSaveMs);
    Take(json, "outboxLockRetryMs", options.outboxLockRetryMs);
    Take(json, "timingTroubleMs", options.timingTroubleMs);
    Take(json, "lockedTroubleMs", options.lockedTroubleMs);
    Take(json, "stuckKindMs", options.stuckKindMs);
    // Read as text first, because JSON strings are UTF-8 and the path is converted from that
    // explicitly. An empty string counts as a missing member.
    std::string outbox;
    Take(json, "outboxFile", outbox);
    if (!outbox.empty()) {
        options.outboxFile = text::PathFromUtf8(outbox);
    }
}

} // namespace

} // namespace station
