#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace structure {

// The first 512 bytes of an ext2, ext3 or ext4 superblock, 1024 bytes into its partition.
struct ExtSuperblock {
    std::uint64_t blockSize = 0;
    std::uint64_t blocks = 0;
    std::uint64_t freeBlocks = 0;
    std::uint32_t inodes = 0;
    std::uint32_t freeInodes = 0;
    std::uint32_t firstDataBlock = 0;
    std::uint16_t state = 0;      // 1 clean, 2 errors found
    std::uint16_t blockGroup = 0; // of this copy: 0 for the primary
    std::uint32_t compatible = 0;
    std::uint32_t incompatible = 0;
    std::uint32_t readOnlyCompatible = 0;
    std::string uuid;
    std::string volumeName;
    std::string lastMounted;

    std::string name() const; // ext2, ext3 or ext4 by the features; jbd for a journal device
    // The features by the names mke2fs and dumpe2fs use, in dumpe2fs's order, blank between.
    std::string featureNames() const;
    std::string stateText() const; // in Dutch
};

// By its magic number 0xEF53 at byte 56 and a block size from 1 to 64 KiB.
std::optional<ExtSuperblock> decodeExtSuperblock(std::string_view sector);

} // namespace structure
