#include "host/RangeCopy.h"

#include "host/FileWrite.h"
#include "host/RunRead.h"
#include "host/Sha256.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>
#include <zlib.h>

namespace host {

// A file written onto a run of sectors, its former bytes journalled first, and such a write taken
// back.

using namespace host::runs;

namespace {

// The CRCs of a run's sectors cost about what its sum costs; split over this many threads they
// are done well before it.
constexpr std::uint64_t kCrcThreads = 2;

std::string number(std::uint64_t value) {
    return std::to_string(value);
}

// The sum of `length` bytes of `fd` from `at` on; false when it holds fewer.
bool sumOf(int fd, std::uint64_t at, std::uint64_t length, Sha256& sum) {
    return eachChunk(fd, at, length,
                     [&](std::string_view chunk, std::uint64_t) { sum.add(chunk); });
}

std::uint32_t crcOf(std::string_view bytes) {
    return static_cast<std::uint32_t>(
        ::crc32(0L, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())));
}

// Why the device cannot be written, as the kernel tells it; none when it can.
std::optional<RangeOutcome> whyNotWritable(host::Device& device) {
    switch (device.access()) {
    case host::Access::Writable: return std::nullopt;
    case host::Access::ReadOnly: return RangeOutcome::ReadOnly;
    case host::Access::Missing: return RangeOutcome::Gone;
    }
    return RangeOutcome::Gone;
}

// A plain file opened for reading without following a link, and its size; -1 and the reason
// otherwise. Inherited by the commands the program runs: dd reads it as its standard input.
int openForWriting(const std::string& name, std::uint64_t& bytes, RangeOutcome& why) {
    const int fd = ::open(name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK);
    struct stat status {};
    if (fd < 0) {
        why = errno == ELOOP ? RangeOutcome::NotAFile : RangeOutcome::CannotOpen;
        return -1;
    }
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(fd);
        why = RangeOutcome::NotAFile;
        return -1;
    }
    bytes = static_cast<std::uint64_t>(status.st_size);
    return fd;
}

std::string timeStamp() {
    const std::time_t now = std::time(nullptr);
    std::tm parts{};
    char text[32] = "";
    if (::localtime_r(&now, &parts)) std::strftime(text, sizeof text, "%Y%m%d-%H%M%S", &parts);
    return text;
}

// A name for a file beside the journal: the device's name with its slashes made harmless.
std::string fileWord(const std::string& text) {
    std::string word;
    for (const char c : text)
        word += std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' ? c : '_';
    return word;
}

// The file beside the journal that keeps a run's former bytes, made afresh.
int makeFormerFile(const std::string& journal, const std::string& device, std::uint64_t first,
                   std::uint64_t count, std::string& name) {
    const std::filesystem::path directory = std::filesystem::path(journal).parent_path();
    const std::string stem = std::filesystem::path(journal).filename().string() + "-" +
                             fileWord(device) + "-" + number(first) + "+" + number(count) + "-" +
                             timeStamp();
    for (int attempt = 0; attempt < 100; ++attempt) {
        name = stem + (attempt ? "-" + number(static_cast<std::uint64_t>(attempt)) : "") + ".oud";
        const std::string path = (directory / name).string();
        // Inherited by dd, which writes the former bytes into it.
        const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW, 0644);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
}

std::string besideJournal(const std::string& journal, const std::string& name) {
    return (std::filesystem::path(journal).parent_path() / name).string();
}

// The checks of a write onto a run that come before anything is read.
std::optional<RangeOutcome> refusedWrite(host::Device& device, const std::string& journal,
                                         std::uint64_t first, std::uint64_t count) {
    if (count == 0) return RangeOutcome::Empty;
    if (const auto why = whyNotWritable(device)) return why;
    const auto sectors = deviceSectors(device);
    if (!sectors) return RangeOutcome::Gone;
    if (first >= *sectors || count > *sectors - first) return RangeOutcome::PastTheEnd;
    if (!journalReadable(journal)) return RangeOutcome::JournalUnreadable;
    return std::nullopt;
}

