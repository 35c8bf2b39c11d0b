#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace disks {

// One partition, in bytes from the start of its drive.
struct PartitionExtent {
    int number; // as the kernel numbers it: the slot of an MBR entry or a GPT one, 5 on logical
    std::uint64_t start;
    std::uint64_t length;
};

// The partitions of the drive or image at `path`, as sfdisk reads its table (MBR with logical
// partitions, or GPT); none when it holds no table sfdisk knows. As Linux does, an extended
// partition counts only its first two sectors, so that it does not overlap its logical ones.
std::vector<PartitionExtent> readPartitions(const std::string& path);

// The same from the text of `sfdisk --json`; throws std::invalid_argument for text that is not
// such a table.
std::vector<PartitionExtent> partitionsOfSfdiskJson(const std::string& json);

} // namespace disks
