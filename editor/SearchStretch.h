#pragma once

// The state of one search's scan, shared by its reading (SearchScan) and its going on past the
// sectors that cannot be read (SearchRecovery); nothing outside the scan uses it.

#include "editor/SearchScan.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace editor {

namespace searchscan {

using Clock = std::chrono::steady_clock;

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
    // Its reads go past the cache: it met bad sectors, and a disk that has some is likely to
    // have more, which the cache's read-ahead would try again and again.
    bool direct = false;
    std::uint64_t delivered = 0;  // the offset of the next byte its current read delivers
    std::uint64_t plannedEnd = 0; // one past the last byte its current read was asked for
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

bool beyondAMatch(const Search& search, std::size_t index);
// The bytes checked where the last piece and this one meet, then this one, then the carry
// kept for the next; only the bookkeeping under the lock.
void takeBytes(Stretch& stretch, Search& search, std::string_view bytes);

// Bytes of the stretch's current read, of which those before `next` were had already; false
// once the stretch is done.
bool feed(Search& search, Stretch& stretch, std::string_view bytes);
// The first run of known-bad sectors of the device that ends past `sector`, in its sectors.
std::optional<std::pair<std::uint64_t, std::uint64_t>> knownBadRun(const Search& search,
                                                                   std::uint64_t sector);
// The stretch's next read at full size, from `next` up to its end or its next known-bad sector.
host::ByteRange rangeFrom(const Search& search, const Stretch& stretch);
// After the stretch's read ended (with `status`) before the stretch did: on past what it could
// not read, until the stretch is done, the search halts or the drive is lost.
void carryOn(Search& search, Stretch& stretch, int status);

} // namespace searchscan

} // namespace editor