// What an undo checks each former sector against: the record's former bytes, and the CRC of
// what it wrote there.
struct UndoCheck {
    int formerFd = -1;
    std::string writtenCrcs; // 4 bytes, little-endian, per sector
    bool anyToRestore = false;
    bool changed = false;
};

std::uint32_t crcAt(const std::string& crcs, std::uint64_t sector) {
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i)
        value = (value << 8) |
                static_cast<std::uint8_t>(
                    crcs[static_cast<std::size_t>(sector * 4) + static_cast<std::size_t>(i)]);
    return value;
}

// Sector `sector`'s CRC into its place in `crcs`, least significant byte first.
void putWordAt(std::string& crcs, std::uint64_t sector, std::uint32_t value) {
    for (int i = 0; i < 4; ++i)
        crcs[static_cast<std::size_t>(sector * 4) + static_cast<std::size_t>(i)] =
            static_cast<char>((value >> (8 * i)) & 0xFF);
}

// Writes `count` sectors of `sourceFd` from byte `sourceAt` on onto the run at `first`, with
// the run's former bytes journalled first; with `undoing`, only when the run holds what that
// record left or had.
RangeResult writeRun(host::Disks& disks, const std::string& journal, const std::string& name,
                     std::uint64_t first, std::uint64_t count, int sourceFd, std::uint64_t sourceAt,
                     const JournalRecord* undoing, UndoCheck* check, TableBackups& kept,
                     const CopyProgress& progress) {
    RangeResult result;
    result.sectors = count;
    const std::uint64_t total = count * kSector;
    const std::unique_ptr<host::Device> opened = disks.open(name);
    host::Device& device = *opened;
    if (const auto why = refusedWrite(device, journal, first, count)) {
        result.outcome = *why;
        return result;
    }

    // What will be written, its sum and a CRC per sector for an undo to check against, while
    // the former bytes are read: the sum on a thread of its own, the CRCs on others, each a
    // part of the run, so that none of them keeps the write waiting longer than the sum alone.
    Sha256 writtenSum;
    std::string crcs(static_cast<std::size_t>(count * 4), '\0');
    std::atomic<bool> sourceWhole{true};
    std::vector<std::thread> sourcePass;
    sourcePass.emplace_back([&] {
        if (!eachChunk(sourceFd, sourceAt, total,
                       [&](std::string_view chunk, std::uint64_t) { writtenSum.add(chunk); }))
            sourceWhole = false;
    });
    const std::uint64_t crcParts = std::min<std::uint64_t>(kCrcThreads, (count + 1) / 2);
    for (std::uint64_t part = 0; part < crcParts; ++part) {
        const std::uint64_t from = count * part / crcParts;
        const std::uint64_t to = count * (part + 1) / crcParts;
        sourcePass.emplace_back([&, from, to] {
            if (!eachChunk(sourceFd, sourceAt + from * kSector, (to - from) * kSector,
                           [&](std::string_view chunk, std::uint64_t at) {
                               const std::uint64_t sector = from + at / kSector;
                               for (std::size_t s = 0; s < chunk.size(); s += kSector)
                                   putWordAt(crcs, sector + s / kSector,
                                             crcOf(chunk.substr(s, kSector)));
                           }))
                sourceWhole = false;
        });
    }
    const auto joinSourcePass = [&] {
        for (std::thread& thread : sourcePass)
            if (thread.joinable()) thread.join();
    };

    // The former bytes, into their file, checked against the record an undo takes back.
    std::string formerName;
    const int formerFd = makeFormerFile(journal, name, first, count, formerName);
    if (formerFd < 0) {
        joinSourcePass();
        result.outcome = RangeOutcome::NotJournalled;
        return result;
    }
    const std::string formerPath = besideJournal(journal, formerName);
    TrailingSum formerSum(formerFd);
    const auto dropFormer = [&](RangeOutcome outcome) {
        formerSum.stop();
        joinSourcePass();
        ::close(formerFd);
        ::unlink(formerPath.c_str());
        result.outcome = outcome;
        return result;
    };
    std::uint64_t formerAt = 0;
    std::string before;
    const host::RunTaker keep = [&](std::string_view bytes) {
        if (check) {
            if (!readAt(check->formerFd, formerAt, bytes.size(), before)) return false;
            for (std::size_t at = 0; at < bytes.size(); at += kSector) {
                const std::string_view sector = bytes.substr(at, kSector);
                const std::uint64_t index = (formerAt + at) / kSector;
                if (std::string_view(before).substr(at, kSector) == sector) continue;
                if (crcOf(sector) == crcAt(check->writtenCrcs, index))
                    check->anyToRestore = true;
                else
                    check->changed = true;
            }
        }
        formerAt += bytes.size();
        return writeAll(formerFd, bytes);
    };
    const std::function<bool(std::uint64_t)> keepIdle = [&](std::uint64_t done) {
        return progress(CopyStep::Keeping, done, total);
    };
    // Straight into their file, but for an undo, which looks at each sector as it comes.
    RunReader former{device, keep, keepIdle, check ? -1 : formerFd};
    std::uint64_t got = 0;
    const bool whole = former.readAtOnce(first, count, got);
    if (former.stopped && !former.failedToTake) return dropFormer(RangeOutcome::Cancelled);
    if (former.failedToTake) return dropFormer(RangeOutcome::NotJournalled);
    if (!whole) return dropFormer(RangeOutcome::Unreadable);
    if (check && check->changed) return dropFormer(RangeOutcome::Changed);
    if (check && !check->anyToRestore) return dropFormer(RangeOutcome::AlreadyBack);

    // The former bytes start on their way to the disk, and the partition tables are kept,
    // while the sums catch up with the bytes read; the fsync below then waits for less.
    ::sync_file_range(formerFd, 0, static_cast<off_t>(total), SYNC_FILE_RANGE_WRITE);
    const std::optional<std::string> tables = keepTablesOnce(disks, name, kept);
    if (!tables) return dropFormer(RangeOutcome::TablesNotKept);
    result.tables = *tables;

    joinSourcePass();
    if (!sourceWhole) return dropFormer(RangeOutcome::CannotOpen);
    // The CRCs after the former bytes; the sum goes on meanwhile, as the file goes to the disk.
    formerSum.endAt(total);
    const bool formerKept = ::lseek(formerFd, static_cast<off_t>(total), SEEK_SET) >= 0 &&
                            writeAll(formerFd, crcs) && ::fsync(formerFd) == 0 &&
                            syncDirectoryOf(formerPath);
    const std::optional<std::string> formerDigest = formerSum.hex();
    if (!formerKept || !formerDigest) return dropFormer(RangeOutcome::NotJournalled);
    ::close(formerFd);

    JournalRecord record;
    record.time = static_cast<std::int64_t>(std::time(nullptr));
    record.device = name;
    record.identity = identifyDevice(name).value_or(DeviceIdentity{});
    record.sector = number(first);
    record.sectors = count;
    record.formerFile = formerName;
    record.formerSha256 = *formerDigest;
    record.writtenSha256 = writtenSum.hex();
    record.undoes = undoing ? undoing->number : 0;
    record.tableBackup = *tables;
    if (!appendJournal(journal, record)) {
        ::unlink(formerPath.c_str());
        result.outcome = RangeOutcome::NotJournalled;
        return result;
    }
    result.record = record.number;
    result.sha256 = record.writtenSha256;

    bool stopped = false;
    const host::WriteResult written = device.writeRun(
        first, count, sourceFd, sourceAt,
        [&](std::uint64_t done) { return progress(CopyStep::Writing, done, total); }, stopped);
    if (stopped) {
        result.outcome = RangeOutcome::Cancelled;
        return result;
    }
    if (!written.ok()) {
        result.outcome = whyNotWritable(device).value_or(RangeOutcome::Refused);
        return result;
    }

    // Read back, against the source.
    bool equal = true;
    std::uint64_t compared = 0;
    std::string expected;
    const host::RunTaker compare = [&](std::string_view bytes) {
        if (equal && !(readAt(sourceFd, sourceAt + compared, bytes.size(), expected) &&
                       std::string_view(expected) == bytes))
            equal = false;
        compared += bytes.size();
        return true;
    };
    const std::function<bool(std::uint64_t)> verifyIdle = [&](std::uint64_t done) {
        return progress(CopyStep::Verifying, done, total);
    };
    RunReader back{device, compare, verifyIdle};
    const bool readBack = back.readAtOnce(first, count, got);
    if (back.stopped) {
        result.outcome = RangeOutcome::Cancelled;
        return result;
    }
    result.outcome = readBack && equal ? RangeOutcome::Written : RangeOutcome::Differs;
    return result;
}

} // namespace

