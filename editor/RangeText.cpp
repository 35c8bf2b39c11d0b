/*
 * Turns typed sector numbers into values and runs of sectors into partition names. Both work
 * without any editor state; only the naming reads the disk, and a table it cannot read becomes a
 * text instead of an exception.
 */
#include "editor/RangeText.h"

#include "disks/PartitionList.h"

#include "host/TableBackup.h"

#include <cctype>
#include <exception>

namespace editor {

using host::diskOf;

std::optional<std::uint64_t> sectorNumberOf(const std::string& text) {
    const std::size_t from = text.find_first_not_of(' ');
    if (from == std::string::npos) return std::nullopt;
    std::string word = text.substr(from, text.find_last_not_of(' ') + 1 - from);
    int base = 10;
    // "0x1F" and "1Fh" both give 31; a bare "0x" or "h" gives none.
    if (word.size() > 2 && word[0] == '0' && (word[1] == 'x' || word[1] == 'X')) {
        word.erase(0, 2);
        base = 16;
    } else if (word.size() > 1 && (word.back() == 'h' || word.back() == 'H')) {
        word.pop_back();
        base = 16;
    }
    const char* digits = base == 16 ? "0123456789abcdefABCDEF" : "0123456789";
    // These lengths keep the value under 2^60 or 10^18, so stoull cannot overflow.
    if (word.empty() || word.size() > (base == 16 ? 15u : 18u) ||
        word.find_first_not_of(digits) != std::string::npos)
        return std::nullopt;
    return std::stoull(word, nullptr, base);
}

std::string partitionsTouched(const std::string& device, std::uint64_t first, std::uint64_t last) {
    const std::string disk = diskOf(device);
    if (disk != device) return device;
    std::vector<disks::PartitionExtent> partitions;
    try {
        partitions = disks::readPartitions("/dev/" + disk);
    } catch (const std::exception&) {
        return "geen partitietabel";
    }
    // A name ending in a digit needs the "p": sda2, but nvme0n1p2.
    const bool digitLast = !disk.empty() && std::isdigit(static_cast<unsigned char>(disk.back()));
    std::string names;
    for (const disks::PartitionExtent& partition : partitions) {
        const std::uint64_t start = partition.start / 512;
        const std::uint64_t end = start + partition.length / 512; // one past its last sector
        // `end` is exclusive, `last` inclusive: a partition ending at 2148 is not touched by a run
        // starting there.
        if (end <= first || start > last) continue;
        if (!names.empty()) names += ", ";
        names += disk + (digitLast ? "p" : "") + std::to_string(partition.number);
    }
    return names.empty() ? "geen partitie" : names;
}

} // namespace editor
