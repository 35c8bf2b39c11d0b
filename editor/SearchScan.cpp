// The scan behind F10: the device read in bulk, in stretches side by side, each searched on the
// thread of its read as the bytes come, the earliest match settled once every stretch before
// its own has none.

#include "editor/SearchScan.h"

#include "editor/SearchPattern.h"

#include "host/SectorScan.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// A read for each processor, up to a point: one dd into one socket cannot keep up with the page
// cache, since every byte is copied twice more on its way here, but a dozen side by side can.
constexpr std::uint64_t kMinReads = 4;
constexpr std::uint64_t kMaxReads = 16;
constexpr std::uint64_t kMinReadBytes = std::uint64_t{64} << 20;
// The block of a bulk read (host/Commands.h): a read that fails, fails somewhere in the block
// after the last byte it delivered.
constexpr std::uint64_t kBulkBlockBytes = 128 << 10;
// So many unreadable sectors in a row, with not one readable among them, and the drive is taken
// to have stopped answering: the search ends there instead of trying every sector to the end.
constexpr std::uint64_t kGiveUpSectors = 2048;
// After so many unreadable sectors in a row the search asks whether the drive is still there
// (which costs a few commands): a drive that went fails every read.
constexpr std::uint64_t kCheckAfterSectors = 64;
// A failed block is read again in blocks of this size past the cache, and only the block that
// fails sector by sector.
constexpr std::uint64_t kNarrowBlockBytes = 4096;

// The search's stretch of the device that one command reads: matches that begin in
// [from, to) are its own; it reads on a pattern's length minus one past `to` for the matches
// that straddle into the next stretch.
// Its read's thread alone changes it; `next`, `match`, `done` and `status` under the search's
// lock, since the other threads look at them.
struct Stretch {
    std::uint64_t from = 0;
    std::uint64_t to = 0;   // the device's end when that is not known
    std::uint64_t next = 0; // the offset of the next byte its command delivers
    std::string carry;      // the last bytes delivered, a pattern's length minus one at most
    std::optional<std::uint64_t> match;
    bool done = false;                  // ended, stopped, or has its match
    int status = 0;                     // its command's exit status, once ended
    std::uint64_t readEnd = UINT64_MAX; // one past the last byte it reads
    std::uint64_t skipped = 0;          // unreadable sectors of its own, found or known
    std::uint64_t badInARow = 0;        // unreadable sectors found since the last readable one
    // Where that run of unreadable sectors began, what of it was counted and kept, and whether
    // the drive was found still there during it: a run that turns out to be the drive gone is
    // taken back, since it says nothing of those sectors.
    std::uint64_t runStart = 0;
    std::uint64_t skippedInRun = 0;
    std::size_t foundBeforeRun = 0;
    bool runChecked = false;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> found; // runs of unreadable sectors
    bool lost = false; // the drive went, shrank or stopped answering
    // Its reads go past the cache: it met a bad sector, whose neighbours the cache's read-ahead
    // would read again and again.
    bool direct = false;
    std::uint64_t delivered = 0; // the offset of the next byte its current read delivers
};

struct Search {
    std::string pattern;
    std::uint64_t start = 0;
    std::optional<std::uint64_t> end; // the device's size when known
    std::vector<Stretch> stretches;
    std::mutex lock; // over what the stretches' threads share
    Clock::time_point began = Clock::now();
    bool stopped = false; // the calling thread alone
    host::Device* device = nullptr;
    std::mutex deviceLock; // the device's size and access go through one work file
    KnownBadSectors known;
    std::atomic<bool> halt = false; // every read is to stop: told to, a match, the drive lost
};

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

// Bytes of the stretch's current read, of which those before `next` were had already (a read
// past the cache begins at the start of a sector).
bool feed(Search& search, Stretch& stretch, std::string_view bytes) {
    const std::uint64_t at = stretch.delivered;
    stretch.delivered += bytes.size();
    if (stretch.next > at)
        bytes.remove_prefix(std::min<std::uint64_t>(stretch.next - at, bytes.size()));
    if (!bytes.empty()) {
        takeBytes(stretch, search, bytes);
        stretch.badInARow = 0;
    }
    const std::lock_guard hold(search.lock);
    return !stretch.done;
}

// The first run of known-bad sectors of the device that ends past `sector`, in the device's
// sectors.
std::optional<std::pair<std::uint64_t, std::uint64_t>> knownBadRun(const Search& search,
                                                                   std::uint64_t sector) {
    if (!search.known.map) return std::nullopt;
    const std::uint64_t offset = search.known.firstSector;
    const auto run = search.known.map->nextBadRun(sector + offset);
    if (!run) return std::nullopt;
    return std::pair{std::max(run->first, offset) - offset, run->second - offset};
}