LoadPlan planLoad(host::Device& device, std::uint64_t first, const std::string& file) {
    LoadPlan plan;
    RangeOutcome why = RangeOutcome::CannotOpen;
    std::uint64_t bytes = 0;
    const int fd = openForWriting(file, bytes, why);
    if (fd < 0) {
        plan.problem = why;
        return plan;
    }
    ::close(fd);
    plan.sectors = bytes / kSector;
    if (bytes == 0 || bytes % kSector != 0) {
        plan.problem = RangeOutcome::WrongSize;
        return plan;
    }
    const auto sectors = deviceSectors(device);
    if (!sectors) {
        plan.problem = RangeOutcome::Gone;
        return plan;
    }
    plan.deviceSectors = *sectors;
    if (first >= *sectors || plan.sectors > *sectors - first)
        plan.problem = RangeOutcome::PastTheEnd;
    return plan;
}

RangeResult loadFile(host::Disks& disks, const std::string& journal, const std::string& device,
                     std::uint64_t first, const std::string& file, TableBackups& kept,
                     const CopyProgress& progress) {
    RangeResult result;
    RangeOutcome why = RangeOutcome::CannotOpen;
    std::uint64_t bytes = 0;
    const int fd = openForWriting(file, bytes, why);
    if (fd < 0) {
        result.outcome = why;
        return result;
    }
    if (bytes == 0 || bytes % kSector != 0) {
        ::close(fd);
        result.outcome = RangeOutcome::WrongSize;
        return result;
    }
    result = writeRun(disks, journal, device, first, bytes / kSector, fd, 0, nullptr, nullptr, kept,
                      progress);
    ::close(fd);
    return result;
}

RangeResult undoRun(host::Disks& disks, const std::string& journal, const JournalRecord& record,
                    TableBackups& kept, const CopyProgress& progress) {
    RangeResult result;
    result.sectors = record.sectors;
    const std::string path = besideJournal(journal, record.formerFile);
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK);
    struct stat status {};
    const std::uint64_t formerBytes = record.sectors * kSector;
    const auto lost = [&] {
        if (fd >= 0) ::close(fd);
        result.outcome = RangeOutcome::FormerLost;
        return result;
    };
    if (fd < 0 || ::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) ||
        static_cast<std::uint64_t>(status.st_size) != formerBytes + record.sectors * 4)
        return lost();
    Sha256 sum;
    if (!sumOf(fd, 0, formerBytes, sum) || sum.hex() != record.formerSha256) return lost();
    const std::uint64_t first = std::stoull(record.sector);
    UndoCheck check;
    check.formerFd = fd;
    if (!readAt(fd, formerBytes, static_cast<std::size_t>(record.sectors * 4), check.writtenCrcs))
        return lost();
    result = writeRun(disks, journal, record.device, first, record.sectors, fd, 0, &record, &check,
                      kept, progress);
    ::close(fd);
    return result;
}

} // namespace host
