// F2FS: the superblock 1024 bytes into the first block of 4096, its copy in the second, each
// with a CRC32 at the offset it names.

#include "structure/Presenter.h"

#include "structure/Bytes.h"

#include <zlib.h>

namespace structure {

namespace {

constexpr std::uint32_t kMagic = 0xF2F52010;
// What is left of the 4096-byte block after its first 1024 bytes.
constexpr std::uint64_t kSuperblockSectors = 6; // 3072 bytes
// Only with this feature bit does describeF2fs show and compare a checksum.
constexpr std::uint32_t kChecksumFeature = 0x800;

struct F2fsSuperblock {
    std::uint16_t major = 0;
    std::uint16_t minor = 0;
    std::uint32_t logBlockSize = 0;
    std::uint32_t logSectorsPerBlock = 0;
    std::uint64_t blocks = 0;
    std::uint32_t segments = 0;
    std::uint32_t checkpoint = 0;
    std::uint32_t sit = 0;
    std::uint32_t nat = 0;
    std::uint32_t ssa = 0;
    std::uint32_t main = 0;
    std::string uuid;
    std::string name;
    std::uint32_t features = 0;
    std::uint32_t checksumOffset = 0;
    std::uint32_t storedCrc = 0;
    std::optional<std::uint32_t> crcOfBytes; // when the bytes it covers were there
};

// The volume name, UTF-16 as stored, in UTF-8, up to the first zero character.
std::string utf16Name(const Bytes& bytes, std::size_t at, std::size_t characters) {
    std::string out;
    for (std::size_t i = 0; i < characters; ++i) {
        const std::uint16_t c = bytes.le16(at + 2 * i);
        if (c == 0) break;
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | c >> 6);
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xE0 | c >> 12);
            out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

std::optional<F2fsSuperblock> decodeF2fs(std::string_view block) {
    const Bytes bytes(block);
    if (bytes.le32(0) != kMagic) return std::nullopt;
    F2fsSuperblock sb;
    sb.major = bytes.le16(4);
    sb.minor = bytes.le16(6);
    sb.logSectorsPerBlock = bytes.le32(12);
    sb.logBlockSize = bytes.le32(16);
    sb.checksumOffset = bytes.le32(32);
    sb.blocks = bytes.le64(36);
    sb.segments = bytes.le32(48);
    sb.checkpoint = bytes.le32(76);
    sb.sit = bytes.le32(80);
    sb.nat = bytes.le32(84);
    sb.ssa = bytes.le32(88);
    sb.main = bytes.le32(92);
    sb.uuid = bytes.uuid(108);
    sb.name = utf16Name(bytes, 124, 512);
    sb.features = bytes.le32(2180);
    sb.storedCrc = bytes.le32(sb.checksumOffset);
    // F2FS's CRC32 starts from its magic number and leaves the result as it is; zlib's inverts
    // both, so both are inverted back.
    if (std::uint64_t{sb.checksumOffset} + 4 <= block.size())
        sb.crcOfBytes = ~static_cast<std::uint32_t>(
            crc32(~kMagic, reinterpret_cast<const Bytef*>(block.data()), sb.checksumOffset));
    return sb;
}

// The copy that holds `sector`: the sector itself, or one of the further five of the copy at
// sector 2 or 10 of the device.
std::optional<std::uint64_t> superblockStart(std::string_view sector, const SectorPlace& place,
                                             const SectorReader& read) {
    if (Bytes(sector).le32(0) == kMagic) return place.sector;
    // The windows are sectors 3 to 7 and 11 to 15, counted from the device's sector 0. For sector
    // 12 the copy at 10 is read, and it must hold the magic.
    for (const std::uint64_t start : {2, 10})
        if (place.sector > start && place.sector < start + kSuperblockSectors &&
            Bytes(readOrEmpty(read, start, 1)).le32(0) == kMagic)
            return start;
    return std::nullopt;
}

bool isF2fs(std::string_view sector, const SectorPlace& place, const SectorReader& read) {
    return superblockStart(sector, place, read).has_value();
}

Description describeF2fs(std::string_view sector, const SectorPlace& place,
                         const SectorReader& read) {
    // Has a value only because isF2fs accepted the same sector and place before.
    const std::uint64_t first = *superblockStart(sector, place, read);
    if (first != place.sector) return partOf("F2FS-superblok", "het superblok", first);
    Builder out;
    out.description.known = true;
    std::string block = readOrEmpty(read, place.sector, kSuperblockSectors);
    // If the read gives less than a sector, the one in hand, which holds the magic, is decoded
    // instead. The name may then be cut short, and fields further on, such as the features at
    // 2180, read as 0.
    if (block.size() < 512) block = std::string(sector);
    const F2fsSuperblock sb = *decodeF2fs(block);
    // The first copy lies 2 sectors into the file system, the second 10: 8 after the first.
    const bool backup =
        place.sector >= 10 && ((!place.wholeDrive && place.sector == 10) ||
                               Bytes(readOrEmpty(read, place.sector - 8, 1)).le32(0) == kMagic);
    const std::uint64_t offset = backup ? 10 : 2;
    const std::uint64_t start = place.sector >= offset ? place.sector - offset : 0;
    out.description.title = std::string("F2FS-superblok") + (backup ? " (reservekopie)" : "");
    out.line(field("Versie", number(sb.major) + "." + number(sb.minor)));
    if (sb.features & kChecksumFeature) {
        if (!sb.crcOfBytes)
            out.line(field("CRC32", crcText(sb.storedCrc) +
                                        unreadableText(read, place.sector, kSuperblockSectors)),
                     true);
        else
            out.checksum("CRC32", crcText(sb.storedCrc), crcText(*sb.crcOfBytes));
    }
    out.line(field("Naam", "\"" + sb.name + "\""));
    out.line(field("UUID", sb.uuid));
    // Both logarithms come from the disk, and shifting by 64 or more is undefined, so an oversized
    // one gives 0. A value of 3 means 8 sectors per block. With perBlock 0 every area below falls
    // on `start`.
    const std::uint64_t perBlock = sb.logSectorsPerBlock < 16 ? 1ull << sb.logSectorsPerBlock : 0;
    out.line(field("Blokken", number(sb.blocks) + " van " +
                                  number(sb.logBlockSize < 32 ? 1ull << sb.logBlockSize : 0) +
                                  " bytes"));
    out.line(field("Segmenten", number(sb.segments)));
    const struct {
        const char* name;
        std::uint32_t block;
    } areas[] = {{"Checkpoint", sb.checkpoint},
                 {"SIT", sb.sit},
                 {"NAT", sb.nat},
                 {"SSA", sb.ssa},
                 {"Hoofdgebied", sb.main}};
    for (const auto& area : areas) {
        // The product is computed in 64 bits because perBlock is: block 512 at 8 sectors each,
        // from start 2048, gives sector 6144. Blocks count from 0, so a number equal to the total
        // is already outside and gets marked.
        const std::uint64_t at = start + area.block * perBlock;
        out.jump(field(area.name, "blok " + number(area.block) + ", sector " + number(at)), at,
                 area.block >= sb.blocks);
    }
    // Points to the opposite superblock without reading it, so the line does not say whether one
    // is there.
    const std::uint64_t other = start + (backup ? 2 : 10);
    out.jump(field(backup ? "Primair" : "Reservekopie", "sector " + number(other)), other);
    return out.description;
}

} // namespace

// Detection comes first, then description, which counts on the former having succeeded.
const Presenter kF2fsPresenter = {isF2fs, describeF2fs};

} // namespace structure
