#include "disks/AttachedDisk.h"

#include "disks/DriveNames.h"

namespace disks {

std::vector<AttachedPartition> attachPartitions(const std::string& path,
                                                const std::vector<PartitionExtent>& table,
                                                bool readOnly,
                                                std::vector<PartitionExtent>& unreachable) {
    std::vector<AttachedPartition> partitions;
    for (const PartitionExtent& extent : table) {
        if (!reachableByKeys(extent.number)) {
            unreachable.push_back(extent);
            continue;
        }
        const LoopOptions options{.offset = extent.start,
                                  .sizeLimit = extent.length,
                                  .readOnly = readOnly,
                                  .directIo = true};
        partitions.push_back({extent.number, LoopDevice::attach(path, options)});
    }
    return partitions;
}

AttachedDisk attachDisk(const std::string& path, bool readOnly) {
    AttachedDisk disk{LoopDevice::attach(path, {.readOnly = readOnly, .directIo = true}), {}, {}};
    // The table is read from the loop device, so that it is the one the editor will see.
    disk.partitions =
        attachPartitions(path, readPartitions(disk.whole.path()), readOnly, disk.unreachable);
    return disk;
}

} // namespace disks
