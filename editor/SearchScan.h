#pragma once

#include "host/Device.h"
#include "host/RescueMap.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace editor {

// The search's scan of a device: several bulk reads at once, each searched on a thread of its
// own as its bytes come; nothing of the screen. A read that fails is read again sector by sector
// past the cache (host/SectorScan.h), the sectors that cannot be read are skipped and counted,
// and the rest is read at full size, past the cache from then on.

// How far the scan has come: the bytes searched, and in how many seconds.
struct ScanProgress {
    std::uint64_t searched = 0;
    double seconds = 0;
    std::uint64_t skipped = 0; // unreadable sectors so far
};

struct ScanOutcome {
    std::optional<std::uint64_t> match; // the byte offset of the first match
    std::uint64_t reached = 0;          // the byte the scan got to, when it found nothing
    bool stopped = false;               // told to stop before it ended
    // The drive went, shrank or stopped answering: `reached` is where.
    bool lost = false;
    std::uint64_t skipped = 0; // unreadable sectors of the searched stretch
    // The unreadable sectors it found (known ones not), as first sector and count.
    std::vector<std::pair<std::uint64_t, std::uint64_t>> unreadable;
};

// The sectors known to be unreadable before the scan, which it does not read: a disk's map,
// and the device's sector 0 on that disk.
struct KnownBadSectors {
    const host::RescueMap* map = nullptr;
    std::uint64_t firstSector = 0;
};

// Searches `device` for `pattern` (not empty) from byte `start` on, up to `end` (the device's
// size; none to read to its end). `onIdle` is called on the calling thread every few
// milliseconds meanwhile, and stops the scan by giving false.
ScanOutcome scanDevice(host::Device& device, const std::string& pattern, std::uint64_t start,
                       std::optional<std::uint64_t> end, const KnownBadSectors& known,
                       const std::function<bool(const ScanProgress&)>& onIdle);

} // namespace editor
