/*
 * Turns the partition table of an open drive into byte extents. Sector 0 decides the path: without
 * the table's signature nothing is found, an entry of type 0xEE hands over to the GPT reader, and
 * otherwise the primary entries are listed and the extended one's chain is followed. It reads with
 * pread, so the descriptor's file offset is neither used nor moved.
 */
#include "sandbox/PartitionTable.h"

#include "structure/Gpt.h"

#include <algorithm>
#include <array>
#include <string>
#include <unistd.h>

namespace sandbox {

namespace {

constexpr std::uint64_t kSector = 512;
constexpr std::uint64_t kExtendedLength = 2 * kSector;
// A chain of logical partitions longer than this is taken to be a loop.
constexpr int kMaxLogical = 128;

// The disk's 32-bit numbers are held in 64 bits, so that multiplying them by 512 cannot wrap.
struct Entry {
    std::uint8_t type;
    std::uint64_t start; // in sectors, relative to the table's base
    std::uint64_t sectors;
};

using Table = std::array<Entry, 4>;

std::uint32_t little32(const std::uint8_t* bytes) {
    return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
           static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

bool readTable(int fd, std::uint64_t sector, Table& table) {
    std::array<std::uint8_t, kSector> bytes{};
    if (::pread(fd, bytes.data(), bytes.size(), static_cast<off_t>(sector * kSector)) !=
        static_cast<ssize_t>(bytes.size()))
        return false;
    if (bytes[510] != 0x55 || bytes[511] != 0xAA) return false;
    for (std::size_t i = 0; i < table.size(); ++i) {
        // The four 16-byte entries start at byte 446, so the third is at 478, its type at 482, its
        // start at 486 and its length at 490.
        const std::uint8_t* entry = bytes.data() + 446 + 16 * i;
        table[i] = {entry[4], little32(entry + 8), little32(entry + 12)};
    }
    return true;
}

bool isExtended(std::uint8_t type) {
    return type == 0x05 || type == 0x0F || type == 0x85;
}

// Walks the linked tables, each giving its logical partitions and the link to the next. An
// unreadable table ends the walk but keeps what was found so far.
void readLogical(int fd, std::uint64_t extendedStart, std::vector<PartitionExtent>& partitions) {
    std::uint64_t tableSector = extendedStart;
    int number = 5;
    for (int hop = 0; hop < kMaxLogical; ++hop) {
        Table table{};
        if (!readTable(fd, tableSector, table)) return;
        std::uint64_t next = 0;
        for (const Entry& entry : table) {
            if (entry.sectors == 0) continue;
            if (isExtended(entry.type)) {
                next = extendedStart + entry.start; // links are relative to the extended one
            } else {
                // Partitions count from their own table, unlike links. With the extended partition
                // at 10240 and this table at 12288, a start of 63 means sector 12351, while a link
                // of 4096 leads to 14336.
                partitions.push_back(
                    {number++, (tableSector + entry.start) * kSector, entry.sectors * kSector});
            }
        }
        // No link, or one back to this same table, ends the chain; longer loops run into the hop
        // limit.
        if (next == 0 || next == tableSector) return;
        tableSector = next;
    }
}

// The used entries of the GPT whose header is in sector 1, numbered by their slot as Linux
// numbers them; none when the header or its entries cannot be read.
std::vector<PartitionExtent> readGpt(int fd) {
    std::vector<PartitionExtent> partitions;
    std::string header(kSector, '\0');
    if (::pread(fd, header.data(), header.size(), kSector) != static_cast<ssize_t>(kSector))
        return partitions;
    const structure::GptHeader gpt = structure::decodeGptHeader(header);
    // The entry count and size come from the disk, so their product is held to 1 MiB before memory
    // is taken for it.
    if (!gpt.signature || gpt.entrySize < 128 || gpt.entriesBytes() > (1u << 20)) return partitions;
    std::string entries(gpt.entriesBytes(), '\0');
    if (::pread(fd, entries.data(), entries.size(),
                static_cast<off_t>(gpt.entriesSector * kSector)) !=
        static_cast<ssize_t>(entries.size()))
        return partitions;
    // The last sector is inclusive: 2048 to 4095 is 2048 sectors. An entry that ends before it
    // starts is skipped, as the subtraction would wrap.
    for (const structure::GptEntry& entry : structure::decodeGptEntries(entries, 1, gpt.entrySize))
        if (entry.used && entry.lastSector >= entry.firstSector)
            partitions.push_back({static_cast<int>(entry.index), entry.firstSector * kSector,
                                  (entry.lastSector - entry.firstSector + 1) * kSector});
    return partitions;
}

} // namespace

std::vector<PartitionExtent> readPartitionTable(int fd) {
    std::vector<PartitionExtent> partitions;
    Table table{};
    if (!readTable(fd, 0, table)) return partitions;
    // A protective MBR stands in front of a GPT.
    for (const Entry& entry : table)
        if (entry.type == 0xEE) return readGpt(fd);
    std::uint64_t extendedStart = 0;
    for (std::size_t i = 0; i < table.size(); ++i) {
        const Entry& entry = table[i];
        if (entry.sectors == 0 || entry.type == 0) continue;
        const int number = static_cast<int>(i) + 1;
        // An extended partition of one sector counts 512 bytes, not 1024. If two slots are
        // extended, only the later one's chain is read.
        if (isExtended(entry.type)) {
            extendedStart = entry.start;
            partitions.push_back({number, entry.start * kSector,
                                  std::min(kExtendedLength, entry.sectors * kSector)});
        } else {
            partitions.push_back({number, entry.start * kSector, entry.sectors * kSector});
        }
    }
    if (extendedStart != 0) readLogical(fd, extendedStart, partitions);
    return partitions;
}

} // namespace sandbox
