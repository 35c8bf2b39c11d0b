#pragma once

#include "disks/LoopDevice.h"
#include "disks/PartitionList.h"

#include <string>
#include <vector>

namespace disks {

struct AttachedPartition {
    int number;      // the kernel's number of the partition
    LoopDevice loop; // over the partition's range of the drive
};

// A drive or image attached as loop devices: one over all of it and one over each partition
// the drive keys reach, numbered as the kernel numbers them. The kernel does not scan the
// partition tables of loop devices here, so each partition is a device of its own over its
// range, as the table says. Everything is detached, after a sync, when the object goes.
struct AttachedDisk {
    LoopDevice whole;
    std::vector<AttachedPartition> partitions;
    std::vector<PartitionExtent> unreachable; // the partitions the keys cannot reach: not attached
};

// Throws SystemError when a loop device cannot be had or `path` cannot be opened. The loop
// devices do their I/O past the page cache where the image's file system allows it.
AttachedDisk attachDisk(const std::string& path, bool readOnly);

// A loop device over each partition of `table` that the drive keys reach, over its range of the
// image or device at `path`; the others go into `unreachable`.
std::vector<AttachedPartition> attachPartitions(const std::string& path,
                                                const std::vector<PartitionExtent>& table,
                                                bool readOnly,
                                                std::vector<PartitionExtent>& unreachable);

} // namespace disks
