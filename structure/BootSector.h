#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace structure {

enum class FileSystem { Fat12, Fat16, Fat32, ExFat, Ntfs };

// What a file system's boot sector says about it; fields that kind has not are 0 or "".
struct BootSector {
    FileSystem kind = FileSystem::Fat12;
    FileSystem byClusterCount = FileSystem::Fat12; // FAT: what the count alone would make it
    std::string oemName;                           // bytes 3 to 10
    std::uint32_t bytesPerSector = 0;
    std::uint32_t sectorsPerCluster = 0;
    std::uint32_t reservedSectors = 0; // FAT; for exFAT the sectors before the first FAT
    std::uint32_t fatCount = 0;
    std::uint64_t fatSectors = 0; // of one FAT
    std::uint64_t totalSectors = 0;
    std::uint32_t rootEntries = 0;  // FAT12 and FAT16
    std::uint64_t rootCluster = 0;  // FAT32 and exFAT
    std::uint64_t clusterCount = 0; // of the data area
    std::uint64_t mftCluster = 0;   // NTFS
    std::uint64_t serial = 0;       // 32 bits; 64 for NTFS
    // FAT's copy in the boot sector, its code page's bytes as CP437 in UTF-8; exFAT and NTFS keep
    // it elsewhere.
    std::string label;
    std::string typeText;           // FAT's file system type text ("FAT12   " trimmed)
    std::uint64_t backupSector = 0; // FAT32: from the boot sector; NTFS: totalSectors
    bool signature = false;         // 55 AA at byte 510

    // The volume serial number as the tools write it: XXXX-XXXX, or 16 digits for NTFS.
    std::string serialText() const;
    std::string name() const; // "FAT12", "exFAT", ...
};

// The boot sector's fields, when the sector is the boot sector of FAT12/16/32, exFAT or NTFS.
std::optional<BootSector> decodeBootSector(std::string_view sector);

} // namespace structure
