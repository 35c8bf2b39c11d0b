#pragma once

#include <chrono>

namespace e2e {

// Bounds on waits for something that normally happens within milliseconds; they only decide
// how long a broken run takes to fail, on a machine that may be busy with many tests at once.
inline constexpr std::chrono::milliseconds kServerStartTimeout{20000};
inline constexpr std::chrono::milliseconds kServerStopTimeout{5000};
inline constexpr std::chrono::milliseconds kWindowTimeout{20000};
inline constexpr std::chrono::milliseconds kSettleTimeout{15000};
inline constexpr std::chrono::milliseconds kExitTimeout{15000};

// How often a wait looks again.
inline constexpr std::chrono::milliseconds kPollInterval{10};

} // namespace e2e
