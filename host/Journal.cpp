#include "host/Journal.h"

#include "host/FileWrite.h"
#include "host/WorkFileOpen.h"
#include "host/WorkFiles.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <zlib.h>

namespace host {

namespace {

// A record on disk: the magic, the length of the body (4 bytes, little-endian), the body, and
// the CRC-32 of all before it (4 bytes). The body is "key=value" lines, an empty line, then the
// 512 former and the 512 written bytes, so that the journal stays readable with a pager.
constexpr std::string_view kMagic = "QDMJ";
constexpr std::size_t kSectorBytes = 512;
constexpr std::uint32_t kLongestBody = 64 * 1024;

std::uint32_t crcOf(std::string_view bytes) {
    return static_cast<std::uint32_t>(
        ::crc32(0L, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())));
}

void putWord(std::string& out, std::uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8)
        out += static_cast<char>((value >> shift) & 0xFF);
}

std::uint32_t wordAt(std::string_view bytes, std::size_t at) {
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i)
        value = (value << 8) | static_cast<std::uint8_t>(bytes[at + static_cast<std::size_t>(i)]);
    return value;
}

// One line per value: a line feed in a model name from the kernel must not end the field.
std::string oneLine(std::string text) {
    for (char& c : text)
        if (c == '\n' || c == '\r') c = ' ';
    return text;
}

std::string bodyOf(const JournalRecord& record) {
    const DeviceIdentity& id = record.identity;
    std::ostringstream fields;
    fields << "number=" << record.number << "\n"
           << "time=" << record.time << "\n"
           << "device=" << oneLine(record.device) << "\n"
           << "sector=" << oneLine(record.sector) << "\n"
           << "undoes=" << record.undoes << "\n"
           << "bytes=" << id.bytes << "\n"
           << "model=" << oneLine(id.model) << "\n"
           << "serial=" << oneLine(id.serial) << "\n"
           << "wwid=" << oneLine(id.wwid) << "\n"
           << "diskseq=" << oneLine(id.diskSequence) << "\n"
           << "backing=" << oneLine(id.backingFile) << "\n"
           << "start=" << oneLine(id.partitionStart) << "\n"
           << "former-crc32=" << crcOf(record.former) << "\n"
           << "written-crc32=" << crcOf(record.written) << "\n";
    if (!record.tableBackup.empty()) fields << "tables=" << oneLine(record.tableBackup) << "\n";
    if (record.formerUnreadable) fields << "former-unreadable=1\n";
    if (record.isRange())
        fields << "sectors=" << record.sectors << "\n"
               << "former-file=" << oneLine(record.formerFile) << "\n"
               << "former-sha256=" << oneLine(record.formerSha256) << "\n"
               << "written-sha256=" << oneLine(record.writtenSha256) << "\n";
    fields << "\n";
    // A run's bytes are in a file of their own: the body is shorter than the two sectors of an
    // ordinary record, which is what makes older readers pass it by.
    if (record.isRange()) return fields.str();
    return fields.str() + record.former + record.written;
}

