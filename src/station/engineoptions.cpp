#include "station/engineoptions.h"

#include "text/utf8.h"

#include <chrono>
#include <fstream>
#include <nlohmann/json.hpp>
#include <utility>

namespace station {

namespace {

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

std::int64_t Clock::SteadyMs() const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

const Clock& SystemClock() {
    static const Clock kSystem;
    return kSystem;
}

std::filesystem::path SettingsFileOf(const EngineOptions& options) {
    return options.settingsFile.empty() ? settings::SettingsFilePath() : options.settingsFile;
}

orvana::Result<EngineOptions> ReadEngineOptions(const std::filesystem::path& file) {
    std::ifstream in(file);
    if (!in) {
        return orvana::Result<EngineOptions>::Failure("cannot read engine options from " + file.string());
    }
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
    Take(json, "serverUrl", options.serverUrl);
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
    Take(json, "systemCheckMs", options.systemCheckMs);
    Take(json, "powerCheckMs", options.powerCheckMs);
    Take(json, "sleepGapMs", options.sleepGapMs);
    Take(json, "wakeSettleMs", options.wakeSettleMs);
    Take(json, "superviseWindowMs", options.superviseWindowMs);
    Take(json, "superviseRestarts", options.superviseRestarts);
    Take(json, "superviseDelayMs", options.superviseDelayMs);
    Take(json, "restartNoticeMs", options.restartNoticeMs);
    Take(json, "crashAfterMs", options.crashAfterMs);
    Take(json, "secondStartAskMs", options.secondStartAskMs);
    Take(json, "secondStartNoticeMs", options.secondStartNoticeMs);
    Take(json, "readinessStepMs", options.readinessStepMs);
    Take(json, "readinessProbeBytes", options.readinessProbeBytes);
    Take(json, "readinessSlowListMs", options.readinessSlowListMs);
    Take(json, "readinessMinFreeBytes", options.readinessMinFreeBytes);
    // The files and folders, UTF-8 in the file.
    for (auto [name, field] :
         {std::pair{"outboxFile", &options.outboxFile}, std::pair{"settingsFile", &options.settingsFile},
          std::pair{"programDir", &options.programDir}}) {
        std::string path;
        Take(json, name, path);
        if (!path.empty()) {
            *field = text::PathFromUtf8(path);
        }
    }
}

} // namespace

} // namespace station
