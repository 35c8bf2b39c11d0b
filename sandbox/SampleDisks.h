#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace sandbox {

// What a sample partition holds, made with the tools a Linux machine makes them with.
enum class SampleContent {
    Fat,      // mkfs.fat: a FAT12 boot sector, FATs and a root directory with the label
    Ext2,     // mke2fs: a superblock in sector 2 and a root directory with welcome.txt
    Swap,     // mkswap: the SWAPSPACE2 signature at the end of the first page
    Extended, // the chain of logical partitions' tables; nothing of its own
    Note,     // one sector of text that says which partition this is; zeros after it
    Fat32,    // mkfs.fat: a FAT32 boot sector with its backup six sectors on
    Ntfs,     // mkfs.ntfs: its boot sector, and the backup in the partition's last sector
    ExFat,    // mkfs.exfat: the main and the backup boot region
    Ext4,     // mke2fs: an ext4 superblock in sector 2
    Luks,     // cryptsetup: a LUKS2 header and its second copy, the passphrase "qdm"
};

struct SamplePartition {
    int number;            // 1-4 primary or extended, 5 on logical
    std::uint64_t start;   // in sectors from the start of the drive
    std::uint64_t sectors; // the extended one's counts all its logical partitions
    std::uint8_t type;     // the MBR's type byte; 0 on a GPT drive
    SampleContent content;
    std::string gptType = {}; // on a GPT drive: the type GUID
};

struct SampleDrive {
    std::string name; // the whole drive's node, such as hda
    std::string kind; // in words, for the notes on the disk
    std::uint64_t sectors;
    std::uint32_t diskId;
    std::vector<SamplePartition> partitions; // in the order sfdisk numbers them
    bool gpt = false;                        // a GPT behind a protective MBR, rather than an MBR
    std::string imageFile() const { return name + ".img"; }
};

// An IDE drive, hda, with an MBR and two primary partitions holding file systems; a second IDE
// drive, hdb, with a GPT and a partition of each other kind the structure view knows (FAT32,
// NTFS, exFAT, ext4, LUKS); a SCSI drive, sda, with two primary partitions, an extended one and
// the logical partitions 5 to 12.
const std::vector<SampleDrive>& sampleDrives();

// The one sector of text at the start of a partition whose content is Note.
std::string partitionNote(const SampleDrive& drive, const SamplePartition& partition);

// Makes the images of the sample drives in `directory` (sparse files of a few MiB) unless it
// holds them already from an earlier call with the same layout, and says whether it made them.
// Processes that call it at once wait for each other. What a sandboxed program wrote to the
// images stays in them. Throws disks::SystemError when a tool fails.
bool makeSampleDisks(const std::filesystem::path& directory);

} // namespace sandbox
