/*
 * Moves one cursor through a stretch of sectors, past a sector only once the sink got it as bytes
 * or as unreadable. Runs are cut off in front of known-bad sectors. A run that fails hands on its
 * good head, and the halving search takes over from there and gives the sector to go on from.
 * Nothing is kept between calls.
 */
#include "host/SectorScan.h"

#include <algorithm>
#include <cerrno>

namespace host {

namespace {
constexpr std::uint64_t kSectorBytes = 512;

// A part sector at the end does not count: 1300 bytes make 2 sectors.
std::uint64_t wholeSectors(const RunRead& got, std::uint64_t asked) {
    return std::min<std::uint64_t>(got.bytes.size() / kSectorBytes, asked);
}
} // namespace

bool driveGone(int error) {
    return error == ENODEV || error == ENXIO || error == ENOMEDIUM || error == ENOENT;
}

std::optional<std::uint64_t> narrowToFirstBad(std::uint64_t first, std::uint64_t count, int error,
                                              const RunReader& read, const ScanSink& sink) {
    // [first, first + count) holds a sector that fails; halves are read until it is the only one.
    while (count > 1) {
        // Of 8 sectors with the sixth bad, the first 4 read; of the next 2 one reads and one
        // fails, so `count` becomes 1 with `first` on the sixth.
        const std::uint64_t half = count / 2;
        RunRead got = read(first, half);
        const std::uint64_t done = wholeSectors(got, half);
        if (done > 0) {
            got.bytes.resize(done * kSectorBytes);
            if (!sink.take(first, got.bytes)) return std::nullopt;
        }
        first += done;
        if (got.failedSectors == 0 && done == half) {
            count -= half;
            continue;
        }
        // The failure lies in the first half; a read that gave neither all nor a failure (the
        // device shrank under it) counts as one at the sector it stopped at.
        count = std::clamp<std::uint64_t>(got.failedSectors, 1, half - done);
        error = got.error;
    }
    // This sector may not have been read by itself: when every half before it reads, it must be
    // the one that failed.
    if (!sink.unreadable(first, 1, error, false)) return std::nullopt;
    return first + 1;
}

ScanResult scanSectors(std::uint64_t first, std::uint64_t end, std::uint64_t runSectors,
                       const RunReader& read, const KnownBad& knownBad, const ScanSink& sink) {
    std::uint64_t at = first;
    while (at < end) {
        const auto known = knownBad(at);
        if (known && known->first <= at) {
            const std::uint64_t skipTo = std::min(known->second, end);
            if (!sink.unreadable(at, skipTo - at, 0, true)) return {ScanEnd::Stopped, at};
            at = skipTo;
            continue;
        }
        // `runSectors` must be at least 1: a run of 0 would pass for fully read and never move on.
        std::uint64_t count = std::min(runSectors, end - at);
        if (known) count = std::min(count, known->first - at);
        RunRead got = read(at, count);
        const std::uint64_t done = wholeSectors(got, count);
        if (done > 0) {
            got.bytes.resize(done * kSectorBytes);
            if (!sink.take(at, got.bytes)) return {ScanEnd::Stopped, at};
        }
        at += done;
        if (done == count) continue;
        if (got.failedSectors == 0) return {ScanEnd::Short, at};
        const auto after =
            narrowToFirstBad(at, std::min(got.failedSectors, count - done), got.error, read, sink);
        if (!after) return {ScanEnd::Stopped, at};
        at = *after;
    }
    return {ScanEnd::Done, at};
}

} // namespace host
