#pragma once

#include "disks/LoopDevice.h"
#include "disks/PartitionList.h"

#include <cstdint>
#include <string>
#include <vector>

namespace disks {

struct AttachedPartition {
    int number;      // the kernel's number of the partition
    LoopDevice loop; // over the partition's range of the drive
};

// The partitions of a drive's table attached as loop devices, one over each partition the
// drive keys reach, numbered as the kernel numbers them. The kernel does not scan the partition
// tables of loop devices here, so each partition is a device of its own over its range, as the
// table says.
struct AttachedTable {
    std::vector<AttachedPartition> partitions;
    std::vector<PartitionExtent> unreachable; // the partitions the keys cannot reach: not attached
    // Table entries that would reach outside the disk or over its table: not attached.
    std::vector<RefusedPartition> refused;
    std::string warnings; // what sfdisk said of the table; "" for nothing
};

// A drive or image attached as loop devices: one over all of it and its table's partitions.
// Everything is detached, after a sync, when the object goes.
struct AttachedDisk {
    LoopDevice whole;
    std::vector<AttachedPartition> partitions;
    std::vector<PartitionExtent> unreachable; // the partitions the keys cannot reach: not attached
    // Table entries that would reach outside the disk or over its table: not attached.
    std::vector<RefusedPartition> refused;
    std::string tableWarnings; // what sfdisk said of the table; "" for nothing
};

// Throws SystemError when a loop device cannot be had or `path` cannot be opened. `drive` is the
// name the disk takes, for the reasons of refused entries. The loop devices do their I/O past
// the page cache where the image's file system allows it.
AttachedDisk attachDisk(const std::string& path, bool readOnly, const std::string& drive = "hda");

// The table of the disk `tableDevice` (a block device of `diskBytes` bytes that shows the bytes
// of `path`), its partitions attached as loop devices over their ranges of `path`, past the
// page cache.
AttachedTable attachTable(const std::string& path, const std::string& tableDevice,
                          std::uint64_t diskBytes, bool readOnly, const std::string& drive);

} // namespace disks
