#include "host/RangeCopy.h"

#include "host/RescueMap.h"
#include "host/Sha256.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <zlib.h>

namespace {

constexpr std::uint64_t kSector = 512;
// Where a bulk read failed, the next so many sectors are read in halves until the failing ones
// are found; the bulk read goes on after them.
constexpr std::uint64_t kNarrowedSectors = 8192;
constexpr std::size_t kChunk = 4u << 20;

std::string number(std::uint64_t value) {
    return std::to_string(value);
}

bool writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t done = ::write(fd, bytes.data(), bytes.size());
        if (done < 0 && errno == EINTR) continue;
        if (done <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(done));
    }
    return true;
}

// `length` bytes of `fd` from `at` on; fewer at its end or on a failure.
std::string bytesAt(int fd, std::uint64_t at, std::size_t length) {
    std::string bytes(length, '\0');
    std::size_t got = 0;
    while (got < length) {
        const ssize_t done =
            ::pread(fd, bytes.data() + got, length - got, static_cast<off_t>(at + got));
        if (done < 0 && errno == EINTR) continue;
        if (done <= 0) break;
        got += static_cast<std::size_t>(done);
    }
    bytes.resize(got);
    return bytes;
}

// The sum of `length` bytes of `fd` from `at` on; false when it holds fewer.
bool sumOf(int fd, std::uint64_t at, std::uint64_t length, Sha256& sum) {
    for (std::uint64_t done = 0; done < length; done += kChunk) {
        const std::size_t part =
            static_cast<std::size_t>(std::min<std::uint64_t>(kChunk, length - done));
        const std::string chunk = bytesAt(fd, at + done, part);
        if (chunk.size() != part) return false;
        sum.add(chunk);
    }
    return true;
}

std::uint32_t crcOf(std::string_view bytes) {
    return static_cast<std::uint32_t>(
        ::crc32(0L, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())));
}

