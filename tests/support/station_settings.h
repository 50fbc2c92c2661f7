#pragma once

// The station's settings file (orvana_ruru.ini) as tests, benchmarks and
// rehearsals write it: the user with the password protected for the current
// user's key (so the station must see the same XDG_CONFIG_HOME), the timing
// folder, the timing PC on 127.0.0.1 and the web service.

#include <filesystem>
#include <optional>
#include <string>

namespace testsupport {

struct StationSettings {
    std::string user = "123";
    std::string password = "heslo";
    std::filesystem::path timingDir; // [Chronyx] Dir; empty leaves the station without a folder
    std::string webBaseUrl;          // [WEB] URL, without the final "/"
    // [Settings] NAT and CLUB, written when either is given.
    std::optional<bool> nat;
    std::optional<bool> club;
    std::string extraLines; // appended as they are, e.g. "[Update]\nPublicKey=...\n"
};

// The file's text.
std::string StationIni(const StationSettings& settings);

// Writes the file; false when it could not be written.
bool WriteStationSettings(const std::filesystem::path& ini, const StationSettings& settings);

} // namespace testsupport
