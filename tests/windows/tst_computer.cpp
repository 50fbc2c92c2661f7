// The computer under the race with the Windows API: the request to stay
// awake, the power status, the sleep count and the routes out.
#include "platform/computer.h"
#include "windows_test.h"

#include <windows.h>

namespace testsupport {

namespace {

// The request is the thread's: changing it again returns what it was.
void HoldAwakeSetsTheThreadsRequest() {
    const auto computer = platform::ThisComputer();
    Check(computer->HoldAwake(true), "the request to stay awake was refused");
    const EXECUTION_STATE held = SetThreadExecutionState(ES_CONTINUOUS | ES_SYSTEM_REQUIRED);
    CheckEqual(held & (ES_CONTINUOUS | ES_SYSTEM_REQUIRED | ES_DISPLAY_REQUIRED),
               static_cast<EXECUTION_STATE>(ES_CONTINUOUS | ES_SYSTEM_REQUIRED),
               "the thread does not hold the system (and only the system) awake");
    Check(computer->HoldAwake(false), "the request could not be given back");
    const EXECUTION_STATE released = SetThreadExecutionState(ES_CONTINUOUS);
    CheckEqual(released & (ES_CONTINUOUS | ES_SYSTEM_REQUIRED), static_cast<EXECUTION_STATE>(ES_CONTINUOUS),
               "the request was not given back");
}

void PowerSleepAndNetworkAnswer() {
    const auto computer = platform::ThisComputer();
    const platform::PowerStatus power = computer->Power();
    Check(power.percent >= -1 && power.percent <= 100, "a charge outside 0 to 100");
    Check(!power.onBattery || power.hasBattery, "on a battery there is not");
    const std::int64_t slept = computer->SleptMs();
    Check(slept >= 0 && computer->SleptMs() >= slept, "the sleep count went back");
    const platform::NetworkState network = computer->Network();
    CheckEqual(network.reachable, !network.routes.empty(), "reachable without a route, or the other way");
}

const Register cases({
    {"computer: the request to stay awake", HoldAwakeSetsTheThreadsRequest},
    {"computer: power, sleep and network", PowerSleepAndNetworkAnswer},
});

} // namespace

} // namespace testsupport
