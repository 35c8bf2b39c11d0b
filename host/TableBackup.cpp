/*
 * Copies the sectors that hold a disk's partition tables into files from which they can be written
 * back. A device name is reduced to its disk, the tables are followed from sector 0 through the
 * extended boot records and the GPT headers, and the sectors found are written as one file per
 * unbroken run, with the table dump last. The caller's map gets its entry after the last file has
 * succeeded, so a failed attempt is made again in full at the next call.
 */
#include "host/TableBackup.h"

#include "host/Journal.h"

#include "structure/Gpt.h"
#include "structure/PartitionTable.h"

#include <cctype>
#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <set>
#include <unistd.h>
#include <vector>

namespace host {

namespace {

constexpr std::uint64_t kSector = 512;
// More extended boot records than any table has: a chain that loops ends here.
constexpr int kMostLinks = 256;

std::string number(std::uint64_t value) {
    return std::to_string(value);
}

// The sectors from `first` on; "" unless the device gives all `count` of them.
std::string readSectors(host::Device& device, std::uint64_t first, std::uint64_t count) {
    std::string bytes;
    const host::RunReadResult read = device.readRun(
        first, count,
        [&](std::string_view sectors) {
            bytes.append(sectors);
            return true;
        },
        [](std::uint64_t) { return true; });
    // Sectors that came before a read broke off are dropped, so a caller cannot take part of a
    // table for the whole.
    return read.complete ? bytes : "";
}

void addRun(std::set<std::uint64_t>& sectors, std::uint64_t first, std::uint64_t count) {
    // The count comes from a header on the disk and may be nonsense: the run is cut at 4096
    // sectors.
    for (std::uint64_t s = first; s < first + count && s - first < 4096; ++s)
        sectors.insert(s);
}

void addGpt(host::Device& device, std::uint64_t headerSector, std::set<std::uint64_t>& sectors) {
    const std::string header = readSectors(device, headerSector, 1);
    if (header.empty()) return;
    const structure::GptHeader gpt = structure::decodeGptHeader(header);
    if (!gpt.signature) return;
    sectors.insert(headerSector);
    // Rounded up to whole sectors: 128 entries of 128 bytes are 16384 bytes, so (16384 + 511) /
    // 512 = 32 sectors; one byte more would make it 33.
    addRun(sectors, gpt.entriesSector, (gpt.entriesBytes() + kSector - 1) / kSector);
}

// Where the tables of the disk lie.
std::set<std::uint64_t> tableSectors(host::Device& disk) {
    std::set<std::uint64_t> sectors{0};
    const std::string mbr = readSectors(disk, 0, 1);
    // An empty set means that sector 0 could not be read, and keepTablesOnce gives up on it; a
    // readable disk gives at least sector 0, even without a table.
    if (mbr.empty()) return {};
    const structure::PartitionTable table =
        structure::decodePartitionTable(mbr, 0, 0, {}, std::nullopt);
    for (const structure::PartitionEntry& entry : table.entries) {
        if (!entry.used() || !structure::isExtendedType(entry.type)) continue;
        const std::uint64_t extended = entry.firstSector;
        std::uint64_t record = extended;
        // A record already in the set ends the walk, so a chain that points back to itself stops
        // at the first repeat; sector 0 is in the set from the start.
        for (int link = 0; link < kMostLinks && !sectors.count(record) && record != 0; ++link) {
            const std::string ebr = readSectors(disk, record, 1);
            if (ebr.empty() || !structure::looksLikePartitionTable(ebr)) break;
            sectors.insert(record);
            const structure::PartitionTable chain =
                structure::decodePartitionTable(ebr, record, extended, {}, std::nullopt);
            // In an extended boot record the second entry is the link to the next record; the
            // first describes a logical partition.
            const structure::PartitionEntry& next = chain.entries[1];
            if (!next.used() || !structure::isExtendedType(next.type)) break;
            record = next.firstSector;
        }
    }
    const std::string primary = readSectors(disk, 1, 1);
    if (!primary.empty()) {
        const structure::GptHeader gpt = structure::decodeGptHeader(primary);
        if (gpt.signature) {
            addGpt(disk, 1, sectors);
            // The place of the backup header is taken from the primary one; addGpt leaves it out
            // if no signature is found there.
            addGpt(disk, gpt.otherSector, sectors);
        }
    }
    return sectors;
}

std::string fileWord(const std::string& text) {
    std::string word;
    // A slash becomes an underscore too, so a serial number cannot lead into another directory:
    // "AB 12/3" gives "AB_12_3". The cast is needed because isalnum is undefined for negative
    // values.
    for (const char c : text)
        word += std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' ? c : '_';
    return word;
}

// What tells the disk apart in a file name: its serial number, WWN or backing file, and its size.
std::string identityWord(const std::string& disk) {
    const DeviceIdentity id = identifyDevice(disk).value_or(DeviceIdentity{});
    std::string who = !id.serial.empty() ? id.serial
                      : !id.wwid.empty() ? id.wwid
                      : !id.backingFile.empty()
                          ? std::filesystem::path(id.backingFile).filename().string()
                          : "volgnummer" + id.diskSequence;
    return fileWord(who) + "-" + number(id.bytes);
}

std::string timeStamp() {
    const std::time_t now = std::time(nullptr);
    std::tm parts{};
    char text[32] = "";
    if (::localtime_r(&now, &parts)) std::strftime(text, sizeof text, "%Y%m%d-%H%M%S", &parts);
    return text;
}

bool writeFile(const std::string& name, const std::string& bytes) {
    // O_EXCL makes an existing name a failure, so an earlier backup is not overwritten.
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    std::string_view rest = bytes;
    while (!rest.empty()) {
        // A write may take fewer bytes than asked; the loop goes on with the rest. Empty input
        // skips the loop and still leaves an empty file, as for the dump of a disk without a
        // table.
        const ssize_t done = ::write(fd, rest.data(), rest.size());
        if (done < 0 && errno == EINTR) continue;
        if (done <= 0) break;
        rest.remove_prefix(static_cast<std::size_t>(done));
    }
    // Success is reported only after fsync, since the caller may overwrite the tables next.
    const bool kept = rest.empty() && ::fsync(fd) == 0;
    ::close(fd);
    return kept;
}

} // namespace

std::string diskOf(const std::string& device) {
    // hda3 gives hda; sda is too short to carry a partition number and stays as it is.
    const bool driveName = device.size() > 3 &&
                           (device.starts_with("hd") || device.starts_with("sd")) &&
                           std::isalpha(static_cast<unsigned char>(device[2])) &&
                           device.find_first_not_of("0123456789", 3) == std::string::npos;
    return driveName ? device.substr(0, 3) : device;
}

std::optional<std::string> keepTablesOnce(host::Disks& disks, const std::string& device,
                                          TableBackups& kept) {
    std::string disk = diskOf(device);
    if (disks.open(disk)->access() == host::Access::Missing) disk = device;
    // Keyed by disk, so hda1 and hda3 share one backup. The look comes before any reading: a
    // second save could pick up tables this run has already changed.
    if (const auto known = kept.find(disk); known != kept.end()) return known->second;

    const std::unique_ptr<host::Device> opened = disks.open(disk);
    const std::set<std::uint64_t> sectors = tableSectors(*opened);
    if (sectors.empty()) return std::nullopt;
    const std::string stem =
        "rsk01-tabellen-" + fileWord(disk) + "-" + identityWord(disk) + "-" + timeStamp();
    // Another run in the same second gets a name of its own.
    std::string prefix = stem;
    for (int attempt = 1; attempt < 100 && ::access((prefix + "-sfdisk.txt").c_str(), F_OK) == 0;
         ++attempt)
        prefix = stem + "-" + number(static_cast<std::uint64_t>(attempt));
    // The set is in ascending order, so neighbours join up: sectors 0, 1 and 2 to 33 become one
    // file, "-sector-0.bin", of 34 sectors. The number in the name is the sector where the file
    // belongs.
    for (auto it = sectors.begin(); it != sectors.end();) {
        const std::uint64_t first = *it;
        std::uint64_t count = 0;
        while (it != sectors.end() && *it == first + count) {
            ++count;
            ++it;
        }
        const std::string bytes = readSectors(*opened, first, count);
        if (bytes.empty() || !writeFile(prefix + "-sector-" + number(first) + ".bin", bytes))
            return std::nullopt;
    }
    // A disk without a table has an empty dump: the sectors say so themselves.
    if (!writeFile(prefix + "-sfdisk.txt", opened->tableDump())) return std::nullopt;
    kept[disk] = prefix;
    return prefix;
}

} // namespace host
