#include "disks/AttachedDisk.h"

#include "disks/DriveNames.h"

namespace disks {

AttachedTable attachTable(const std::string& path, const std::string& tableDevice,
                          std::uint64_t diskBytes, bool readOnly, const std::string& drive) {
    AttachedTable attached;
    const PartitionTableRead table = readPartitionTable(tableDevice);
    attached.warnings = table.warnings;
    PartitionChoice choice = partitionsInside(table, diskBytes, drive);
    attached.refused = std::move(choice.refused);
    for (const PartitionExtent& extent : choice.inside) {
        if (!reachableByKeys(extent.number)) {
            attached.unreachable.push_back(extent);
            continue;
        }
        // A size limit of 0 would be the rest of the image: every extent here has a length.
        const LoopOptions options{.offset = extent.start,
                                  .sizeLimit = extent.length,
                                  .readOnly = readOnly,
                                  .directIo = true};
        LoopDevice loop = LoopDevice::attach(path, options);
        if (loop.size() != extent.length) {
            attached.refused.push_back(
                {extent, "de kernel gaf het loop device " + std::to_string(loop.size()) +
                             " bytes in plaats van " + std::to_string(extent.length)});
            continue;
        }
        attached.partitions.push_back({extent.number, std::move(loop)});
    }
    return attached;
}

AttachedDisk attachDisk(const std::string& path, bool readOnly, const std::string& drive) {
    LoopDevice whole = LoopDevice::attach(path, {.readOnly = readOnly, .directIo = true});
    // The table is read from the loop device, so that it is the one the editor will see.
    AttachedTable table = attachTable(path, whole.path(), whole.size(), readOnly, drive);
    return {std::move(whole), std::move(table.partitions), std::move(table.unreachable),
            std::move(table.refused), std::move(table.warnings)};
}

} // namespace disks
