#pragma once

#include "host/Device.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

// The search's scan of a device: several bulk reads at once, each searched on a thread of its
// own as its bytes come; nothing of the screen.

// How far the scan has come: the bytes searched, and in how many seconds.
struct ScanProgress {
    std::uint64_t searched = 0;
    double seconds = 0;
};

struct ScanOutcome {
    std::optional<std::uint64_t> match; // the byte offset of the first match
    std::uint64_t reached = 0;          // the byte the scan got to, when it found nothing
    bool stopped = false;               // told to stop before it ended
    bool failed = false;                // a read ended in a failure
};

// Searches `device` for `pattern` (not empty) from byte `start` on, up to `end` (the device's
// size; none to read to its end). `onIdle` is called on the calling thread every few
// milliseconds meanwhile, and stops the scan by giving false.
ScanOutcome scanDevice(host::Device& device, const std::string& pattern, std::uint64_t start,
                       std::optional<std::uint64_t> end,
                       const std::function<bool(const ScanProgress&)>& onIdle);
