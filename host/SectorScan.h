#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace host {

// Reading a long stretch of a disk that has unreadable sectors in it: in runs of a full size
// while they read, a run that fails narrowed down to its first unreadable sector, that one skipped,
// and the rest read at full size again. A sector already known to be bad is never read.

// What one read of a run of sectors gave.
struct RunRead {
    std::string bytes; // the sectors from the first on that were read, whole ones only
    // 0 when every sector asked for was read (or the device ended: then `bytes` is short);
    // otherwise the failure lies among this many sectors after those in `bytes`: 1 when the
    // reader knows exactly which sector failed, more when it read in larger blocks.
    std::uint64_t failedSectors = 0;
    int error = 0; // the errno of the failure
};
using RunReader = std::function<RunRead(std::uint64_t first, std::uint64_t count)>;

// What the scan hands on, in the disk's order. Either returns false to stop the scan there.
struct ScanSink {
    // Bytes of whole sectors from sector `first` on.
    std::function<bool(std::uint64_t first, std::string_view bytes)> take;
    // `count` sectors from `first` on that cannot be read: found now with `error`, or `known`
    // to be bad before (error 0), and not read.
    std::function<bool(std::uint64_t first, std::uint64_t count, int error, bool known)> unreadable;
};

// The first run of known-bad sectors that ends past a sector, as first sector and end; none
// when no known-bad sector lies at or past it.
using KnownBad =
    std::function<std::optional<std::pair<std::uint64_t, std::uint64_t>>(std::uint64_t sector)>;

enum class ScanEnd {
    Done,    // every sector of the stretch was read or found unreadable
    Stopped, // the sink asked to stop
    Short,   // the device ended before the stretch did
};

struct ScanResult {
    ScanEnd end = ScanEnd::Done;
    std::uint64_t next = 0; // the first sector not handed on
};

// Scans the sectors [first, end) in runs of at most `runSectors`.
ScanResult scanSectors(std::uint64_t first, std::uint64_t end, std::uint64_t runSectors,
                       const RunReader& read, const KnownBad& knownBad, const ScanSink& sink);

// The narrowing alone, for a caller that read [first, first + count) in its own way and saw it
// fail: the readable sectors before the first unreadable one are read in halves and handed on,
// then that one. Gives the sector after it, or none when the sink stopped.
std::optional<std::uint64_t> narrowToFirstBad(std::uint64_t first, std::uint64_t count, int error,
                                              const RunReader& read, const ScanSink& sink);

// Whether a read's errno says that the drive itself is gone, rather than some of its sectors.
bool driveGone(int error);

} // namespace host
