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
    bool extended = false; // an MBR's extended partition: only its first two sectors
};

// A drive's table as sfdisk reads it.
struct PartitionTableRead {
    std::vector<PartitionExtent> partitions;
    bool gpt = false;
    // For a GPT: the bytes its partitions may take, between the table and its backup copy.
    std::uint64_t firstUsable = 0;
    std::uint64_t endOfUsable = 0;
    std::string warnings; // what sfdisk said about the table on its error output; "" for nothing
};

// A table entry that is not attached, and why, in Dutch ("loopt voorbij het einde van de disk
// ...").
struct RefusedPartition {
    PartitionExtent extent;
    std::string reason;
    int overlaps = 0; // the partition before it that it overlaps; 0 for another reason
};

// The partitions of a table that stay inside a disk of `diskBytes` bytes, in the table's order,
// and those that do not: an empty entry, one that overlaps the table itself, runs past the end
// of the disk, or overlaps a partition before it (a chain of extended boot records that loops
// names the same partitions again and again). `drive` names the others in the reasons.
struct PartitionChoice {
    std::vector<PartitionExtent> inside;
    std::vector<RefusedPartition> refused;
};
PartitionChoice partitionsInside(const PartitionTableRead& table, std::uint64_t diskBytes,
                                 const std::string& drive);

// The partitions of the drive or image at `path`, as sfdisk reads its table (MBR with logical
// partitions, or GPT); none when it holds no table sfdisk knows. As Linux does, an extended
// partition counts only its first two sectors, so that it does not overlap its logical ones.
std::vector<PartitionExtent> readPartitions(const std::string& path);
// The same with what else sfdisk says of the table.
PartitionTableRead readPartitionTable(const std::string& path);

// The same from the text of `sfdisk --json`; throws std::invalid_argument for text that is not
// such a table.
std::vector<PartitionExtent> partitionsOfSfdiskJson(const std::string& json);
PartitionTableRead tableOfSfdiskJson(const std::string& json);

} // namespace disks
