// Btrfs: the superblock of 4096 bytes at 64 KiB, its copies at 64 MiB and 256 GiB, each with
// the CRC32C of everything after its checksum field.

#include "structure/Presenter.h"

#include "structure/Bytes.h"
#include "structure/Crc32c.h"

namespace structure {

namespace {

// Eight sectors of 512 bytes make up the 4096 bytes decodeBtrfs needs before it computes a CRC.
constexpr std::uint64_t kSuperblockSectors = 8;
// Byte offsets, so they are divided by 512 before use: 0x10000 is sector 128, 0x4000000 sector
// 131072. The primary must stay first, since describeBtrfs compares with entry 0 to tell it from a
// copy.
constexpr std::uint64_t kCopies[] = {0x10000, 0x4000000, 0x4000000000};

struct BtrfsSuperblock {
    std::uint32_t storedCrc = 0;
    std::uint32_t crcOfBytes = 0;
    bool whole = false; // all 4096 bytes were there to check
    std::uint16_t csumType = 0;
    std::string fsid;
    std::uint64_t bytenr = 0;
    std::uint64_t generation = 0;
    std::uint64_t totalBytes = 0;
    std::uint64_t bytesUsed = 0;
    std::uint64_t devices = 0;
    std::uint32_t sectorSize = 0;
    std::uint32_t nodeSize = 0;
    std::string deviceUuid;
    std::uint64_t deviceId = 0;
    std::string label;
};

bool holdsMagic(std::string_view sector) {
    return Bytes(sector).holds(64, "_BHRfS_M");
}

BtrfsSuperblock decodeBtrfs(std::string_view block) {
    const Bytes bytes(block);
    BtrfsSuperblock sb;
    sb.storedCrc = bytes.le32(0);
    // With a shorter block crcOfBytes keeps its 0, so it means something only while `whole` is
    // set. The sum starts at byte 32 because the checksum field fills bytes 0 to 31.
    sb.whole = block.size() >= 4096;
    if (sb.whole) sb.crcOfBytes = crc32c(block.substr(32, 4096 - 32));
    sb.fsid = bytes.uuid(32);
    sb.bytenr = bytes.le64(48);
    sb.generation = bytes.le64(72);
    sb.totalBytes = bytes.le64(112);
    sb.bytesUsed = bytes.le64(120);
    sb.devices = bytes.le64(136);
    sb.sectorSize = bytes.le32(144);
    sb.nodeSize = bytes.le32(148);
    sb.csumType = bytes.le16(196);
    sb.deviceId = bytes.le64(201);
    sb.deviceUuid = bytes.uuid(201 + 66);
    sb.label = bytes.text(299, 256);
    return sb;
}

// The sector the superblock holding `sector` begins at: the sector itself, or one of the copy's
// further seven.
std::optional<std::uint64_t> superblockStart(std::string_view sector, const SectorPlace& place,
                                             const SectorReader& read) {
    // A sector with the magic counts wherever it lies, so a superblock inside a partition is also
    // found from the whole drive. The further seven are sought only at the fixed places, counted
    // from the device's sector 0: for sector 130, between 128 and 136, sector 128 is read and must
    // hold the magic.
    if (holdsMagic(sector)) return place.sector;
    for (const std::uint64_t copy : kCopies) {
        const std::uint64_t start = copy / 512;
        if (place.sector > start && place.sector < start + kSuperblockSectors &&
            holdsMagic(readOrEmpty(read, start, 1)))
            return start;
    }
    return std::nullopt;
}

bool isBtrfs(std::string_view sector, const SectorPlace& place, const SectorReader& read) {
    return superblockStart(sector, place, read).has_value();
}

Description describeBtrfs(std::string_view sector, const SectorPlace& place,
                          const SectorReader& read) {
    Builder out;
    out.description.known = true;
    // Dereferenced unchecked, so isBtrfs must have accepted the same sector and place first, as
    // describeSector sees to.
    const std::uint64_t start = *superblockStart(sector, place, read);
    std::string block = readOrEmpty(read, start, kSuperblockSectors);
    // When the read gives less than a sector, the one in hand still covers every decoded field but
    // the end of the label; `whole` then stays false.
    if (block.size() < 512) block = std::string(sector);
    const BtrfsSuperblock sb = decodeBtrfs(block);
    const bool primary = sb.bytenr == kCopies[0];
    out.description.title = std::string("Btrfs-superblok") + (primary ? "" : " (reservekopie)");
    if (start != place.sector) return partOf(out.description.title, "het superblok", start);
    if (!sb.whole)
        out.line(field("CRC32C",
                       storedOrder(sb.storedCrc) + unreadableText(read, start, kSuperblockSectors)),
                 true);
    else if (sb.csumType != 0)
        out.line(field("Controlesom", "soort " + number(sb.csumType) + ", niet CRC32C"));
    else
        out.checksum("CRC32C", storedOrder(sb.storedCrc), storedOrder(sb.crcOfBytes));
    // The copy says where it belongs; the file system begins that far before it.
    const bool placed = sb.bytenr % 512 == 0 && sb.bytenr / 512 <= place.sector;
    const std::uint64_t fsStart = placed ? place.sector - sb.bytenr / 512 : 0;
    out.line(field("Eigen plaats", "byte " + number(sb.bytenr)), !placed);
    out.line(field("Naam", "\"" + sb.label + "\""));
    out.line(field("UUID", sb.fsid));
    out.line(field("Apparaat",
                   number(sb.deviceId) + " van " + number(sb.devices) + ", UUID " + sb.deviceUuid));
    out.line(field("Generatie", number(sb.generation)));
    out.line(
        field("Grootte", number(sb.totalBytes) + " bytes, " + number(sb.bytesUsed) + " in gebruik"),
        sb.bytesUsed > sb.totalBytes);
    out.line(field("Sector/node", number(sb.sectorSize) + " / " + number(sb.nodeSize) + " bytes"));
    for (const std::uint64_t copy : kCopies) {
        if (copy == sb.bytenr || !placed) continue;
        const std::uint64_t at = fsStart + copy / 512;
        if (copy > sb.totalBytes) continue; // a copy lies only where the file system reaches
        // An empty read fails the magic test too, so a copy that cannot be read is also reported
        // as missing.
        const bool there = holdsMagic(readOrEmpty(read, at, 1));
        out.jump(field(copy == kCopies[0] ? "Hoofdsuperblok" : "Reservekopie",
                       "sector " + number(at) + (there ? "" : " ONTBREEKT")),
                 at, !there);
    }
    return out.description;
}

} // namespace

const Presenter kBtrfsPresenter = {isBtrfs, describeBtrfs};

} // namespace structure
