#pragma once

#include "tests/harness/Timeouts.h"

#include <chrono>
#include <thread>

namespace e2e {

// Whether `condition` comes to hold, looking again until kSettleTimeout has passed: for what
// the system finishes on its own time, such as a detach that waits for the device's last user.
template <typename Condition>
bool eventually(Condition condition) {
    const auto deadline = std::chrono::steady_clock::now() + kSettleTimeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(kPollInterval);
    }
    return true;
}

} // namespace e2e
