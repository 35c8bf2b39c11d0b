#include "host/RangeCopy.h"

#include "host/FileWrite.h"
#include "host/RescueMap.h"
#include "host/RunRead.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace host {

// A run of sectors saved to a file.

using namespace host::runs;

namespace {

// A plain file opened for writing (and reading back) without following a link: made afresh, or,
// when it is there and `overwrite`, emptied; -1 and the reason otherwise. Inherited by the
// commands the program runs: dd writes it as its standard output.
int openForSaving(const std::string& name, bool overwrite, RangeOutcome& why) {
    int fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW, 0644);
    if (fd >= 0) return fd;
    if (errno != EEXIST) {
        why = errno == ELOOP || errno == EISDIR ? RangeOutcome::NotAFile : RangeOutcome::CannotOpen;
        return -1;
    }
    struct stat status {};
    if (::lstat(name.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) {
        why = RangeOutcome::NotAFile;
        return -1;
    }
    if (!overwrite) {
        why = RangeOutcome::Exists;
        return -1;
    }
    // Not O_TRUNC: what is opened is checked first, for the name may have changed meanwhile.
    fd = ::open(name.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0 || ::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) ||
        ::ftruncate(fd, 0) != 0) {
        if (fd >= 0) ::close(fd);
        why = fd < 0 && errno != ELOOP ? RangeOutcome::CannotOpen : RangeOutcome::NotAFile;
        return -1;
    }
    return fd;
}

} // namespace

RangeResult saveRun(host::Device& device, std::uint64_t first, std::uint64_t count,
                    const std::string& file, bool overwrite, const CopyProgress& progress) {
    RangeResult result;
    if (count == 0) {
        result.outcome = RangeOutcome::Empty;
        return result;
    }
    const auto sectors = deviceSectors(device);
    if (!sectors) {
        result.outcome = RangeOutcome::Gone;
        return result;
    }
    if (first >= *sectors || count > *sectors - first) {
        result.sectors = count;
        result.outcome = RangeOutcome::PastTheEnd;
        return result;
    }
    RangeOutcome why = RangeOutcome::CannotOpen;
    const int fd = openForSaving(file, overwrite, why);
    if (fd < 0) {
        result.outcome = why;
        return result;
    }
    // dd writes the file itself, and the sum follows it.
    TrailingSum sum(fd);
    const std::uint64_t total = count * kSector;
    const std::function<bool(std::uint64_t)> idle = [&](std::uint64_t done) {
        return progress(CopyStep::Saving, done, total);
    };
    const host::RunTaker unused = [](std::string_view) { return false; };
    RunReader reader{device, unused, idle, fd};
    const bool read = reader.read(first, count);
    sum.endAt(reader.handed);
    const bool synced = read && ::fsync(fd) == 0;
    const std::optional<std::string> digest = sum.hex();
    const bool summedAll = digest.has_value();
    const bool kept = synced && summedAll;
    ::close(fd);
    if (!kept) {
        ::unlink(file.c_str());
        result.outcome = reader.gone           ? RangeOutcome::Gone
                         : reader.failedToTake ? RangeOutcome::CannotWrite
                         : reader.stopped      ? RangeOutcome::Cancelled
                                               : RangeOutcome::CannotWrite;
        return result;
    }
    result.sectors = count;
    result.sha256 = *digest;
    result.unreadable = reader.bad;
    if (!reader.bad.empty()) {
        result.mapFile = file + ".map";
        RangeOutcome mapWhy = RangeOutcome::CannotOpen;
        const int mapFd = openForSaving(result.mapFile, overwrite, mapWhy);
        const bool mapped = mapFd >= 0 &&
                            writeAll(mapFd, rescueMapText(first, count, reader.bad)) &&
                            ::fsync(mapFd) == 0;
        if (mapFd >= 0) ::close(mapFd);
        if (!mapped) {
            // Zeros that no map names would pass for the disk's bytes: no file rather than that.
            ::unlink(file.c_str());
            if (mapFd >= 0) ::unlink(result.mapFile.c_str());
            result.outcome =
                mapWhy == RangeOutcome::CannotOpen ? RangeOutcome::CannotWrite : mapWhy;
            return result;
        }
    }
    result.outcome = RangeOutcome::Saved;
    return result;
}

} // namespace host
