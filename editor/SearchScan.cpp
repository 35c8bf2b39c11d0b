// The scan behind F10: the device read in bulk, in stretches side by side, each searched on the
// thread of its read as the bytes come, the earliest match settled once every stretch before
// its own has none.

#include "editor/SearchScan.h"
#include "editor/SearchStretch.h"

#include "editor/SearchPattern.h"

#include "host/SectorScan.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

namespace editor {

using host::StreamPiece;
using host::StreamReply;

namespace searchscan {

namespace {

// A read for each processor, up to a point: one dd into one socket cannot keep up with the page
// cache, since every byte is copied twice more on its way here, but a dozen side by side can.
constexpr std::uint64_t kMinReads = 4;
constexpr std::uint64_t kMaxReads = 16;
constexpr std::uint64_t kMinReadBytes = std::uint64_t{64} << 20;
std::uint64_t skippedSectors(const Search& search) {
    std::uint64_t sectors = 0;
    for (const Stretch& stretch : search.stretches)
        sectors += stretch.skipped;
    return sectors;
}

std::uint64_t searchedBytes(const Search& search) {
    std::uint64_t bytes = 0;
    for (const Stretch& stretch : search.stretches)
        bytes += std::min(stretch.next, std::max(stretch.to, stretch.from)) - stretch.from;
    return bytes;
}

// The earliest match so far, once every stretch before its own is done without one.
std::optional<std::uint64_t> settledMatch(const Search& search) {
    for (const Stretch& stretch : search.stretches) {
        if (stretch.match) return stretch.match;
        if (!stretch.done) return std::nullopt;
    }
    return std::nullopt;
}

bool allDone(const Search& search) {
    return std::all_of(search.stretches.begin(), search.stretches.end(),
                       [](const Stretch& stretch) { return stretch.done; });
}

} // namespace

bool beyondAMatch(const Search& search, std::size_t index) {
    for (std::size_t i = 0; i < index; ++i) {
        if (search.stretches[i].match) return true;
    }
    return false;
}

// The bytes checked where the last piece and this one meet, then this one, then the carry
// kept for the next; only the bookkeeping under the lock.
void takeBytes(Stretch& stretch, Search& search, std::string_view bytes) {
    const std::string& pattern = search.pattern;
    const std::size_t keep = pattern.size() - 1;
    const std::uint64_t carryAt = stretch.next - stretch.carry.size();
    std::optional<std::uint64_t> found;
    if (!stretch.carry.empty()) {
        const std::string joint = stretch.carry + std::string(bytes.substr(0, keep));
        if (const std::size_t at = findBytes(joint, pattern); at != std::string::npos)
            found = carryAt + at;
    }
    if (!found) {
        if (const std::size_t at = findBytes(bytes, pattern); at != std::string::npos)
            found = stretch.next + at;
    }
    if (bytes.size() >= keep) {
        stretch.carry.assign(bytes.substr(bytes.size() - keep));
    } else {
        stretch.carry += bytes;
        stretch.carry.erase(0, stretch.carry.size() - std::min(stretch.carry.size(), keep));
    }
    const std::lock_guard hold(search.lock);
    stretch.next += bytes.size();
    if (found) {
        stretch.done = true;
        if (*found < stretch.to) stretch.match = found;
    } else if (stretch.next >= stretch.to && stretch.next - stretch.to >= keep) {
        stretch.done = true;
    }
}

namespace {

// On the thread of the stretch's read.
StreamReply takeRead(Search& search, Stretch& stretch, const StreamPiece& piece) {
    if (!piece.ended) {
        feed(search, stretch, piece.bytes);
    } else {
        stretch.status = piece.status;
        if (!search.halt) carryOn(search, stretch, piece.status);
        const std::lock_guard hold(search.lock);
        stretch.done = true;
    }
    const std::lock_guard hold(search.lock);
    if (!stretch.done && !beyondAMatch(search, piece.index)) return StreamReply::More;
    stretch.done = true;
    if (settledMatch(search) || allDone(search) || search.halt) {
        search.halt = true;
        return StreamReply::StopAll;
    }
    return StreamReply::StopThis;
}

std::uint64_t readsAtOnce() {
    return std::clamp<std::uint64_t>(std::thread::hardware_concurrency(), kMinReads, kMaxReads);
}

// One stretch per read, each a few dozen megabytes at least; one read to the end of a device
// whose size is not known.
std::vector<Stretch> stretchesOf(std::uint64_t start, std::optional<std::uint64_t> end) {
    const auto stretch = [](std::uint64_t from, std::uint64_t to) {
        Stretch made;
        made.from = from;
        made.to = to;
        made.next = from;
        return made;
    };
    if (!end) return {stretch(start, UINT64_MAX)};
    const std::uint64_t total = *end - start;
    const std::uint64_t reads = std::clamp<std::uint64_t>(total / kMinReadBytes, 1, readsAtOnce());
    std::vector<Stretch> stretches;
    for (std::uint64_t i = 0; i < reads; ++i) {
        const std::uint64_t from = start + total * i / reads;
        const std::uint64_t to = start + total * (i + 1) / reads;
        stretches.push_back(stretch(from, to));
    }
    return stretches;
}

// Each stretch's first read: through the cache, or past it when it has known-bad sectors.
std::vector<host::ByteRange> readRanges(Search& search) {
    std::vector<host::ByteRange> ranges;
    for (Stretch& stretch : search.stretches) {
        ranges.push_back(rangeFrom(search, stretch));
        stretch.delivered = ranges.back().start;
        stretch.plannedEnd =
            ranges.back().count ? ranges.back().start + *ranges.back().count : UINT64_MAX;
    }
    return ranges;
}

// The first stretch that lost the drive; the stretches' count when none did.
std::size_t firstLost(const Search& search) {
    std::size_t i = 0;
    while (i < search.stretches.size() && !search.stretches[i].lost)
        ++i;
    return i;
}

// A match behind a stretch that lost the drive is not the first: what lay before it was not
// all read.
std::optional<std::uint64_t> reportedMatch(const Search& search) {
    const auto match = settledMatch(search);
    const std::size_t lost = firstLost(search);
    if (!match || (lost < search.stretches.size() && *match >= search.stretches[lost].from))
        return std::nullopt;
    return match;
}

} // namespace

} // namespace searchscan

ScanOutcome scanDevice(host::Device& device, const std::string& pattern, std::uint64_t start,
                       std::optional<std::uint64_t> end, const KnownBadSectors& known,
                       const std::function<bool(const ScanProgress&)>& onIdle) {
    using namespace searchscan;
    Search search;
    search.pattern = pattern;
    search.start = start;
    search.end = end;
    search.device = &device;
    search.known = known;
    search.stretches = stretchesOf(start, end);
    for (Stretch& stretch : search.stretches)
        if (end) stretch.readEnd = std::min(*end, stretch.to + pattern.size() - 1);
    device.streamRead(readRanges(search), [&](const StreamPiece& piece) {
        if (piece.index < search.stretches.size())
            return takeRead(search, search.stretches[piece.index], piece);
        ScanProgress progress;
        {
            const std::lock_guard hold(search.lock);
            progress.searched = searchedBytes(search);
            progress.skipped = skippedSectors(search);
        }
        progress.seconds = std::chrono::duration<double>(Clock::now() - search.began).count();
        if (onIdle(progress)) return StreamReply::More;
        search.stopped = true;
        search.halt = true;
        return StreamReply::StopAll;
    });
    ScanOutcome outcome;
    outcome.match = reportedMatch(search);
    outcome.reached = search.start + searchedBytes(search);
    outcome.stopped = search.stopped;
    if (const std::size_t lost = firstLost(search); lost < search.stretches.size()) {
        outcome.lost = true;
        outcome.reached = search.stretches[lost].next;
    }
    outcome.skipped = skippedSectors(search);
    for (const Stretch& stretch : search.stretches)
        outcome.unreadable.insert(outcome.unreadable.end(), stretch.found.begin(),
                                  stretch.found.end());
    return outcome;
}

} // namespace editor
