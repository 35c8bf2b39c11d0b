// The scan behind F10: the device read in bulk, in stretches side by side, each searched on the
// thread of its read as the bytes come, the earliest match settled once every stretch before
// its own has none.

#include "editor/SearchScan.h"

#include "editor/SearchPattern.h"

#include <algorithm>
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
    bool done = false; // ended, stopped, or has its match
    int status = 0;    // its command's exit status, once ended
};

struct Search {
    std::string pattern;
    std::uint64_t start = 0;
    std::optional<std::uint64_t> end; // the device's size when known
    std::vector<Stretch> stretches;
    std::mutex lock; // over what the stretches' threads share
    Clock::time_point began = Clock::now();
    bool stopped = false; // the calling thread alone
};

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

// On the thread of the stretch's read.
StreamReply takeRead(Search& search, Stretch& stretch, const StreamPiece& piece) {
    if (!piece.ended) takeBytes(stretch, search, piece.bytes);
    const std::lock_guard hold(search.lock);
    if (piece.ended) {
        stretch.done = true;
        stretch.status = piece.status;
    }
    if (!stretch.done && !beyondAMatch(search, piece.index)) return StreamReply::More;
    stretch.done = true;
    if (settledMatch(search) || allDone(search)) return StreamReply::StopAll;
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

std::vector<host::ByteRange> readRanges(const Search& search) {
    std::vector<host::ByteRange> ranges;
    for (const Stretch& stretch : search.stretches) {
        host::ByteRange range{stretch.from, std::nullopt};
        if (search.end)
            range.count =
                std::min(*search.end, stretch.to + search.pattern.size() - 1) - stretch.from;
        ranges.push_back(range);
    }
    return ranges;
}

} // namespace

ScanOutcome scanDevice(host::Device& device, const std::string& pattern, std::uint64_t start,
                       std::optional<std::uint64_t> end,
                       const std::function<bool(const ScanProgress&)>& onIdle) {
    Search search;
    search.pattern = pattern;
    search.start = start;
    search.end = end;
    search.stretches = stretchesOf(start, end);
    device.streamRead(readRanges(search), [&](const StreamPiece& piece) {
        if (piece.index < search.stretches.size())
            return takeRead(search, search.stretches[piece.index], piece);
        ScanProgress progress;
        {
            const std::lock_guard hold(search.lock);
            progress.searched = searchedBytes(search);
        }
        progress.seconds = std::chrono::duration<double>(Clock::now() - search.began).count();
        if (onIdle(progress)) return StreamReply::More;
        search.stopped = true;
        return StreamReply::StopAll;
    });
    ScanOutcome outcome;
    outcome.match = settledMatch(search);
    outcome.reached = search.start + searchedBytes(search);
    outcome.stopped = search.stopped;
    outcome.failed = std::any_of(search.stretches.begin(), search.stretches.end(),
                                 [](const Stretch& stretch) { return stretch.status != 0; });
    return outcome;
}
