/*
 * Answers what the station asks about its computer: keeping it awake, its power, the time it slept
 * and its default routes. ThisComputer returns the class for the platform the program is built
 * for. On Linux that class passes the system's paths to ReadPowerSupplies and ReadRouteTables,
 * which work on whatever paths they are given. Each reading is taken afresh, and nothing is
 * remembered between calls. A source that cannot be read gives a default status or 0 instead of an
 * exception.
 */
#include "platform/computer.h"

#include "text/fields.h"

#include <algorithm>
#include <fstream>
#include <optional>
#include <sstream>
#include <system_error>
#include <vector>

#ifdef _WIN32
// In this order: the sockets' header before windows.h, the adapters' after both.
#include <winsock2.h>
// clang-format off
#include <windows.h>
#include <iphlpapi.h>
// clang-format on
#else
#include <ctime>
#endif

namespace platform {

namespace {

namespace fs = std::filesystem;

// The first line of a small file of /sys, without its line end; empty when it cannot be read.
std::string FirstLine(const fs::path& file) {
    // Opening is not checked: reading from a failed stream leaves the line empty, and an empty
    // line matches none of the words the callers compare with.
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    return std::string(text::TrimBlanks(line));
}

// Splits at any run of blanks, so the padding of the table's columns does not matter. An empty
// line gives no words.
std::vector<std::string> Words(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> words;
    for (std::string word; in >> word;) {
        words.push_back(word);
    }
    return words;
}

// A hexadecimal number of the route tables; nothing when it is not one.
std::optional<unsigned long> Hex(const std::string& word) {
    // Eight digits fit into 32 bits, so stoul cannot overflow even where unsigned long is that
    // small. The digit test also keeps out a sign or "0x", which stoul would accept.
    if (word.empty() || word.size() > 8 || !std::all_of(word.begin(), word.end(), [](char c) {
            return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        })) {
        return std::nullopt;
    }
    return std::stoul(word, nullptr, 16);
}

constexpr unsigned long kRouteUp = 0x1;
constexpr unsigned long kRouteReject = 0x200;

// A route counts when it is up, does not reject and is not on the loopback device. Flags "0003"
// pass; "0201" is up too but has the reject bit and fails. Flags that are no number fail as well.
bool Usable(const std::string& flags, const std::string& device) {
    const auto value = Hex(flags);
    return value && (*value & kRouteUp) != 0 && (*value & kRouteReject) == 0 && device != "lo";
}

#ifdef _WIN32

class Windows final : public Computer {
public:
    // The request belongs to the calling thread, so holding and releasing must come from the same
    // one. Only the system is kept awake; the display may still switch off. False means that
    // Windows refused the call.
    bool HoldAwake(bool hold) override {
        // Continuous: the request lasts until this thread changes it again.
        return ::SetThreadExecutionState(hold ? ES_CONTINUOUS | ES_SYSTEM_REQUIRED : ES_CONTINUOUS) != 0;
    }

    PowerStatus Power() override {
        SYSTEM_POWER_STATUS status{};
        PowerStatus power;
        if (!::GetSystemPowerStatus(&status)) {
            return power;
        }
        constexpr BYTE kNoSystemBattery = 128;
        constexpr BYTE kUnknown = 255;
        // Only 0 means running without mains; the value for an unknown line status counts as not
        // offline.
        const bool offline = status.ACLineStatus == 0;
        // Unknown (255) has the 128 bit set as well, so it must be tested first. A battery is then
        // assumed only when the mains is off: 255 with line status 0 gives a battery, 255 with 1
        // gives none.
        power.hasBattery =
            status.BatteryFlag == kUnknown ? offline : (status.BatteryFlag & kNoSystemBattery) == 0;
        power.onBattery = power.hasBattery && offline;
        // Windows reports an unknown charge as 255, which fails the test and becomes -1.
        power.percent = power.hasBattery && status.BatteryLifePercent <= 100 ? status.BatteryLifePercent : -1;
        return power;
    }

