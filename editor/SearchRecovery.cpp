// Going on past sectors that cannot be read, for the search's scan: the block that failed read
// again past the cache, the bad sectors skipped, counted and kept for the map, and the rest of
// the stretch read at full size past the cache.

#include "editor/SearchStretch.h"

#include "host/SectorScan.h"

#include <algorithm>
#include <cerrno>
#include <functional>

namespace editor {

using host::RunRead;
using host::ScanEnd;
using host::ScanResult;
using host::scanSectors;
using host::ScanSink;
using host::StreamPiece;
using host::StreamReply;

namespace searchscan {

namespace {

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
// The cache's read-ahead reaches no further than this past a read through it (a device's
// read_ahead_kb is 128 unless set otherwise; a few set it to 2560), and reads its pages whole.
constexpr std::uint64_t kReadAheadBytes = 4 << 20;
constexpr std::uint64_t kPageBytes = 4096;

} // namespace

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

// The stretch's bytes from `next` on at full size, up to its end or the next known-bad sector.
// Through the cache, whose read-ahead is what makes a long read fast, where that read-ahead
// cannot reach a sector known to be bad and the first page holds none; otherwise past the cache
// in whole sectors, from the sector `next` lies in: up to the end of a page that holds known-bad
// sectors, near the next ones, and all the way once the stretch met bad sectors of its own
// (a disk that has some is likely to have more, and a failure past the cache costs less).
host::ByteRange rangeFrom(const Search& search, const Stretch& stretch) {
    const std::uint64_t next = stretch.next;
    std::uint64_t end = stretch.readEnd;
    const auto run = knownBadRun(search, next / host::kSectorBytes);
    const std::uint64_t badAt = run ? std::max(run->first * host::kSectorBytes, next) : UINT64_MAX;
    end = std::min(end, badAt);
    const std::uint64_t cachedEnd = badAt == UINT64_MAX ? end
                                    : badAt > kReadAheadBytes
                                        ? (badAt - kReadAheadBytes) / kPageBytes * kPageBytes
                                        : 0;
    const std::uint64_t pageStart = next / kPageBytes * kPageBytes;
    const auto pageRun = knownBadRun(search, pageStart / host::kSectorBytes);
    const bool pageHoldsBad = pageRun && pageRun->first * host::kSectorBytes < next;
    host::ByteRange range{next, std::nullopt};
    if (!stretch.direct && !pageHoldsBad && cachedEnd > next) {
        end = std::min(end, cachedEnd);
    } else {
        range.start = next / host::kSectorBytes * host::kSectorBytes;
        range.directBlock = kBulkBlockBytes;
        if (!stretch.direct && pageHoldsBad && cachedEnd > pageStart + kPageBytes)
            end = std::min(end, pageStart + kPageBytes);
        if (end != UINT64_MAX && end > next)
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
        if (!known) stretch.direct = true;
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
    // A read that fails stops at a block's start; one that ends may end in a shorter block.
    got.bytes.resize(got.bytes.size() / (status && *status != 0 ? block : host::kSectorBytes) *
                     (status && *status != 0 ? block : host::kSectorBytes));
    if (status && *status != 0) {
        got.failedSectors =
            std::min(block / host::kSectorBytes, count - got.bytes.size() / host::kSectorBytes);
        got.error = EIO;
    }
    return got;
}

// The narrowing's read: in blocks of 4 KiB, and the block that fails again sector by sector, so
// that it stops at the very sector that fails and no bad sector is tried more than once by it.
RunRead readSectorsDirect(Search& search, std::uint64_t first, std::uint64_t count);

// Right after an unreadable sector the next is likely one too: the first block's sectors are
// read one by one at once, rather than the block tried whole first.
RunRead readAfterBad(Search& search, const Stretch& stretch, std::uint64_t first,
                     std::uint64_t count) {
    if (stretch.badInARow == 0 || count <= kNarrowBlockBytes / host::kSectorBytes)
        return readSectorsDirect(search, first, count);
    const std::uint64_t head = kNarrowBlockBytes / host::kSectorBytes;
    RunRead got = readDirect(search, first, head, host::kSectorBytes);
    if (got.failedSectors > 0 || got.bytes.size() < head * host::kSectorBytes) return got;
    RunRead rest = readSectorsDirect(search, first + head, count - head);
    got.bytes += rest.bytes;
    got.failedSectors = rest.failedSectors;
    got.error = rest.error;
    return got;
}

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
                [&](std::uint64_t f, std::uint64_t c) {
                    return readAfterBad(search, stretch, f, c);
                },
                [&](std::uint64_t s) { return knownBadRun(search, s); }, sink);
            if (search.halt) break;
            if (scanned.end == ScanEnd::Short && search.end) stretch.lost = true;
            if (scanned.end != ScanEnd::Done && !stillThere(search)) stretch.lost = true;
        } else if (run && run->first <= sector) {
            if (!sink.unreadable(sector, run->second - sector, 0, true)) break;
        } else if (stretch.next >= stretch.plannedEnd) {
            // It read what it was asked for, up to where the next read is to go another way.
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
        stretch.plannedEnd = range.count ? range.start + *range.count : UINT64_MAX;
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

} // namespace searchscan

} // namespace editor
