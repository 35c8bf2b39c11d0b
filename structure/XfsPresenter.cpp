// XFS: the superblock in the first sector of each allocation group, the first group's the
// primary; version 5 checks it with a CRC32C.

#include "structure/Presenter.h"

#include "structure/Bytes.h"
#include "structure/Crc32c.h"

namespace structure {

namespace {

struct XfsSuperblock {
    std::uint32_t blockSize = 0;
    std::uint64_t blocks = 0;
    std::string uuid;
    std::uint64_t logStart = 0;
    std::uint32_t agBlocks = 0;
    std::uint32_t agCount = 0;
    std::uint32_t logBlocks = 0;
    int version = 0;
    std::uint16_t inodeSize = 0;
    std::string name;
    std::uint64_t inodes = 0;
    std::uint64_t freeInodes = 0;
    std::uint64_t freeBlocks = 0;
    std::uint32_t storedCrc = 0;
    std::uint32_t crcOfBytes = 0;
};

std::optional<XfsSuperblock> decodeXfs(std::string_view sector) {
    const Bytes bytes(sector);
    if (!bytes.holds(0, "XFSB")) return std::nullopt;
    XfsSuperblock sb;
    sb.blockSize = bytes.be32(4);
    sb.blocks = bytes.be64(8);
    sb.uuid = bytes.uuid(32);
    sb.logStart = bytes.be64(48);
    sb.agBlocks = bytes.be32(84);
    sb.agCount = bytes.be32(88);
    sb.logBlocks = bytes.be32(96);
    sb.version = bytes.be16(100) & 0xF;
    sb.inodeSize = bytes.be16(104);
    sb.name = bytes.text(108, 12);
    sb.inodes = bytes.be64(128);
    sb.freeInodes = bytes.be64(136);
    sb.freeBlocks = bytes.be64(144);
    // The CRC field lies at byte 224, little-endian, counted as zeros over the sector.
    sb.storedCrc = bytes.le32(224);
    if (sector.size() >= 512) {
        std::string copy(sector.substr(0, 512));
        copy.replace(224, 4, 4, '\0');
        sb.crcOfBytes = crc32c(copy);
    }
    return sb;
}

bool isXfs(std::string_view sector, const SectorPlace&, const SectorReader&) {
    return decodeXfs(sector).has_value();
}

Description describeXfs(std::string_view sector, const SectorPlace& place, const SectorReader&) {
    Builder out;
    out.description.known = true;
    const XfsSuperblock sb = *decodeXfs(sector);
    const std::uint64_t groupSectors = std::uint64_t{sb.agBlocks} * sb.blockSize / 512;
    out.description.title = "XFS-superblok";
    out.line(field("Versie", number(sb.version)), sb.version < 1 || sb.version > 5);
    if (sb.version == 5)
        out.checksum("CRC32C", storedOrder(sb.storedCrc), storedOrder(sb.crcOfBytes));
    out.line(field("Naam", "\"" + sb.name + "\""));
    out.line(field("UUID", sb.uuid));
    out.line(field("Blokgrootte", number(sb.blockSize) + " bytes"));
    out.line(field("Blokken", number(sb.blocks) + ", vrij " + number(sb.freeBlocks)),
             sb.freeBlocks > sb.blocks);
    out.line(field("Inodes", number(sb.inodes) + ", vrij " + number(sb.freeInodes) + ", " +
                                 number(sb.inodeSize) + " bytes"),
             sb.freeInodes > sb.inodes);
    out.line(field("Groepen", number(sb.agCount) + " x " + number(sb.agBlocks) + " blokken"),
             sb.agCount == 0 || std::uint64_t{sb.agCount} * sb.agBlocks < sb.blocks);
    // Each group begins with a copy of the superblock. On a partition's own device the sector
    // says which group's this is; on a drive it is taken for the primary, where a partition
    // begins.
    std::uint64_t group = 0;
    if (!place.wholeDrive && groupSectors != 0 && place.sector % groupSectors == 0)
        group = place.sector / groupSectors;
    const std::uint64_t base = place.sector - group * groupSectors;
    if (group != 0) {
        out.description.title += " (reservekopie in groep " + number(group) + ")";
        out.jump(field("Primair", "sector " + number(base)), base);
    } else if (sb.agCount > 1) {
        out.jump(field("Groep 1", "sector " + number(base + groupSectors)), base + groupSectors);
    }
    if (sb.logStart != 0) {
        const std::uint64_t log = base + sb.logStart * sb.blockSize / 512;
        out.jump(field("Journaal", number(sb.logBlocks) + " blokken, vanaf sector " + number(log)),
                 log);
    }
    return out.description;
}

} // namespace

const Presenter kXfsPresenter = {isXfs, describeXfs};

} // namespace structure