    std::int64_t SleptMs() override {
        // The tick count goes on while the computer sleeps, the unbiased
        // interrupt time (in 100 ns) does not.
        ULONGLONG awake = 0;
        if (!::QueryUnbiasedInterruptTime(&awake)) {
            return 0;
        }
        // 10'000 units of 100 ns make 1 ms. With a tick count of 5,400,000 ms and 36,000,000,000
        // units awake (3,600,000 ms), the computer slept 1,800,000 ms, half an hour.
        const auto slept =
            static_cast<std::int64_t>(::GetTickCount64()) - static_cast<std::int64_t>(awake / 10'000);
        // The two clocks advance in different steps, so without sleep the difference can fall
        // slightly below zero.
        return std::max<std::int64_t>(slept, 0);
    }

    NetworkState Network() override {
        NetworkState state;
        // Gateways are listed only on request; without that flag no adapter would show one and the
        // network would always seem unreachable.
        constexpr ULONG kFlags = GAA_FLAG_INCLUDE_GATEWAYS | GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST |
                                 GAA_FLAG_SKIP_DNS_SERVER | GAA_FLAG_SKIP_FRIENDLY_NAME;
        ULONG size = 16 * 1024;
        std::vector<unsigned char> buffer;
        ULONG result = ERROR_BUFFER_OVERFLOW;
        // On overflow the call writes the size it needs into `size`, and the next round allocates
        // that much. The list can grow between two calls, hence more than one retry, but no
        // endless loop.
        for (int attempt = 0; attempt < 3 && result == ERROR_BUFFER_OVERFLOW; ++attempt) {
            buffer.resize(size);
            result = ::GetAdaptersAddresses(AF_UNSPEC, kFlags, nullptr,
                                            reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()), &size);
        }
        if (result != NO_ERROR) {
            return state;
        }
        // The entries and everything they point to lie inside `buffer`, which must stay untouched
        // during the walk.
        for (auto* adapter = reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()); adapter != nullptr;
             adapter = adapter->Next) {
            if (adapter->OperStatus != IfOperStatusUp || adapter->IfType == IF_TYPE_SOFTWARE_LOOPBACK) {
                continue;
            }
            for (auto* gateway = adapter->FirstGatewayAddress; gateway != nullptr; gateway = gateway->Next) {
                // A gateway on an adapter that is up is enough; whether it answers is not tried.
                state.reachable = true;
                state.routes +=
                    std::string(adapter->AdapterName != nullptr ? adapter->AdapterName : "?") + " ";
                const auto* bytes = reinterpret_cast<const unsigned char*>(gateway->Address.lpSockaddr);
                static constexpr char kDigits[] = "0123456789abcdef";
                // The raw socket address goes in as hex, two digits a byte (0x1f gives "1f"), so
                // IPv4 and IPv6 need no separate handling.
                for (int i = 0; i < gateway->Address.iSockaddrLength; ++i) {
                    state.routes += kDigits[bytes[i] >> 4];
                    state.routes += kDigits[bytes[i] & 0xF];
                }
                state.routes += '\n';
            }
        }
        return state;
    }
};

#else

class Linux final : public Computer {
public:
    // Nothing is requested here, and false tells the caller so.
    bool HoldAwake(bool /*hold*/) override { return false; }

    PowerStatus Power() override { return ReadPowerSupplies("/sys/class/power_supply"); }

    std::int64_t SleptMs() override {
        // The boot-time clock goes on while the computer is suspended, the monotonic one does not.
        timespec boot{};
        timespec monotonic{};
        if (::clock_gettime(CLOCK_BOOTTIME, &boot) != 0 ||
            ::clock_gettime(CLOCK_MONOTONIC, &monotonic) != 0) {
            return 0;
        }
        const auto ms = [](const timespec& t) {
            return static_cast<std::int64_t>(t.tv_sec) * 1000 + t.tv_nsec / 1'000'000;
        };
        // The boot-time clock is read first, so without any suspend the later monotonic reading
        // can be ahead: 7000 - 7001 gives -1, which becomes 0.
        return std::max<std::int64_t>(ms(boot) - ms(monotonic), 0);
    }

