#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

// The computer the station runs on, as a race day needs it: kept awake while
// the race runs, its battery, how long it slept, and whether it reaches a
// network. Qt-free, so that the Windows calls are built with mingw-w64 and
// tried under Wine with the other Windows units.
namespace platform {

// The computer's power supply.
struct PowerStatus {
    bool hasBattery = false; // a battery that powers the computer (not a mouse's)
    bool onBattery = false;  // it runs on that battery: no charger is plugged in
    int percent = -1;        // the battery's charge, 0 to 100; -1 when unknown

    bool operator==(const PowerStatus&) const = default;
};

// The routes out of this computer: whether any leads beyond it, and which
// ("<interface> <gateway>" per default route), so that another network
// (the hotel's Wi-Fi, then a phone) is told from the same one come back.
struct NetworkState {
    bool reachable = false;
    std::string routes;

    bool operator==(const NetworkState&) const = default;
};

// What the station asks of the computer, behind one small interface so that
// tests can give it values of their own. One thread calls it (on Windows the
// request to stay awake belongs to the thread that made it).
class Computer {
public:
    Computer() = default;
    virtual ~Computer() = default;
    Computer(const Computer&) = delete;
    Computer& operator=(const Computer&) = delete;

    // Asks the system not to sleep while `hold` is true (the display may
    // still turn off), or gives the request back. True when the system took
    // the request; false where this computer offers no such request.
    virtual bool HoldAwake(bool hold) = 0;
    virtual PowerStatus Power() = 0;
    // How long the computer has slept (standby, hibernation) since it
    // started, in milliseconds; its growth between two calls is a sleep.
    virtual std::int64_t SleptMs() = 0;
    virtual NetworkState Network() = 0;
};

// This computer: on Windows SetThreadExecutionState, GetSystemPowerStatus,
// the tick count against the unbiased interrupt time and the adapters'
// gateways; elsewhere no request to stay awake, /sys/class/power_supply,
// CLOCK_BOOTTIME against CLOCK_MONOTONIC and /proc/net's route tables.
std::unique_ptr<Computer> ThisComputer();

// The power supplies as Linux lists them in `folder` (/sys/class/power_supply):
// a "Battery" that is not a device's ("scope" "Device") powers the computer;
// it runs on it unless a "Mains" or "USB" supply is "online", or, where none
// is listed, while the battery is "Discharging". The charge is the mean
// "capacity" of the batteries. Used on every platform by the tests.
PowerStatus ReadPowerSupplies(const std::filesystem::path& folder);

// The default routes of Linux's route tables (/proc/net/route and
// /proc/net/ipv6_route): up, not a rejecting route, not on the loopback.
NetworkState ReadRouteTables(const std::filesystem::path& ipv4, const std::filesystem::path& ipv6);

} // namespace platform
