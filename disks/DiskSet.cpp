/*
 * Pairs the paths with drive names by position, attaches each as loop devices and then maps names
 * to those devices. The map receives device numbers, not the loop devices themselves, so the
 * opened disks must outlive its use.
 */
#include "disks/DiskSet.h"

#include "disks/DriveNames.h"
#include "disks/Error.h"

namespace disks {

std::vector<OpenedDisk> attachDisks(const std::vector<std::string>& paths, bool readOnly) {
    std::vector<OpenedDisk> disks;
    for (std::size_t i = 0; i < paths.size() && i < kDriveNames.size(); ++i) {
        const std::string& path = paths[i];
        try {
            // Braces evaluate left to right, so the facts are gathered before the disk's own loop
            // devices exist.
            disks.push_back(
                {std::string(kDriveNames[i]), path, factsOf(path), attachDisk(path, readOnly)});
        } catch (const SystemError& error) {
            throw SystemError(path + " is niet als loop device te koppelen", error.code());
        }
    }
    return disks;
}

DriveMap driveMapOf(const std::vector<OpenedDisk>& disks) {
    DriveMap drives;
    for (const OpenedDisk& disk : disks) {
        drives.add(disk.name, disk.loops.whole);
        for (const AttachedPartition& partition : disk.loops.partitions)
            drives.add(disk.name + std::to_string(partition.number), partition.loop);
    }
    return drives;
}

} // namespace disks