    NetworkState Network() override { return ReadRouteTables("/proc/net/route", "/proc/net/ipv6_route"); }
};

#endif

} // namespace

std::unique_ptr<Computer> ThisComputer() {
#ifdef _WIN32
    return std::make_unique<Windows>();
#else
    return std::make_unique<Linux>();
#endif
}

// Several batteries are taken together: one that discharges is enough for `discharging`, and the
// percentage is their plain mean. A folder that cannot be opened gives the default status.
PowerStatus ReadPowerSupplies(const fs::path& folder) {
    PowerStatus power;
    bool chargerListed = false;
    bool chargerOnline = false;
    bool discharging = false;
    int charges = 0;
    int chargeSum = 0;
    std::error_code ec;
    // The error_code forms do not throw. An error on the way ends the loop, and what was read
    // until then still counts.
    for (auto it = fs::directory_iterator(folder, ec); !ec && it != fs::directory_iterator();
         it.increment(ec)) {
        const fs::path supply = it->path();
        const std::string type = FirstLine(supply / "type");
        if (FirstLine(supply / "scope") == "Device") {
            continue; // a mouse's or a headset's battery
        }
        if (type == "Battery") {
            // Only a clear "0" drops the battery; one without this file counts as present.
            if (FirstLine(supply / "present") == "0") {
                continue;
            }
            power.hasBattery = true;
            discharging = discharging || FirstLine(supply / "status") == "Discharging";
            // A battery with an unreadable or impossible charge still counts as a battery but
            // stays out of the mean.
            if (const auto capacity = text::ParseDecimal(FirstLine(supply / "capacity"));
                capacity && *capacity >= 0 && *capacity <= 100) {
                chargeSum += static_cast<int>(*capacity);
                ++charges;
            }
        } else if (type == "Mains" || type.starts_with("USB") || type == "Wireless") {
            // Kept apart from `chargerOnline`, so that a charger listed as offline can be told
            // from none listed at all.
            chargerListed = true;
            chargerOnline = chargerOnline || FirstLine(supply / "online") == "1";
        }
    }
    if (power.hasBattery) {
        // A listed charger decides over the battery's status: offline means on battery, even if no
        // battery says "Discharging". The status is used only when no charger is listed.
        power.onBattery = chargerListed ? !chargerOnline : discharging;
        // Adding half the count rounds to the nearest: 80 and 85 give (165 + 1) / 2 = 83. Without
        // any valid charge it is -1.
        power.percent = charges > 0 ? (chargeSum + charges / 2) / charges : -1;
    }
    return power;
}

// Collects the default routes of both tables. `reachable` says that such a route exists, not that
// anything answers. A table that cannot be opened adds nothing.
NetworkState ReadRouteTables(const fs::path& ipv4, const fs::path& ipv6) {
    NetworkState state;
    {
        // Iface Destination Gateway Flags RefCnt Use Metric Mask ...
        std::ifstream in(ipv4);
        std::string line;
        std::getline(in, line); // the header
        while (std::getline(in, line)) {
            const auto w = Words(line);
            // The size is tested first because w[7] is read. Destination and mask must both be
            // zero: a zero destination with another mask covers only part of the addresses.
            if (w.size() >= 8 && w[1] == "00000000" && w[7] == "00000000" && Usable(w[3], w[0])) {
                state.reachable = true;
                // Only device and gateway are noted, so a changed metric or use count leaves the
                // text the same.
                state.routes += w[0] + " " + w[2] + "\n";
            }
        }
    }
    {
        // destination, its prefix length, source, its prefix length, next hop, metric, references, use,
        // flags, device
        std::ifstream in(ipv6);
        std::string line;
        while (std::getline(in, line)) {
            const auto w = Words(line);
            // This table has no header line. A default route is 32 zeros with prefix length "00";
            // flags and device are the last two of the ten columns, so the order differs from
            // IPv4.
            if (w.size() >= 10 && w[0] == std::string(32, '0') && w[1] == "00" && Usable(w[8], w[9])) {
                state.reachable = true;
                state.routes += w[9] + " " + w[4] + "\n";
            }
        }
    }
    return state;
}

} // namespace platform
