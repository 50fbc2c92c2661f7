#pragma once

// The computer under the station as a test describes it (platform::Computer
// is the one thing of the platform that the tests cannot have for real: a
// battery, a sleep, a network that comes and goes). The test keeps the
// shared state and changes it while the station runs; the station's reads
// are counted, so that a test can wait until the station has looked again.

#include "platform/computer.h"

#include <memory>

namespace testsupport {

struct ComputerState {
    bool takesHoldRequests = true; // false: a system without a request to stay awake
    bool held = false;             // the station holds the system awake now
    int holdRequests = 0;          // HoldAwake(true) calls
    platform::PowerStatus power;
    std::int64_t sleptMs = 0;
    platform::NetworkState network{true, "eth0 0100A8C0\n"};
    int powerReads = 0;
    int networkReads = 0;
};

class FakeComputer final : public platform::Computer {
public:
    explicit FakeComputer(std::shared_ptr<ComputerState> state) : state_(std::move(state)) {}

    bool HoldAwake(bool hold) override {
        if (!state_->takesHoldRequests) {
            return false;
        }
        state_->holdRequests += hold ? 1 : 0;
        state_->held = hold;
        return true;
    }
    platform::PowerStatus Power() override {
        ++state_->powerReads;
        return state_->power;
    }
    std::int64_t SleptMs() override { return state_->sleptMs; }
    platform::NetworkState Network() override {
        ++state_->networkReads;
        return state_->network;
    }

private:
    std::shared_ptr<ComputerState> state_;
};

} // namespace testsupport
