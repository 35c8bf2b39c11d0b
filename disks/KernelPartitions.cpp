/*
 * Walks the sysfs directory of one whole disk and turns each subdirectory that holds a `partition`
 * file into a record of number, byte range and device number. The walk drops an entry whose files
 * cannot be read or parsed and goes on with the next. The records are sorted at the end, because a
 * directory is listed in no set order.
 */
#include "disks/KernelPartitions.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sys/sysmacros.h>

namespace disks {

namespace {

namespace fs = std::filesystem;

// sysfs counts in sectors of 512 bytes, whatever the disk's own sector size.
constexpr std::uint64_t kSysfsSector = 512;

// A file that cannot be read gives "", on which std::stoi and std::stoull throw and parseDevice
// says false.
std::string firstLine(const fs::path& file) {
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    return line;
}

bool parseDevice(const std::string& text, dev_t& device) {
    unsigned major = 0;
    unsigned minor = 0;
    if (std::sscanf(text.c_str(), "%u:%u", &major, &minor) != 2) return false;
    device = makedev(major, minor);
    return true;
}

} // namespace

std::vector<KernelPartition> kernelPartitions(dev_t disk, const std::string& sysRoot) {
    const fs::path node = fs::path(sysRoot) / "dev" / "block" /
                          (std::to_string(major(disk)) + ":" + std::to_string(minor(disk)));
    std::vector<KernelPartition> partitions;
    std::error_code error;
    if (fs::exists(node / "partition", error)) return partitions; // a partition itself
    // With `error` passed in, a node that cannot be opened gives an end iterator: the loop runs
    // zero times and the result is empty.
    for (const fs::directory_entry& entry : fs::directory_iterator(node, error)) {
        const fs::path dir = entry.path();
        if (!fs::exists(dir / "partition", error)) continue;
        KernelPartition partition{};
        try {
            partition.extent.number = std::stoi(firstLine(dir / "partition"));
            partition.extent.start = std::stoull(firstLine(dir / "start")) * kSysfsSector;
            partition.extent.length = std::stoull(firstLine(dir / "size")) * kSysfsSector;
        } catch (const std::exception&) {
            continue; // a partition that went while we read it
        }
        if (!parseDevice(firstLine(dir / "dev"), partition.device)) continue;
        partitions.push_back(partition);
    }
    std::sort(partitions.begin(), partitions.end(),
              [](const KernelPartition& a, const KernelPartition& b) {
                  return a.extent.number < b.extent.number;
              });
    return partitions;
}

} // namespace disks