bool syncDirectoryOf(const std::string& path) {
    std::string directory = std::filesystem::path(path).parent_path().string();
    if (directory.empty()) directory = ".";
    const int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool synced = ::fsync(fd) == 0;
    ::close(fd);
    return synced;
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

// Reads sectors [first, first + count) of the device to `take`; an unreadable sector is handed
// on as zeros and added to `bad`. False when stopped, or when the device went.
struct RunReader {
    RunReader(host::Device& from, const host::RunTaker& taker,
              const std::function<bool(std::uint64_t)>& idler, int sinkFile = -1)
        : device(from)
        , take(taker)
        , idle(idler)
        , sink(sinkFile) {}

    host::Device& device;
    const host::RunTaker& take;
    const std::function<bool(std::uint64_t)>& idle; // with the bytes handed on so far
    int sink; // the file the sectors go into from its start, by the device itself; -1: to `take`
    std::vector<std::uint64_t> bad;
    std::uint64_t handed = 0;
    bool stopped = false;
    bool failedToTake = false;
    bool gone = false;

    // Reads the sectors at once; gives how many came whole, and whether all did.
    bool readAtOnce(std::uint64_t first, std::uint64_t count, std::uint64_t& got) {
        const std::uint64_t before = handed;
        bool refused = false;
        const auto progress = [&](std::uint64_t bytes) { return idle(before + bytes); };
        const host::RunReadResult read =
            sink >= 0 ? device.readRunInto(first, count, sink, before, progress)
                      : device.readRun(
                            first, count,
                            [&](std::string_view sectors) {
                                if (take(sectors)) return true;
                                refused = true;
                                return false;
                            },
                            progress);
        handed += read.sectors * kSector;
        got = read.sectors;
        failedToTake = failedToTake || refused;
        stopped = stopped || read.stopped;
        return read.complete;
    }
    bool zeros(std::uint64_t sector) {
        bad.push_back(sector);
        static const std::string kZeros(kSector, '\0');
        const bool kept =
            sink >= 0 ? ::pwrite(sink, kZeros.data(), kSector, static_cast<off_t>(handed)) ==
                            static_cast<ssize_t>(kSector)
                      : take(kZeros);
        if (!kept) {
            failedToTake = stopped = true;
            return false;
        }
        handed += kSector;
        return true;
    }

    // The sectors from `first` on, of which reading them at once has just failed.
    bool narrow(std::uint64_t first, std::uint64_t count) {
        if (count == 1) return zeros(first);
        const std::uint64_t half = count / 2;
        return part(first, half) && part(first + half, count - half);
    }

    bool part(std::uint64_t first, std::uint64_t count) {
        std::uint64_t got = 0;
        if (readAtOnce(first, count, got)) return true;
        if (stopped) return false;
        const std::uint64_t rest = count - got;
        if (rest == 1) return zeros(first + got);
        return narrow(first + got, rest);
    }

    bool read(std::uint64_t first, std::uint64_t count) {
        const std::uint64_t end = first + count;
        std::uint64_t at = first;
        while (at < end) {
            std::uint64_t got = 0;
            if (readAtOnce(at, end - at, got)) return true;
            if (stopped) return false;
            at += got;
            if (device.access() == host::Access::Missing) {
                gone = true;
                return false;
            }
            const std::uint64_t block = std::min(kNarrowedSectors, end - at);
            if (!narrow(at, block)) return false;
            at += block;
        }
        return true;
    }
};

// The SHA-256 of a file that is being written from its start, taken on a thread of its own from
// the page cache a little behind the writer, up to the whole sectors the file holds so far:
// summing on the thread that takes a read would keep the read waiting as long again.
class TrailingSum {
public:
    explicit TrailingSum(int fd)
        : fd_(fd)
        , thread_([this] { follow(); }) {}
    ~TrailingSum() { stop(); }
    TrailingSum(const TrailingSum&) = delete;
    TrailingSum& operator=(const TrailingSum&) = delete;

    // The file is written up to `bytes`: the sum goes that far and no further.
    void endAt(std::uint64_t bytes) {
        std::uint64_t open = kOpen;
        end_.compare_exchange_strong(open, bytes);
    }
    // Once endAt was said: the sum, or none when the file held less.
    std::optional<std::string> hex() {
        if (thread_.joinable()) thread_.join();
        if (!whole_) return std::nullopt;
        return sum_.hex();
    }
    // Stops following, as the file is given up.
    void stop() {
        endAt(0);
        if (thread_.joinable()) thread_.join();
    }

private:
    static constexpr std::uint64_t kOpen = UINT64_MAX;

    void follow() {
        std::uint64_t at = 0;
        for (;;) {
            const std::uint64_t last = end_.load();
            struct stat status {};
            const std::uint64_t size =
                ::fstat(fd_, &status) == 0 ? static_cast<std::uint64_t>(status.st_size) : 0;
            const std::uint64_t upTo = std::min(size / kSector * kSector, last);
            if (at < upTo) {
                const std::size_t part =
                    static_cast<std::size_t>(std::min<std::uint64_t>(kChunk, upTo - at));
                const std::string chunk = bytesAt(fd_, at, part);
                if (chunk.size() != part) return;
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

    int fd_;
    std::atomic<std::uint64_t> end_{kOpen};
    Sha256 sum_;
    bool whole_ = false;
    std::thread thread_;
};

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

std::optional<std::uint64_t> deviceSectors(host::Device& device) {
    const auto bytes = device.size();
    if (!bytes) return std::nullopt;
    return *bytes / kSector;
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

void putWord(std::string& out, std::uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8)
        out += static_cast<char>((value >> shift) & 0xFF);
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

    // What will be written, its sum and a CRC per sector for an undo to check against, on a
    // thread of its own while the former bytes are read, so that the two passes overlap.
    Sha256 writtenSum;
    std::string crcs;
    bool sourceWhole = true;
    std::thread sourcePass([&] {
        crcs.reserve(static_cast<std::size_t>(count * 4));
        for (std::uint64_t at = 0; at < total; at += kChunk) {
            const std::size_t length =
                static_cast<std::size_t>(std::min<std::uint64_t>(kChunk, total - at));
            const std::string chunk = bytesAt(sourceFd, sourceAt + at, length);
            if (chunk.size() != length) {
                sourceWhole = false;
                return;
            }
            writtenSum.add(chunk);
            for (std::size_t s = 0; s < chunk.size(); s += kSector)
                putWord(crcs, crcOf(std::string_view(chunk).substr(s, kSector)));
        }
    });

    // The former bytes, into their file, checked against the record an undo takes back.
    std::string formerName;
    const int formerFd = makeFormerFile(journal, name, first, count, formerName);
    if (formerFd < 0) {
        sourcePass.join();
        result.outcome = RangeOutcome::NotJournalled;
        return result;
    }
    const std::string formerPath = besideJournal(journal, formerName);
    TrailingSum formerSum(formerFd);
    const auto dropFormer = [&](RangeOutcome outcome) {
        formerSum.stop();
        if (sourcePass.joinable()) sourcePass.join();
        ::close(formerFd);
        ::unlink(formerPath.c_str());
        result.outcome = outcome;
        return result;
    };
    std::uint64_t formerAt = 0;
    const host::RunTaker keep = [&](std::string_view bytes) {
        if (check) {
            const std::string before = bytesAt(check->formerFd, formerAt, bytes.size());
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

    sourcePass.join();
    if (!sourceWhole) return dropFormer(RangeOutcome::CannotOpen);
    // The CRCs after the former bytes; the sum goes on meanwhile, as the file goes to the disk.
    formerSum.endAt(total);
    const bool formerKept = ::lseek(formerFd, static_cast<off_t>(total), SEEK_SET) >= 0 &&
                            writeAll(formerFd, crcs) && ::fsync(formerFd) == 0 &&
                            syncDirectoryOf(formerPath);
    const std::optional<std::string> formerDigest = formerSum.hex();
    if (!formerKept || !formerDigest) return dropFormer(RangeOutcome::NotJournalled);
    ::close(formerFd);

    const std::optional<std::string> tables = keepTablesOnce(disks, name, kept);
    if (!tables) {
        ::unlink(formerPath.c_str());
        result.outcome = RangeOutcome::TablesNotKept;
        return result;
    }
    result.tables = *tables;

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
    const host::RunTaker compare = [&](std::string_view bytes) {
        if (equal && bytesAt(sourceFd, sourceAt + compared, bytes.size()) != bytes) equal = false;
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
    check.writtenCrcs = bytesAt(fd, formerBytes, static_cast<std::size_t>(record.sectors * 4));
    if (check.writtenCrcs.size() != record.sectors * 4) return lost();
    result = writeRun(disks, journal, record.device, first, record.sectors, fd, 0, &record, &check,
                      kept, progress);
    ::close(fd);
    return result;
}

std::string rangeOutcomeText(const RangeResult& result, const std::string& device,
                             std::uint64_t first, const std::string& file) {
    const std::uint64_t last = first + (result.sectors ? result.sectors - 1 : 0);
    const std::string run = "sector " + number(first) + " tm " + number(last) + " van " + device;
    const std::string sectors = number(result.sectors) + " sectoren";
    switch (result.outcome) {
    case RangeOutcome::Saved: {
        std::string text = sectors + " bewaard in " + file;
        if (!result.unreadable.empty())
            text += ", " + number(result.unreadable.size()) + " onleesbaar (nullen, zie " +
                    result.mapFile + ")";
        return text + ", SHA-256 " + result.sha256;
    }
    case RangeOutcome::Written:
        return sectors + " geschreven en gecontroleerd: " + run + ", SHA-256 " + result.sha256;
    case RangeOutcome::AlreadyBack: return "Niets te doen: " + run + " houdt de vroegere bytes al";
    case RangeOutcome::Cancelled:
        return result.record
                   ? "Gestopt: deels geschreven; u zet record " + number(result.record) + " terug"
                   : "Gestopt: niets bewaard of geschreven";
    case RangeOutcome::Exists: return file + " bestaat al";
    case RangeOutcome::NotAFile:
        return file + " is geen gewoon bestand (een link, een device of een map)";
    case RangeOutcome::CannotOpen: return file + " kan niet geopend worden";
    case RangeOutcome::CannotWrite: return file + " kon niet geschreven worden; niets bewaard";
    case RangeOutcome::WrongSize:
        return file + " is geen geheel aantal sectoren van 512 bytes groot";
    case RangeOutcome::Empty: return "Niets te doen: nul sectoren";
    case RangeOutcome::PastTheEnd: return run + " loopt voorbij het einde van " + device;
    case RangeOutcome::Gone: return "/dev/" + device + " bestaat niet (meer)";
    case RangeOutcome::ReadOnly: return device + " is alleen-lezen (read-only)";
    case RangeOutcome::Unreadable:
        return "Niet geschreven: " + run + " kon niet helemaal gelezen worden, dus niet bewaard";
    case RangeOutcome::NotJournalled:
        return "Niet geschreven: het journaal kon niet bijgewerkt worden";
    case RangeOutcome::JournalUnreadable:
        return "Niet geschreven: het journaal kan niet gelezen worden, dus niet bijgewerkt";
    case RangeOutcome::Refused: return device + " weigerde het schrijven van " + run;
    case RangeOutcome::Differs:
        return "Fout: " + run + " teruggelezen wijkt af van wat geschreven werd";
    case RangeOutcome::Changed:
        return "Niet teruggezet: " + run + " houdt niet meer wat die schrijfactie achterliet";
    case RangeOutcome::TablesNotKept:
        return "Niet geschreven: de partitietabellen van " + diskOf(device) +
               " konden niet eerst bewaard worden";
    case RangeOutcome::FormerLost:
        return "Niet teruggezet: het bestand met de vroegere bytes is weg of beschadigd";
    }
    return "";
}
