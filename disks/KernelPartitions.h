#pragma once

#include "disks/PartitionList.h"

#include <string>
#include <sys/types.h>
#include <vector>

namespace disks {

// A partition the kernel made a block device of, with that device's number.
struct KernelPartition {
    PartitionExtent extent;
    dev_t device;
};

// The partitions the kernel knows of the whole disk with device number `disk`, as sysfs under
// `sysRoot` lists them, in the order of their numbers; none for a partition, a disk the kernel
// does not scan (a loop device here) or one without a table.
std::vector<KernelPartition> kernelPartitions(dev_t disk, const std::string& sysRoot = "/sys");

} // namespace disks
