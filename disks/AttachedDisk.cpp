#include "disks/AttachedDisk.h"

#include "disks/DriveNames.h"

namespace disks {

AttachedDisk attachDisk(const std::string& path, bool readOnly, const std::string& drive) {
    AttachedDisk disk{LoopDevice::attach(path, {.readOnly = readOnly}), {}, {}, {}, {}};
    // The table is read from the loop device, so that it is the one the editor will see.
    const PartitionTableRead table = readPartitionTable(disk.whole.path());
    disk.tableWarnings = table.warnings;
    PartitionChoice choice = partitionsInside(table, disk.whole.size(), drive);
    disk.refused = std::move(choice.refused);
    for (const PartitionExtent& extent : choice.inside) {
        if (!reachableByKeys(extent.number)) {
            disk.unreachable.push_back(extent);
            continue;
        }
        // A size limit of 0 would be the rest of the image: every extent here has a length.
        const LoopOptions options{
            .offset = extent.start, .sizeLimit = extent.length, .readOnly = readOnly};
        LoopDevice loop = LoopDevice::attach(path, options);
        if (loop.size() != extent.length) {
            disk.refused.push_back(
                {extent, "de kernel gaf het loop device " + std::to_string(loop.size()) +
                             " bytes in plaats van " + std::to_string(extent.length)});
            continue;
        }
        disk.partitions.push_back({extent.number, std::move(loop)});
    }
    return disk;
}

} // namespace disks