// The stretch's bytes from `next` on at full size, up to its end or the next known-bad sector;
// past the cache in whole sectors, from the sector `next` lies in, when the stretch reads so.
host::ByteRange rangeFrom(const Search& search, const Stretch& stretch) {
    std::uint64_t end = stretch.readEnd;
    if (const auto run = knownBadRun(search, stretch.next / host::kSectorBytes))
        end = std::min(end, std::max(run->first * host::kSectorBytes, stretch.next));
    host::ByteRange range{stretch.next, std::nullopt};
    if (stretch.direct) {
        range.start = stretch.next / host::kSectorBytes * host::kSectorBytes;
        range.directBlock = kBulkBlockBytes;
        if (end != UINT64_MAX && end > stretch.next)
            end = std::min((end + host::kSectorBytes - 1) / host::kSectorBytes * host::kSectorBytes,
                           search.end.value_or(UINT64_MAX));
    }
    if (end != UINT64_MAX) range.count = std::max(end, range.start) - range.start;
    return range;
}

// Whether the device is still there at the size the search began with.
bool stillThere(Search& search) {
    const std::lock_guard hold(search.deviceLock);
    if (search.device->access() == host::Access::Missing) return false;
    const auto size = search.device->size();
    return !search.end || (size && *size >= *search.end);
}

// Sectors the stretch could not read: counted where they are its own, kept for the map when
// they were not known, and no match can run through them.
bool skipSectors(Search& search, Stretch& stretch, std::uint64_t first, std::uint64_t count,
                 bool known) {
    bool check = false;
    {
        const std::lock_guard hold(search.lock);
        if (!known && stretch.badInARow == 0) {
            stretch.runStart = first;
            stretch.skippedInRun = 0;
            stretch.foundBeforeRun = stretch.found.size();
            stretch.runChecked = false;
        }
        const std::uint64_t from = std::max(first * host::kSectorBytes, stretch.from);
        const std::uint64_t to = std::min((first + count) * host::kSectorBytes, stretch.to);
        const std::uint64_t own =
            to > from ? (to - 1) / host::kSectorBytes - from / host::kSectorBytes + 1 : 0;
        stretch.skipped += own;
        stretch.carry.clear();
        stretch.next = std::max(stretch.next, (first + count) * host::kSectorBytes);
        stretch.direct = true;
        if (stretch.next >= stretch.readEnd) stretch.done = true;
        if (!known) {
            stretch.skippedInRun += own;
            stretch.found.emplace_back(first, count);
            stretch.badInARow += count;
            check = stretch.badInARow >= kGiveUpSectors ||
                    (stretch.badInARow >= kCheckAfterSectors && !stretch.runChecked);
        }
    }
    if (check && (stretch.badInARow >= kGiveUpSectors || !stillThere(search))) {
        const std::lock_guard hold(search.lock);
        stretch.lost = true;
        stretch.skipped -= stretch.skippedInRun;
        stretch.found.resize(stretch.foundBeforeRun);
        stretch.next = std::max(stretch.from, stretch.runStart * host::kSectorBytes);
        return false;
    }
    if (check) stretch.runChecked = true;
    const std::lock_guard hold(search.lock);
    return !stretch.done && !search.halt;
}

// Bytes of whole sectors from `first` on, of which those before `next` were had already.
bool takeSectors(Search& search, Stretch& stretch, std::uint64_t first, std::string_view bytes) {
    const std::uint64_t at = first * host::kSectorBytes;
    if (stretch.next > at)
        bytes.remove_prefix(std::min<std::uint64_t>(stretch.next - at, bytes.size()));
    if (stretch.readEnd != UINT64_MAX)
        bytes =
            bytes.substr(0, std::min<std::uint64_t>(bytes.size(), stretch.readEnd - stretch.next));
    if (!bytes.empty()) {
        takeBytes(stretch, search, bytes);
        stretch.badInARow = 0;
    }
    const std::lock_guard hold(search.lock);
    return !stretch.done && !search.halt;
}

// One read of the device, on the stretch's thread: its bytes handed to `take` until that says
// no more; gives its exit status, none when it was stopped before its end.
std::optional<int> readWhole(Search& search, const host::ByteRange& range,
                             const std::function<bool(std::string_view)>& take) {
    std::optional<int> status;
    search.device->streamRead({range}, [&](const StreamPiece& piece) {
        if (search.halt) return StreamReply::StopAll;
        if (piece.index != 0) return StreamReply::More; // a moment of nothing
        if (piece.ended) {
            status = piece.status;
            return StreamReply::More;
        }
        return take(piece.bytes) ? StreamReply::More : StreamReply::StopAll;
    });
    return status;
}

// A read of sectors past every cache, in blocks of `block` bytes: it stops at the block that
// fails.
RunRead readDirect(Search& search, std::uint64_t first, std::uint64_t count, std::uint64_t block) {
    RunRead got;
    const std::optional<int> status =
        readWhole(search, {first * host::kSectorBytes, count * host::kSectorBytes, block},
                  [&](std::string_view bytes) {
                      got.bytes += bytes;
                      return true;
                  });
    got.bytes.resize(got.bytes.size() / block * block);
    if (status && *status != 0) {
        got.failedSectors =
            std::min(block / host::kSectorBytes, count - got.bytes.size() / host::kSectorBytes);
        got.error = EIO;
    }
    return got;
}

