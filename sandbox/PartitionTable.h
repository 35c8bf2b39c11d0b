#pragma once

#include <cstdint>
#include <vector>

namespace sandbox {

// One partition, in bytes from the start of the drive.
struct PartitionExtent {
    int number; // 1-4 primary (or extended), 5 on logical
    std::uint64_t start;
    std::uint64_t length;
};

// The partitions of the MBR partition table at the start of the drive open as `fd`: the
// primary entries by slot, and the logical partitions of the extended one from 5 on. As Linux
// does, an extended partition counts only its first two sectors, so that it does not overlap
// its logical ones. None when sector 0 holds no table.
std::vector<PartitionExtent> readPartitionTable(int fd);

} // namespace sandbox
