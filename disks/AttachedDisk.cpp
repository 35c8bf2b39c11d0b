#include "disks/AttachedDisk.h"

#include "disks/DriveNames.h"

namespace disks {

AttachedDisk attachDisk(const std::string& path, bool readOnly) {
    AttachedDisk disk{LoopDevice::attach(path, {.readOnly = readOnly}), {}, {}};
    // The table is read from the loop device, so that it is the one the editor will see.
    for (const PartitionExtent& extent : readPartitions(disk.whole.path())) {
        if (!reachableByKeys(extent.number)) {
            disk.unreachable.push_back(extent);
            continue;
        }
        const LoopOptions options{
            .offset = extent.start, .sizeLimit = extent.length, .readOnly = readOnly};
        disk.partitions.push_back({extent.number, LoopDevice::attach(path, options)});
    }
    return disk;
}

} // namespace disks