// The narrowing's read: in blocks of 4 KiB, and the block that fails again sector by sector, so
// that it stops at the very sector that fails and no bad sector is tried more than once by it.
RunRead readSectorsDirect(Search& search, std::uint64_t first, std::uint64_t count) {
    RunRead got = readDirect(search, first, count,
                             count * host::kSectorBytes >= kNarrowBlockBytes ? kNarrowBlockBytes
                                                                             : host::kSectorBytes);
    if (got.failedSectors <= 1 || search.halt) return got;
    const std::uint64_t at = first + got.bytes.size() / host::kSectorBytes;
    const RunRead block = readDirect(search, at, got.failedSectors, host::kSectorBytes);
    got.bytes += block.bytes;
    got.failedSectors = block.failedSectors;
    // Read whole this time, the block was no bad sector's: on with the rest.
    const std::uint64_t done = got.bytes.size() / host::kSectorBytes;
    if (got.failedSectors == 0 && block.bytes.size() > 0 && done < count) {
        RunRead rest = readSectorsDirect(search, first + done, count - done);
        got.bytes += rest.bytes;
        got.failedSectors = rest.failedSectors;
        got.error = rest.error;
    }
    return got;
}

// After the stretch's read ended before the stretch did: past the sector that failed (narrowed
// down to it), past the known-bad sectors it stopped in front of, and on at full size after them,
// until the stretch is done, the search halts or the drive is lost.
void carryOn(Search& search, Stretch& stretch, int status) {
    const std::size_t index = static_cast<std::size_t>(&stretch - search.stretches.data());
    const ScanSink sink{[&](std::uint64_t first, std::string_view bytes) {
                            return takeSectors(search, stretch, first, bytes);
                        },
                        [&](std::uint64_t first, std::uint64_t count, int, bool known) {
                            return skipSectors(search, stretch, first, count, known);
                        }};
    while (!search.halt) {
        {
            const std::lock_guard hold(search.lock);
            if (stretch.done || stretch.lost || stretch.next >= stretch.readEnd) break;
        }
        const std::uint64_t sector = stretch.next / host::kSectorBytes;
        const auto run = knownBadRun(search, sector);
        if (status != 0) {
            // The block that failed is read again sector by sector past the cache: the page the
            // cache failed may hold a known-bad sector before or after the bytes asked for, or
            // the sector that fails.
            const std::uint64_t blockEnd =
                std::min(stretch.next + kBulkBlockBytes, stretch.readEnd);
            const ScanResult scanned = scanSectors(
                sector, (blockEnd + host::kSectorBytes - 1) / host::kSectorBytes,
                kBulkBlockBytes / host::kSectorBytes,
                [&](std::uint64_t f, std::uint64_t c) { return readSectorsDirect(search, f, c); },
                [&](std::uint64_t s) { return knownBadRun(search, s); }, sink);
            if (search.halt) break;
            if (scanned.end == ScanEnd::Short && search.end) stretch.lost = true;
            if (scanned.end != ScanEnd::Done && !stillThere(search)) stretch.lost = true;
        } else if (run && run->first <= sector) {
            if (!sink.unreadable(sector, run->second - sector, 0, true)) break;
        } else if (search.end) {
            // It ended early with no failure: the device ended before the size it had.
            stretch.lost = true;
            break;
        } else {
            break; // the end of a device whose size was not known
        }
        {
            const std::lock_guard hold(search.lock);
            if (stretch.done || stretch.lost || stretch.next >= stretch.readEnd) break;
        }
        const host::ByteRange range = rangeFrom(search, stretch);
        if (range.count == std::optional<std::uint64_t>(0)) {
            status = 0;
            continue;
        }
        stretch.delivered = range.start;
        const auto ended = readWhole(search, range, [&](std::string_view bytes) {
            const bool more = feed(search, stretch, bytes);
            const std::lock_guard hold(search.lock);
            return more && !beyondAMatch(search, index);
        });
        if (!ended) break;
        status = *ended;
    }
    if (stretch.lost) search.halt = true;
}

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

// A stretch with known-bad sectors in it reads past the cache from the start, so that the cache's
// read-ahead does not read them again.
std::vector<host::ByteRange> readRanges(Search& search) {
    std::vector<host::ByteRange> ranges;
    for (Stretch& stretch : search.stretches) {
        const auto run = knownBadRun(search, stretch.from / host::kSectorBytes);
        stretch.direct = run && run->first * host::kSectorBytes < stretch.readEnd;
        ranges.push_back(rangeFrom(search, stretch));
        stretch.delivered = ranges.back().start;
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

ScanOutcome scanDevice(host::Device& device, const std::string& pattern, std::uint64_t start,
                       std::optional<std::uint64_t> end, const KnownBadSectors& known,
                       const std::function<bool(const ScanProgress&)>& onIdle) {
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
