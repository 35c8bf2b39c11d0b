// APFS: the container superblock in block 0, with the Fletcher-64 checksum every APFS object
// carries in its first 8 bytes.

#include "structure/Presenter.h"

#include "structure/Bytes.h"

namespace structure {

namespace {

constexpr std::uint64_t kMostBlockSectors = 128; // 64 KiB, the largest block APFS allows

struct ApfsContainer {
    std::uint64_t storedChecksum = 0;
    std::optional<std::uint64_t> checksumOfBytes; // when the whole block was there
    std::uint64_t xid = 0;
    std::uint32_t blockSize = 0;
    std::uint64_t blocks = 0;
    std::string uuid;
    std::uint64_t descriptorBase = 0;
    std::uint32_t descriptorBlocks = 0;
    std::uint32_t maxFileSystems = 0;
};

// Fletcher-64 over 32-bit words, as APFS stores it: the two sums that make the whole block,
// checksum included, sum to zero.
std::uint64_t fletcher64(std::string_view bytes) {
    const Bytes b(bytes);
    std::uint64_t low = 0;
    std::uint64_t high = 0;
    for (std::size_t at = 0; at + 4 <= bytes.size(); at += 4) {
        low = (low + b.le32(at)) % 0xFFFFFFFF;
        high = (high + low) % 0xFFFFFFFF;
    }
    const std::uint64_t c1 = 0xFFFFFFFF - (low + high) % 0xFFFFFFFF;
    const std::uint64_t c2 = 0xFFFFFFFF - (low + c1) % 0xFFFFFFFF;
    return c2 << 32 | c1;
}

ApfsContainer decodeApfs(std::string_view block) {
    const Bytes bytes(block);
    ApfsContainer sb;
    sb.storedChecksum = bytes.le64(0);
    sb.xid = bytes.le64(16);
    sb.blockSize = bytes.le32(36);
    sb.blocks = bytes.le64(40);
    sb.uuid = bytes.uuid(72);
    sb.descriptorBlocks = bytes.le32(104);
    sb.descriptorBase = bytes.le64(112);
    sb.maxFileSystems = bytes.le32(180);
    if (sb.blockSize >= 4096 && sb.blockSize <= kMostBlockSectors * 512 &&
        block.size() >= sb.blockSize)
        sb.checksumOfBytes = fletcher64(block.substr(8, sb.blockSize - 8));
    return sb;
}

bool holdsMagic(std::string_view sector) {
    return Bytes(sector).holds(32, "NXSB");
}

// The container superblock's block holds `sector`: the sector itself, or one of the further
// sectors of block 0 on the device.
std::optional<std::uint64_t> blockStart(std::string_view sector, const SectorPlace& place,
                                        const SectorReader& read) {
    if (holdsMagic(sector)) return place.sector;
    if (place.sector == 0 || place.sector >= kMostBlockSectors) return std::nullopt;
    const std::string first = readOrEmpty(read, 0, 1);
    if (holdsMagic(first) && place.sector < Bytes(first).le32(36) / 512) return 0;
    return std::nullopt;
}

bool isApfs(std::string_view sector, const SectorPlace& place, const SectorReader& read) {
    return blockStart(sector, place, read).has_value();
}

Description describeApfs(std::string_view sector, const SectorPlace& place,
                         const SectorReader& read) {
    if (blockStart(sector, place, read) != place.sector)
        return partOf("APFS-container-superblok", "het blok", 0);
    Builder out;
    out.description.known = true;
    // The block as large as the superblock says, where that can be a block's size.
    const std::uint32_t size = Bytes(sector).le32(36);
    const bool sound = size >= 512 && size <= kMostBlockSectors * 512 && size % 512 == 0;
    const std::uint64_t readSectors = sound ? size / 512 : 1;
    std::string block;
    if (sound) block = readOrEmpty(read, place.sector, readSectors);
    if (block.size() < 512) block = std::string(sector);
    const ApfsContainer sb = decodeApfs(block);
    // Copies of it, one per checkpoint, lie in the checkpoint area that it names; on a
    // partition's own device, block 0 is the container's.
    const std::uint64_t blockSectors = sb.blockSize / 512;
    const std::uint64_t areaStart = sb.descriptorBase * blockSectors;
    const bool copy = !place.wholeDrive && !(sb.descriptorBase >> 63) &&
                      place.sector >= areaStart &&
                      place.sector < areaStart + std::uint64_t{sb.descriptorBlocks} * blockSectors;
    const std::uint64_t start = copy ? 0 : place.sector;
    out.description.title =
        std::string("APFS-container-superblok") + (copy ? " (kopie in een checkpoint)" : "");
    if (!sb.checksumOfBytes)
        out.line(field("Fletcher-64", hexNumber(sb.storedChecksum, 16) +
                                          unreadableText(read, place.sector, readSectors)),
                 true);
    else
        out.checksum("Fletcher-64", hexNumber(sb.storedChecksum, 16),
                     hexNumber(*sb.checksumOfBytes, 16));
    out.line(field("UUID", sb.uuid));
    out.line(field("Blokgrootte", number(sb.blockSize) + " bytes"));
    out.line(field("Blokken", number(sb.blocks)));
    out.line(field("Transactie", number(sb.xid)));
    out.line(field("Volumes", "tot " + number(sb.maxFileSystems)));
    // A base with its top bit set names a tree of blocks, not a place.
    if (!(sb.descriptorBase >> 63)) {
        const std::uint64_t at = start + areaStart;
        out.jump(field("Checkpoints",
                       number(sb.descriptorBlocks) + " blokken, vanaf sector " + number(at)),
                 at);
    }
    if (copy) out.jump(field("Container", "begint op sector 0"), 0);
    return out.description;
}

} // namespace

const Presenter kApfsPresenter = {isApfs, describeApfs};

} // namespace structure
