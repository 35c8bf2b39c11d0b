/*
 * Default transfers of sector runs, built from the device's own pread and pwrite. readRun reads in
 * pieces and hands whole sectors to a taker, readRunInto is readRun with a taker that writes to a
 * descriptor, and writeRun goes the other way sector by sector. The progress is asked before each
 * piece, and stopping leaves what was already transferred in place.
 */
#include "host/Device.h"

#include <algorithm>
#include <cerrno>
#include <unistd.h>

namespace host {

std::optional<std::uint64_t> SectorNumber::value() const {
    // Nineteen digits stay below 10^19, which fits in 64 bits, so stoull cannot overflow here.
    if (text.empty() || text.size() > 19 ||
        text.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    return std::stoull(text);
}

namespace {
constexpr std::uint64_t kSectorsAtOnce = 256;
} // namespace

RunReadResult Device::readRun(std::uint64_t first, std::uint64_t count, const RunTaker& take,
                              const RunProgress& progress) {
    RunReadResult result;
    while (result.sectors < count) {
        if (!progress(result.sectors * kSectorBytes)) {
            result.stopped = true;
            return result;
        }
        // A run of 600 sectors is read as 256, 256 and 88.
        const std::uint64_t part = std::min(kSectorsAtOnce, count - result.sectors);
        const ReadResult read =
            pread(SectorNumber::of(first + result.sectors), part, ReadFor::Structure);
        // Bytes short of a whole sector are dropped: 1000 bytes count as one. A piece that comes
        // back short ends the run with `complete` and `stopped` both false, which tells it apart
        // from a refusal.
        const std::uint64_t whole = read.bytes.size() / kSectorBytes;
        if (whole && !take(std::string_view(read.bytes).substr(0, whole * kSectorBytes))) {
            result.sectors += whole;
            result.stopped = true;
            return result;
        }
        result.sectors += whole;
        if (whole < part) return result;
    }
    result.complete = true;
    return result;
}

RunReadResult Device::readRunInto(std::uint64_t first, std::uint64_t count, int sink,
                                  std::uint64_t sinkAt, const RunProgress& progress) {
    std::uint64_t at = sinkAt;
    return readRun(
        first, count,
        [&](std::string_view sectors) {
            // pwrite may take only part of the piece, so the rest is sent again from where it
            // stopped. A failed write makes the taker return false, and the caller sees that as
            // `stopped`.
            while (!sectors.empty()) {
                const ssize_t done =
                    ::pwrite(sink, sectors.data(), sectors.size(), static_cast<off_t>(at));
                if (done < 0 && errno == EINTR) continue;
                if (done <= 0) return false;
                sectors.remove_prefix(static_cast<std::size_t>(done));
                at += static_cast<std::uint64_t>(done);
            }
            return true;
        },
        progress);
}

WriteResult Device::writeRun(std::uint64_t first, std::uint64_t count, int source,
                             std::uint64_t sourceAt, const RunProgress& progress, bool& stopped) {
    stopped = false;
    std::string sector(kSectorBytes, '\0');
    for (std::uint64_t k = 0; k < count; ++k) {
        if (!progress(k * kSectorBytes)) {
            stopped = true;
            return {};
        }
        const ssize_t got = ::pread(source, sector.data(), kSectorBytes,
                                    static_cast<off_t>(sourceAt + k * kSectorBytes));
        // A short read sets no errno, so it is reported as EIO. `started` is false only for k = 0,
        // when no sector has been written yet.
        if (got != static_cast<ssize_t>(kSectorBytes)) return {got < 0 ? errno : EIO, k > 0};
        const WriteResult written = pwrite(SectorNumber::of(first + k), sector);
        if (!written.ok()) return written;
    }
    return {};
}

} // namespace host
