/*
 * Copies a run of device sectors to a taker or a file and can sum a growing file on a second
 * thread. The reader tries the whole remainder in one read; where that fails it halves a limited
 * stretch until the unreadable sectors stand alone, puts zeros in their place and returns to bulk
 * reading. Its count of bytes handed on is shared by all these steps and gives the next write
 * position in the file. The summing thread polls the file's size and reads what has been added,
 * until it is told where the end is.
 */
#include "host/RunRead.h"

#include "host/FileWrite.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <sys/stat.h>
#include <unistd.h>

namespace host::runs {

namespace {

// Where a bulk read failed, the next so many sectors are read in halves until the failing ones
// are found; the bulk read goes on after them.
constexpr std::uint64_t kNarrowedSectors = 8192;

} // namespace

// pread may give less than asked, so it is repeated until `length` is reached; a signal only
// causes a retry. After a false return the contents of `bytes` are not to be used.
bool readAt(int fd, std::uint64_t at, std::size_t length, std::string& bytes) {
    bytes.resize(length);
    std::size_t got = 0;
    while (got < length) {
        const ssize_t done =
            ::pread(fd, bytes.data() + got, length - got, static_cast<off_t>(at + got));
        if (done < 0 && errno == EINTR) continue;
        if (done <= 0) return false;
        got += static_cast<std::size_t>(done);
    }
    return true;
}

bool eachChunk(int fd, std::uint64_t at, std::uint64_t length,
               const std::function<void(std::string_view chunk, std::uint64_t offset)>& use) {
    std::string chunk;
    // 10 MiB goes out as 4, 4 and 2 MiB. The buffer is reused, so a chunk is valid only during the
    // call to `use`, and chunks before a failure have already been handed on.
    for (std::uint64_t done = 0; done < length; done += kChunk) {
        const std::size_t part =
            static_cast<std::size_t>(std::min<std::uint64_t>(kChunk, length - done));
        if (!readAt(fd, at + done, part, chunk)) return false;
        use(chunk, done);
    }
    return true;
}

std::optional<std::uint64_t> deviceSectors(host::Device& device) {
    const auto bytes = device.size();
    if (!bytes) return std::nullopt;
    return *bytes / kSector;
}

bool RunReader::readAtOnce(std::uint64_t first, std::uint64_t count, std::uint64_t& got) {
    // The device reports progress from the start of this read, while `idle` wants the total, so
    // the bytes handed on earlier are added.
    const std::uint64_t before = handed;
    bool refused = false;
    const auto progress = [&](std::uint64_t bytes) { return idle(before + bytes); };
    const host::RunReadResult read = sink >= 0
                                         ? device.readRunInto(first, count, sink, before, progress)
                                         : device.readRun(
                                               first, count,
                                               [&](std::string_view sectors) {
                                                   if (take(sectors)) return true;
                                                   refused = true;
                                                   return false;
                                               },
                                               progress);
    // Sectors that came before a failure count as handed on, so the caller goes on at `first +
    // got`.
    handed += read.sectors * kSector;
    got = read.sectors;
    failedToTake = failedToTake || refused;
    stopped = stopped || read.stopped;
    return read.complete;
}

// The zeros keep every later sector at its proper offset in the output. If they cannot be stored,
// `stopped` is set too, which ends the recursion above.
bool RunReader::zeros(std::uint64_t sector) {
    bad.push_back(sector);
    static const std::string kZeros(kSector, '\0');
    const bool kept = sink >= 0
                          ? ::pwrite(sink, kZeros.data(), kSector, static_cast<off_t>(handed)) ==
                                static_cast<ssize_t>(kSector)
                          : take(kZeros);
    if (!kept) {
        failedToTake = stopped = true;
        return false;
    }
    handed += kSector;
    return true;
}

bool RunReader::narrow(std::uint64_t first, std::uint64_t count) {
    if (count == 1) return zeros(first);
    // The lower half goes first, which keeps the output in order and `bad` ascending. For sectors
    // 100 to 107 with only 105 unreadable, 100 to 103 read well; if the next read gives 104 before
    // failing, 105 to 107 are split into 105, which becomes zeros, and 106 to 107.
    const std::uint64_t half = count / 2;
    return part(first, half) && part(first + half, count - half);
}

bool RunReader::part(std::uint64_t first, std::uint64_t count) {
    std::uint64_t got = 0;
    if (readAtOnce(first, count, got)) return true;
    if (stopped) return false;
    const std::uint64_t rest = count - got;
    if (rest == 1) return zeros(first + got);
    return narrow(first + got, rest);
}

bool RunReader::read(std::uint64_t first, std::uint64_t count) {
    const std::uint64_t end = first + count;
    std::uint64_t at = first;
    while (at < end) {
        std::uint64_t got = 0;
        if (readAtOnce(at, end - at, got)) return true;
        if (stopped) return false;
        at += got;
        // Checked before narrowing, since a device that has gone would otherwise have its sectors
        // recorded as unreadable and filled with zeros.
        if (device.access() == host::Access::Missing) {
            gone = true;
            return false;
        }
        // If a bulk read fails at sector 20000, up to 28191 is narrowed and the next bulk read
        // begins at 28192.
        const std::uint64_t block = std::min(kNarrowedSectors, end - at);
        if (!narrow(at, block)) return false;
        at += block;
    }
    return true;
}

void TrailingSum::endAt(std::uint64_t bytes) {
    std::uint64_t open = kOpen;
    // Only the first end counts, so a stop() after endAt(n) leaves n in place and waits for the
    // sum to get there. The bytes must be in the file before this call, as the thread no longer
    // waits for growth afterwards.
    end_.compare_exchange_strong(open, bytes);
}

std::optional<std::string> TrailingSum::hex() {
    // Joining makes `whole_` and `sum_` readable without a lock. With no end set, this could wait
    // forever.
    if (thread_.joinable()) thread_.join();
    if (!whole_) return std::nullopt;
    return sum_.hex();
}

void TrailingSum::stop() {
    endAt(0);
    if (thread_.joinable()) thread_.join();
}

void TrailingSum::follow() {
    std::string chunk;
    std::uint64_t at = 0;
    for (;;) {
        // Must be read before the size: the other way round, an old size could meet the final end
        // and the sum would be given up too early.
        const std::uint64_t last = end_.load();
        struct stat status {};
        const std::uint64_t size =
            ::fstat(fd_, &status) == 0 ? static_cast<std::uint64_t>(status.st_size) : 0;
        // A sector still being written is left for later: at 1300 bytes the sum goes to 1024.
        const std::uint64_t upTo = std::min(size / kSector * kSector, last);
        if (at < upTo) {
            const std::size_t part =
                static_cast<std::size_t>(std::min<std::uint64_t>(kChunk, upTo - at));
            // Leaves `whole_` false, so hex() gives none.
            if (!readAt(fd_, at, part, chunk)) return;
            sum_.add(chunk);
            at += part;
        } else if (last != kOpen) {
            whole_ = at == last;
            return;
        } else {
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    }
}

} // namespace host::runs
