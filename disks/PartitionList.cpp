/*
 * Runs sfdisk on a drive or image and turns its JSON table into byte ranges. Reading and parsing
 * are separate, so that the parser also works on text from elsewhere; a failed tool run gives an
 * empty list, while text that is not a table throws.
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

bool isExtended(const std::string& label, const std::string& type) {
    // The types are MBR codes in hexadecimal, so they count only under a "dos" label.
    return label == "dos" && (type == "5" || type == "f" || type == "85");
}

// sfdisk names a partition's node after the drive followed by its number ("disk.img5",
// "/dev/nvme0n1p3").
int numberOfNode(const std::string& node) {
    // For "/dev/nvme0n1p3" the last non-digit is the p, leaving "3". With digits alone, npos + 1
    // wraps to 0 and the whole text is the number.
    const std::size_t digits = node.find_last_not_of("0123456789") + 1;
    if (digits == node.size()) throw std::invalid_argument("a partition without a number: " + node);
    return std::stoi(node.substr(digits));
}

} // namespace

std::vector<PartitionExtent> partitionsOfSfdiskJson(const std::string& json) {
    // The false turns off parse exceptions: bad text gives a discarded value, tested next.
    const nlohmann::json parsed = nlohmann::json::parse(json, nullptr, false);
    if (parsed.is_discarded() || !parsed.contains("partitiontable"))
        throw std::invalid_argument("not the partition table of sfdisk --json");
    const nlohmann::json& table = parsed["partitiontable"];
    const std::string label = table.value("label", "");
    const std::uint64_t sectorSize = table.value("sectorsize", std::uint64_t{512});
    std::vector<PartitionExtent> partitions;
    for (const nlohmann::json& entry : table.value("partitions", nlohmann::json::array())) {
        const std::uint64_t start = entry.at("start").get<std::uint64_t>();
        std::uint64_t sectors = entry.at("size").get<std::uint64_t>();
        // An extended partition at sector 2048 with 512-byte sectors becomes start 1048576 and
        // length 1024.
        if (isExtended(label, entry.value("type", "")))
            sectors = std::min(sectors, kExtendedSectors);
        partitions.push_back({numberOfNode(entry.at("node").get<std::string>()), start * sectorSize,
                              sectors * sectorSize});
    }
    return partitions;
}

std::vector<PartitionExtent> readPartitions(const std::string& path) {
    std::string json;
    try {
        json = runTool({"sfdisk", "--json", path});
    } catch (const SystemError&) {
        return {}; // sfdisk fails on a drive without a table it knows
    }
    return partitionsOfSfdiskJson(json);
}

} // namespace disks