std::optional<std::uint64_t> numberOf(const std::string& text) {
    if (text.empty() || text.size() > 19 ||
        text.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    return std::stoull(text);
}

// The record in a body whose CRC was right; none when its fields do not make one.
std::optional<JournalRecord> parseBody(std::string_view body) {
    const std::size_t end = body.find("\n\n");
    if (end == std::string_view::npos) return std::nullopt;
    JournalRecord record;
    std::istringstream lines{std::string(body.substr(0, end + 1))};
    std::string line, formerCrc, writtenCrc, time, undoes, bytes, number, sectors;
    DeviceIdentity& id = record.identity;
    while (std::getline(lines, line)) {
        const std::size_t equals = line.find('=');
        if (equals == std::string::npos) return std::nullopt;
        const std::string key = line.substr(0, equals);
        const std::string value = line.substr(equals + 1);
        if (key == "number") number = value;
        if (key == "time") time = value;
        if (key == "device") record.device = value;
        if (key == "sector") record.sector = value;
        if (key == "undoes") undoes = value;
        if (key == "former-unreadable") record.formerUnreadable = value == "1";
        if (key == "bytes") bytes = value;
        if (key == "model") id.model = value;
        if (key == "serial") id.serial = value;
        if (key == "wwid") id.wwid = value;
        if (key == "diskseq") id.diskSequence = value;
        if (key == "backing") id.backingFile = value;
        if (key == "start") id.partitionStart = value;
        if (key == "former-crc32") formerCrc = value;
        if (key == "written-crc32") writtenCrc = value;
        if (key == "tables") record.tableBackup = value;
        if (key == "sectors") sectors = value;
        if (key == "former-file") record.formerFile = value;
        if (key == "former-sha256") record.formerSha256 = value;
        if (key == "written-sha256") record.writtenSha256 = value;
    }
    const bool bytesInBody = !record.isRange();
    if (body.size() != end + 2 + (bytesInBody ? 2 * kSectorBytes : 0)) return std::nullopt;
    if (record.isRange()) {
        const auto count = numberOf(sectors);
        if (!count || *count == 0) return std::nullopt;
        record.sectors = *count;
    }
    if (bytesInBody) {
        record.former = std::string(body.substr(end + 2, kSectorBytes));
        record.written = std::string(body.substr(end + 2 + kSectorBytes, kSectorBytes));
    }
    const auto timeValue = numberOf(time);
    const auto undoesValue = numberOf(undoes);
    const auto bytesValue = numberOf(bytes);
    if (!timeValue || !undoesValue || !bytesValue || record.device.empty() ||
        formerCrc != std::to_string(crcOf(record.former)) ||
        writtenCrc != std::to_string(crcOf(record.written)))
        return std::nullopt;
    record.number = numberOf(number).value_or(0);
    record.time = static_cast<std::int64_t>(*timeValue);
    record.undoes = *undoesValue;
    id.bytes = *bytesValue;
    return record;
}

// The whole record at `at`, and where it ends; none when the bytes there are not one.
std::optional<JournalRecord> recordAt(std::string_view file, std::size_t at, std::size_t& end) {
    if (file.size() - at < kMagic.size() + 8 || file.substr(at, kMagic.size()) != kMagic)
        return std::nullopt;
    const std::uint32_t length = wordAt(file, at + kMagic.size());
    const std::size_t total = kMagic.size() + 4 + std::size_t{length} + 4;
    if (length > kLongestBody || file.size() - at < total) return std::nullopt;
    const std::string_view covered = file.substr(at, total - 4);
    if (wordAt(file, at + total - 4) != crcOf(covered)) return std::nullopt;
    end = at + total;
    return parseBody(covered.substr(kMagic.size() + 4));
}

// Every whole record in `file`. Damage costs only the record it is in: the reading goes on at
// the next magic that starts a whole record (the CRC tells), so that one flipped byte or a tail
// a crash cut short never hides the records after it. A record keeps the number it was written
// with; one from before numbers were written follows the record before it.
std::vector<JournalRecord> wholeRecords(std::string_view file) {
    std::vector<JournalRecord> records;
    std::size_t at = file.find(kMagic);
    while (at != std::string_view::npos) {
        std::size_t end = 0;
        auto record = recordAt(file, at, end);
        if (!record) {
            at = file.find(kMagic, at + 1);
            continue;
        }
        const std::uint64_t last = records.empty() ? 0 : records.back().number;
        if (record->number <= last) record->number = last + 1;
        records.push_back(std::move(*record));
        at = file.find(kMagic, end);
    }
    return records;
}

// The bytes from `fd` to its end; none when a read fails (a directory, an I/O error).
std::optional<std::string> bytesFrom(int fd) {
    std::string bytes;
    char chunk[64 * 1024];
    for (;;) {
        const ssize_t got = ::read(fd, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return std::nullopt;
        if (got == 0) return bytes;
        bytes.append(chunk, static_cast<std::size_t>(got));
    }
}

// A file's bytes: "" when there is no such file, none when it is there but cannot be read.
std::optional<std::string> fileText(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return errno == ENOENT ? std::optional<std::string>("") : std::nullopt;
    std::optional<std::string> bytes = bytesFrom(fd);
    ::close(fd);
    return bytes;
}

// --- What sysfs says about a block device ------------------------------------------------------

std::string sysfsValue(const std::filesystem::path& file) {
    std::string text = fileText(file.string()).value_or("");
    while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
        text.pop_back();
    return text;
}

// The sysfs directory of a device number: the disk's, or a partition's below it.
std::optional<std::filesystem::path> sysfsDirectory(dev_t device) {
    std::error_code failed;
    const std::filesystem::path link =
        "/sys/dev/block/" + std::to_string(major(device)) + ":" + std::to_string(minor(device));
    std::filesystem::path directory = std::filesystem::canonical(link, failed);
    if (failed) return std::nullopt;
    return directory;
}

std::filesystem::path diskDirectoryOf(const std::filesystem::path& directory) {
    return std::filesystem::exists(directory / "partition") ? directory.parent_path() : directory;
}

std::optional<dev_t> nodeNumber(const std::string& device) {
    struct stat status {};
    if (::stat(("/dev/" + device).c_str(), &status) != 0 || !S_ISBLK(status.st_mode))
        return std::nullopt;
    return status.st_rdev;
}

} // namespace

bool DeviceIdentity::sameDeviceAs(const DeviceIdentity& recorded) const {
    if (bytes != recorded.bytes || model != recorded.model || serial != recorded.serial ||
        wwid != recorded.wwid || backingFile != recorded.backingFile ||
        partitionStart != recorded.partitionStart)
        return false;
    const bool lasting = !serial.empty() || !wwid.empty() || !backingFile.empty();
    return lasting || diskSequence == recorded.diskSequence;
}

std::string DeviceIdentity::describe() const {
    std::string text = std::to_string(bytes) + " bytes";
    const auto add = [&](const char* label, const std::string& value) {
        if (!value.empty()) text += std::string(", ") + label + " " + value;
    };
    add("model", model);
    add("serienummer", serial);
    add("WWN", wwid);
    add("bestand", backingFile);
    add("begint op sector", partitionStart);
    add("disk-volgnummer", diskSequence);
    return text;
}

std::optional<DeviceIdentity> identifyDevice(const std::string& device) {
    const auto number = nodeNumber(device);
    if (!number) return std::nullopt;
    const auto directory = sysfsDirectory(*number);
    if (!directory) return std::nullopt;
    const std::filesystem::path disk = diskDirectoryOf(*directory);
    DeviceIdentity id;
    id.bytes = numberOf(sysfsValue(*directory / "size")).value_or(0) * 512;
    id.model = sysfsValue(disk / "device" / "model");
    id.serial = sysfsValue(disk / "device" / "serial");
    id.wwid = sysfsValue(disk / "wwid");
    if (id.wwid.empty()) id.wwid = sysfsValue(disk / "device" / "wwid");
    id.diskSequence = sysfsValue(disk / "diskseq");
    id.backingFile = sysfsValue(disk / "loop" / "backing_file");
    if (*directory != disk) id.partitionStart = sysfsValue(*directory / "start");
    return id;
}

bool journalOnDisk(const std::string& device) {
    struct stat here {};
    const auto number = nodeNumber(device);
    if (!number || ::stat(".", &here) != 0) return false;
    const auto journalDisk = sysfsDirectory(here.st_dev);
    const auto writtenDisk = sysfsDirectory(*number);
    return journalDisk && writtenDisk &&
           diskDirectoryOf(*journalDisk) == diskDirectoryOf(*writtenDisk);
}

namespace {

std::string gJournalProblem;

// The journal's bytes, through an open that follows no link and waits on no FIFO: "" when there
// is no journal, none when one is there that cannot be used (the reason in `problem`).
std::optional<std::string> journalBytes(const std::string& path, std::string* problem = nullptr) {
    const WorkFile file(path, WorkFileUse::Read);
    if (file.missing()) return "";
    std::optional<std::string> bytes;
    if (file.usable()) bytes = bytesFrom(file.fd());
    if (problem)
        *problem = !file.usable() ? file.refusal()
                   : !bytes       ? path + " kan niet gelezen worden (" + std::strerror(errno) + ")"
                                  : "";
    return bytes;
}

// Another run in the same directory appends too: one at a time, each numbering after the
// other's record. A lock that stays taken (a stuck process, or someone else's) is waited for a
// few seconds, not for ever.
bool lockForAppending(int fd) {
    for (int tries = 0; tries < 300; ++tries) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
        if (errno != EWOULDBLOCK && errno != EINTR) return false;
        ::usleep(10000);
    }
    errno = EWOULDBLOCK;
    return false;
}

} // namespace

