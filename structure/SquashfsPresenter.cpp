// SquashFS: the superblock in the first 96 bytes of the image.

#include "structure/Presenter.h"

#include "structure/Bytes.h"

namespace structure {

namespace {

struct SquashfsSuperblock {
    std::uint32_t inodes = 0;
    std::uint32_t blockSize = 0;
    std::uint32_t fragments = 0;
    std::uint16_t compression = 0;
    std::uint16_t blockLog = 0;
    std::uint16_t ids = 0;
    std::uint16_t major = 0;
    std::uint16_t minor = 0;
    std::uint64_t bytesUsed = 0;
    std::uint64_t inodeTable = 0;
    std::uint64_t directoryTable = 0;
};

// Empty unless the sector begins with the magic; the magic is the sole test, so odd field values
// still decode and are judged in describeSquashfs.
std::optional<SquashfsSuperblock> decodeSquashfs(std::string_view sector) {
    const Bytes bytes(sector);
    if (!bytes.holds(0, "hsqs")) return std::nullopt;
    SquashfsSuperblock sb;
    sb.inodes = bytes.le32(4);
    sb.blockSize = bytes.le32(12);
    sb.fragments = bytes.le32(16);
    sb.compression = bytes.le16(20);
    sb.blockLog = bytes.le16(22);
    sb.ids = bytes.le16(26);
    sb.major = bytes.le16(28);
    sb.minor = bytes.le16(30);
    sb.bytesUsed = bytes.le64(40);
    sb.inodeTable = bytes.le64(64);
    sb.directoryTable = bytes.le64(72);
    return sb;
}

std::string compressionName(std::uint16_t id) {
    switch (id) {
    case 1: return "gzip";
    case 2: return "lzma";
    case 3: return "lzo";
    case 4: return "xz";
    case 5: return "lz4";
    case 6: return "zstd";
    // An id outside the list keeps its number in the text, so the popup still shows what the disk
    // holds.
    default: return "onbekend (" + number(id) + ")";
    }
}

bool isSquashfs(std::string_view sector, const SectorPlace&, const SectorReader&) {
    return decodeSquashfs(sector).has_value();
}

// Dereferences the decoded superblock unchecked, so isSquashfs must have accepted these same bytes
// first.
Description describeSquashfs(std::string_view sector, const SectorPlace& place,
                             const SectorReader&) {
    Builder out;
    out.description.known = true;
    const SquashfsSuperblock sb = *decodeSquashfs(sector);
    out.description.title = "SquashFS-superblok";
    out.line(field("Versie", number(sb.major) + "." + number(sb.minor)), sb.major != 4);
    out.line(field("Compressie", compressionName(sb.compression)));
    // The size is stored twice, as a number and as its power of two, and the line is marked when
    // they disagree: 131072 needs a log of 17. The range test comes first because shifting a
    // 64-bit value by 64 or more is undefined.
    out.line(field("Blokgrootte", number(sb.blockSize) + " bytes"),
             sb.blockLog >= 32 || (1ull << sb.blockLog) != sb.blockSize);
    out.line(field("Inodes", number(sb.inodes)));
    out.line(field("Fragmenten", number(sb.fragments)));
    out.line(field("Id's", number(sb.ids)));
    // Marked when the image would run past the end of the device; with the device's size unknown
    // there is nothing to compare and the line stays unmarked.
    out.line(field("Grootte", number(sb.bytesUsed) + " bytes"),
             place.deviceSectors && place.sector + sectorsFor(sb.bytesUsed) > *place.deviceSectors);
    // Division rounds down to the sector that holds the table's first byte: offset 1300 in an
    // image at sector 2048 gives sector 2050.
    const std::uint64_t inodes = place.sector + sb.inodeTable / 512;
    out.jump(field("Inodetabel", "byte " + number(sb.inodeTable) + ", sector " + number(inodes)),
             inodes, sb.inodeTable > sb.bytesUsed);
    const std::uint64_t directories = place.sector + sb.directoryTable / 512;
    out.jump(
        field("Maptabel", "byte " + number(sb.directoryTable) + ", sector " + number(directories)),
        directories, sb.directoryTable > sb.bytesUsed);
    return out.description;
}

} // namespace

const Presenter kSquashfsPresenter = {isSquashfs, describeSquashfs};

} // namespace structure
