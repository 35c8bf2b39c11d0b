/*
 * Turns the raw bytes of one sector into a BootSector, or into nothing when they fit none of the
 * known layouts. decodeBootSector picks a decoder by the name at byte 3; that decoder checks the
 * geometry before the fields are relied on, and the fields common to all kinds are filled in last.
 * The result depends on the bytes alone, so a caller may decode once to test a sector and again to
 * describe it.
 */
#include "structure/BootSector.h"

#include "structure/Bytes.h"

namespace structure {

namespace {

// Clearing the lowest set bit leaves zero only for a power of two: 8 & 7 is 0, 12 & 11 is 8. Zero
// would pass that test, so it is excluded first.
bool powerOfTwo(std::uint64_t value) {
    return value != 0 && (value & (value - 1)) == 0;
}

std::optional<BootSector> exFat(const Bytes& bytes) {
    BootSector boot;
    boot.kind = FileSystem::ExFat;
    const int sectorShift = bytes.u8(108);
    const int clusterShift = bytes.u8(109);
    // Checked before the shifts below, which it keeps in range: a cluster is at most 2^25 bytes.
    if (sectorShift < 9 || sectorShift > 12 || clusterShift > 25 - sectorShift) return {};
    boot.bytesPerSector = 1u << sectorShift;
    boot.sectorsPerCluster = 1u << clusterShift;
    boot.totalSectors = bytes.le64(72);
    boot.reservedSectors = bytes.le32(80);
    boot.fatSectors = bytes.le32(84);
    boot.clusterCount = bytes.le32(92);
    boot.rootCluster = bytes.le32(96);
    boot.serial = bytes.le32(100);
    boot.fatCount = bytes.u8(110);
    return boot;
}

std::optional<BootSector> ntfs(const Bytes& bytes) {
    BootSector boot;
    boot.kind = FileSystem::Ntfs;
    boot.bytesPerSector = bytes.le16(11);
    const std::uint8_t perCluster = bytes.u8(13);
    // Above 128 the byte is a negative power of two.
    boot.sectorsPerCluster = perCluster <= 128 ? perCluster : 1u << ((256 - perCluster) & 31);
    // This also turns away zero sectors per cluster, by which the cluster count is divided below.
    if (!powerOfTwo(boot.bytesPerSector) || boot.bytesPerSector < 256 ||
        boot.bytesPerSector > 4096 || !powerOfTwo(boot.sectorsPerCluster))
        return {};
    boot.totalSectors = bytes.le64(40);
    boot.mftCluster = bytes.le64(48);
    boot.serial = bytes.le64(72);
    boot.clusterCount = boot.totalSectors / boot.sectorsPerCluster;
    // The copy lies in the volume's last sector, just past the sectors it counts.
    boot.backupSector = boot.totalSectors;
    return boot;
}

std::optional<BootSector> fat(const Bytes& bytes) {
    const std::uint8_t jump = bytes.u8(0);
    if (jump != 0xEB && jump != 0xE9) return {};
    BootSector boot;
    boot.bytesPerSector = bytes.le16(11);
    boot.sectorsPerCluster = bytes.u8(13);
    boot.reservedSectors = bytes.le16(14);
    boot.fatCount = bytes.u8(16);
    boot.rootEntries = bytes.le16(17);
    // A zero 16-bit count means that the 32-bit field holds it; the same goes for the sectors per
    // FAT.
    boot.totalSectors = bytes.le16(19) != 0 ? bytes.le16(19) : bytes.le32(32);
    boot.fatSectors = bytes.le16(22) != 0 ? bytes.le16(22) : bytes.le32(36);
    if (!powerOfTwo(boot.bytesPerSector) || boot.bytesPerSector < 512 ||
        boot.bytesPerSector > 4096 || !powerOfTwo(boot.sectorsPerCluster) ||
        boot.reservedSectors == 0 || boot.fatCount == 0 || boot.fatSectors == 0)
        return {};
    // Rounded up to whole sectors: 224 entries of 32 bytes are 7168 bytes, 14 sectors of 512.
    // Without root entries it is 0.
    const std::uint64_t rootSectors =
        (boot.rootEntries * 32ull + boot.bytesPerSector - 1) / boot.bytesPerSector;
    const std::uint64_t overhead =
        boot.reservedSectors + boot.fatCount * boot.fatSectors + rootSectors;
    // The subtraction below is unsigned and would wrap.
    if (boot.totalSectors < overhead) return {};
    // With 2880 sectors, 1 reserved, 2 FATs of 9 and 14 for the root, 2847 clusters remain: FAT12.
    boot.clusterCount = (boot.totalSectors - overhead) / boot.sectorsPerCluster;
    boot.byClusterCount = boot.clusterCount < 4085    ? FileSystem::Fat12
                          : boot.clusterCount < 65525 ? FileSystem::Fat16
                                                      : FileSystem::Fat32;
    // FAT32's own BPB, its sectors per FAT only in the 32-bit field, decides FAT32 whatever the
    // cluster count says, as fsck.fat and the kernel go by it; FAT12 and FAT16 differ only in
    // the count.
    const bool fat32Bpb = bytes.le16(22) == 0;
    // With the 16-bit field in use, a count of 65525 or more still gives FAT16.
    if (fat32Bpb)
        boot.kind = FileSystem::Fat32;
    else
        boot.kind =
            boot.byClusterCount == FileSystem::Fat12 ? FileSystem::Fat12 : FileSystem::Fat16;
    // FAT32 keeps its extended fields 28 bytes further on.
    const std::size_t extended = boot.kind == FileSystem::Fat32 ? 64 : 36;
    if (boot.kind == FileSystem::Fat32) {
        boot.rootCluster = bytes.le32(44);
        boot.backupSector = bytes.le16(50);
    }
    // Without this mark the serial, label and type text stay empty.
    if (bytes.u8(extended + 2) == 0x29) {
        boot.serial = bytes.le32(extended + 3);
        boot.label = bytes.cp437Text(extended + 7, 11);
        boot.typeText = bytes.text(extended + 18, 8);
    }
    return boot;
}

} // namespace

std::string BootSector::serialText() const {
    if (kind == FileSystem::Ntfs) return hexNumber(serial, 16);
    return hexNumber(serial >> 16 & 0xFFFF, 4) + "-" + hexNumber(serial & 0xFFFF, 4);
}

std::string BootSector::name() const {
    switch (kind) {
    case FileSystem::Fat12: return "FAT12";
    case FileSystem::Fat16: return "FAT16";
    case FileSystem::Fat32: return "FAT32";
    case FileSystem::ExFat: return "exFAT";
    case FileSystem::Ntfs: return "NTFS";
    }
    return "";
}

std::optional<BootSector> decodeBootSector(std::string_view sector) {
    const Bytes bytes(sector);
    std::optional<BootSector> boot;
    // FAT comes last, having no name to go by. A sector named exFAT or NTFS that fails its own
    // checks is not tried as FAT.
    if (bytes.holds(3, "EXFAT   "))
        boot = exFat(bytes);
    else if (bytes.holds(3, "NTFS    "))
        boot = ntfs(bytes);
    else
        boot = fat(bytes);
    // A missing 55 AA is recorded, not a reason to reject the sector.
    if (boot) {
        boot->oemName = bytes.text(3, 8);
        boot->signature = bytes.u8(510) == 0x55 && bytes.u8(511) == 0xAA;
    }
    return boot;
}

} // namespace structure
