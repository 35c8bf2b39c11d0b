/*
 * Turns the text of `sfdisk --json` into partitions in bytes, and sorts out which of them can
 * stand on a disk of a given size. Reading runs the tool, parses its output and adds its warnings;
 * the functions that return a bare list are shortcuts over that. The choice is a separate step on
 * a table already read: it takes the entries in table order and tests each against the disk, the
 * table's own area and the entries accepted so far. So of two partitions that overlap, the earlier
 * entry stays.
 */
#include "disks/PartitionList.h"

#include "disks/Error.h"
#include "disks/ToolRun.h"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <stdexcept>

namespace disks {

namespace {

constexpr std::uint64_t kExtendedSectors = 2;

// The types are hexadecimal text as sfdisk writes it, and mean an extended partition only in an
// MBR, hence the test of the label.
bool isExtended(const std::string& label, const std::string& type) {
    return label == "dos" && (type == "5" || type == "f" || type == "85");
}

// sfdisk names a partition's node after the drive followed by its number ("disk.img5",
// "/dev/nvme0n1p3").
int numberOfNode(const std::string& node) {
    // In "disk.img5" the last character that is no digit is at 7, so `digits` is 8 and "5"
    // remains. For a name of digits only, npos + 1 wraps to 0 and the whole name is the number.
    const std::size_t digits = node.find_last_not_of("0123456789") + 1;
    if (digits == node.size()) throw std::invalid_argument("a partition without a number: " + node);
    return std::stoi(node.substr(digits));
}

} // namespace

PartitionTableRead tableOfSfdiskJson(const std::string& json) {
    // The `false` turns parse exceptions off: malformed text comes back as a discarded value and
    // ends in the same std::invalid_argument as JSON without a table.
    const nlohmann::json parsed = nlohmann::json::parse(json, nullptr, false);
    if (parsed.is_discarded() || !parsed.contains("partitiontable"))
        throw std::invalid_argument("not the partition table of sfdisk --json");
    const nlohmann::json& table = parsed["partitiontable"];
    const std::string label = table.value("label", "");
    const std::uint64_t sectorSize = table.value("sectorsize", std::uint64_t{512});
    PartitionTableRead read;
    read.gpt = label == "gpt";
    if (read.gpt) {
        read.firstUsable = table.value("firstlba", std::uint64_t{0}) * sectorSize;
        // `lastlba` is itself still usable, so the + 1 makes this an exclusive end: 2014 with
        // sectors of 512 bytes gives 2015 * 512 = 1031680.
        read.endOfUsable = (table.value("lastlba", std::uint64_t{0}) + 1) * sectorSize;
    }
    for (const nlohmann::json& entry : table.value("partitions", nlohmann::json::array())) {
        const std::uint64_t start = entry.at("start").get<std::uint64_t>();
        std::uint64_t sectors = entry.at("size").get<std::uint64_t>();
        const bool extended = isExtended(label, entry.value("type", ""));
        // The minimum leaves an entry of 0 sectors at 0, so that problemOf still sees it as empty.
        if (extended) sectors = std::min(sectors, kExtendedSectors);
        read.partitions.push_back({numberOfNode(entry.at("node").get<std::string>()),
                                   start * sectorSize, sectors * sectorSize, extended});
    }
    return read;
}

std::vector<PartitionExtent> partitionsOfSfdiskJson(const std::string& json) {
    return tableOfSfdiskJson(json).partitions;
}

PartitionTableRead readPartitionTable(const std::string& path) {
    std::string json;
    std::string warnings;
    try {
        json = runTool({"sfdisk", "--json", path}, {}, {}, &warnings);
    } catch (const SystemError&) {
        return {}; // sfdisk fails on a drive without a table it knows
    }
    // Stands outside the try, so output that is no partition table still throws instead of passing
    // for a drive without one.
    PartitionTableRead read = tableOfSfdiskJson(json);
    read.warnings = warnings;
    return read;
}

std::vector<PartitionExtent> readPartitions(const std::string& path) {
    return readPartitionTable(path).partitions;
}

namespace {

// Counts in units of 512 bytes, whatever the table's sector size: start and length both 1048576
// give "sector 2048 tm 4095". The length must not be 0, which problemOf rules out first.
std::string sectorsText(const PartitionExtent& extent) {
    const std::uint64_t first = extent.start / 512;
    return "sector " + std::to_string(first) + " tm " +
           std::to_string(first + extent.length / 512 - 1);
}

// The ends are exclusive, so a partition that starts at the byte where another ends does not
// overlap it. The sums cannot wrap, as problemOf has found both extents to lie within the disk.
bool overlap(const PartitionExtent& a, const PartitionExtent& b) {
    return a.start < b.start + b.length && b.start < a.start + a.length;
}

// Why the entry cannot be a partition of its own; "" when it can.
std::string problemOf(const PartitionExtent& extent, const PartitionTableRead& table,
                      std::uint64_t diskBytes, const std::vector<PartitionExtent>& before,
                      const std::string& drive, int& overlaps) {
    const std::string size = "de disk heeft " + std::to_string(diskBytes / 512) + " sectoren";
    if (extent.length == 0) return "de ingang is leeg (0 sectoren)";
    if (extent.start >= diskBytes)
        return "begint voorbij het einde van de disk (sector " +
               std::to_string(extent.start / 512) + ", " + size + ")";
    // The check above keeps this subtraction from going below zero; a sum of start and length
    // could wrap for a huge length and pass.
    if (extent.length > diskBytes - extent.start)
        return "loopt voorbij het einde van de disk (" + sectorsText(extent) + ", " + size + ")";
    if (extent.start < 512) return "overlapt de partitietabel in sector 0";
    // Without a GPT both bounds stay 0, and this test would then refuse every entry.
    if (table.gpt &&
        (extent.start < table.firstUsable || extent.start + extent.length > table.endOfUsable))
        return "overlapt de GPT zelf (" + sectorsText(extent) + "; bruikbaar is sector " +
               std::to_string(table.firstUsable / 512) + " tm " +
               std::to_string(table.endOfUsable / 512 - 1) + ")";
    // `before` holds accepted entries only, so a refused one never causes the refusal of a later
    // one.
    for (const PartitionExtent& other : before) {
        // An extended partition's first sector is the boot record of its first logical one; its
        // second may be taken by that partition where a tool starts it right behind the record.
        if (other.extended && extent.start >= other.start + 512) continue;
        if (!overlap(extent, other)) continue;
        overlaps = other.number;
        return (other.extended ? "overlapt de eerste bootrecord in " : "overlapt ") + drive +
               std::to_string(other.number) + " (" + sectorsText(extent) + ")";
    }
    return "";
}

} // namespace

PartitionChoice partitionsInside(const PartitionTableRead& table, std::uint64_t diskBytes,
                                 const std::string& drive) {
    PartitionChoice choice;
    for (const PartitionExtent& extent : table.partitions) {
        // Set anew for each entry, since problemOf writes it only when it finds an overlap.
        int overlaps = 0;
        std::string problem = problemOf(extent, table, diskBytes, choice.inside, drive, overlaps);
        if (problem.empty())
            choice.inside.push_back(extent);
        else
            choice.refused.push_back({extent, std::move(problem), overlaps});
    }
    return choice;
}

} // namespace disks
