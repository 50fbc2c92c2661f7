/*
 * Builds the settings text in one function and writes it over the target file in the other.
 */
#include "station_settings.h"

#include "settings/settings.h"
#include "text/utf8.h"

#include <fstream>

namespace testsupport {

std::string StationIni(const StationSettings& settings) {
    std::string ini = "[ID]\nUser=" + settings.user +
                      "\n[Code]\nValue=" + settings::EncodePassword(settings.password) +
                      "\n[Chronyx]\nDir=" + text::Utf8(settings.timingDir) +
                      "\nIP=127.0.0.1\n[WEB]\nURL=" + settings.webBaseUrl + "/\n";
    // With only `nat` set to true the section reads NAT=1 and CLUB=0.
    if (settings.nat || settings.club) {
        ini += "[Settings]\nNAT=" + std::string(settings.nat.value_or(false) ? "1" : "0") +
               "\nCLUB=" + std::string(settings.club.value_or(false) ? "1" : "0") + "\n";
    }
    return ini + settings.extraLines;
}

bool WriteStationSettings(const std::filesystem::path& ini, const StationSettings& settings) {
    std::ofstream out(ini, std::ios::binary | std::ios::trunc);
    out << StationIni(settings);
    // Closing flushes the buffer, so a failed last write also shows in the state returned below.
    out.close();
    return static_cast<bool>(out);
}

} // namespace testsupport