const char* workJournal() {
    return kJournalFileName;
}

std::vector<JournalRecord> readJournal(const std::string& path) {
    return wholeRecords(journalBytes(path).value_or(""));
}

bool journalReadable(const std::string& path) {
    return journalBytes(path).has_value();
}

std::string journalProblem(const std::string& path) {
    std::string problem;
    journalBytes(path, &problem);
    return problem;
}

const std::string& lastJournalProblem() {
    return gJournalProblem;
}

bool appendJournal(const std::string& path, JournalRecord& record) {
    const WorkFile journal(path, WorkFileUse::Append);
    if (!journal.usable()) {
        gJournalProblem = journal.directoryAtFault() ? workDirectoryErrorText(journal.error())
                                                     : journal.refusal();
        return false;
    }
    const int fd = journal.fd();
    if (!lockForAppending(fd)) {
        gJournalProblem = path + " is vergrendeld door een ander proces";
        return false;
    }
    if (::lseek(fd, 0, SEEK_SET) != 0) return false;
    const std::optional<std::string> file = bytesFrom(fd);
    if (!file) {
        gJournalProblem = path + " kan niet gelezen worden";
        return false;
    }
    const std::vector<JournalRecord> records = wholeRecords(*file);
    record.number = records.empty() ? 1 : records.back().number + 1;
    std::string bytes(kMagic);
    const std::string body = bodyOf(record);
    putWord(bytes, static_cast<std::uint32_t>(body.size()));
    bytes += body;
    putWord(bytes, crcOf(bytes));
    const bool kept = writeAll(fd, bytes) && ::fsync(fd) == 0 && syncDirectoryOf(path);
    gJournalProblem = kept ? "" : workDirectoryErrorText(errno == 0 ? EIO : errno);
    return kept;
}

std::optional<std::uint64_t> undoneBy(const std::vector<JournalRecord>& records,
                                      std::uint64_t number) {
    std::optional<std::uint64_t> latest;
    for (const JournalRecord& record : records)
        if (record.undoes == number) latest = record.number;
    return latest;
}

std::string recordTimeText(std::int64_t seconds) {
    const std::time_t time = static_cast<std::time_t>(seconds);
    std::tm parts{};
    char text[32] = "";
    if (::localtime_r(&time, &parts)) std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &parts);
    return text;
}

} // namespace host
