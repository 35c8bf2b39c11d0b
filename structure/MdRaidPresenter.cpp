// Linux md RAID: the superblock of version 1.x (at the device's start, 4 KiB in, or near its
// end) and of version 0.90 (in the last 64 KiB), each with the sum md checks it with.

#include "structure/Presenter.h"

#include "structure/Bytes.h"

namespace structure {

namespace {

constexpr std::uint32_t kMagic = 0xA92B4EFC;
constexpr std::uint64_t kOldSectors = 8; // 0.90: 4096 bytes

// Where version 0.90 keeps it on the device on screen: the last 64 KiB boundary but one.
std::optional<std::uint64_t> oldPlace(const SectorPlace& place) {
    if (!place.deviceSectors || *place.deviceSectors < 256) return std::nullopt;
    return (*place.deviceSectors & ~std::uint64_t{127}) - 128;
}

// md's sum: the 32-bit words added in 64 bits, with the checksum field's word counted as 0,
// the carry folded back in once.
std::uint32_t mdSum(std::string_view bytes, std::size_t checksumAt) {
    const Bytes b(bytes);
    std::uint64_t sum = 0;
    std::size_t at = 0;
    for (; at + 4 <= bytes.size(); at += 4)
        if (at != checksumAt) sum += b.le32(at);
    if (at + 2 <= bytes.size()) sum += b.le16(at);
    return static_cast<std::uint32_t>((sum & 0xFFFFFFFF) + (sum >> 32));
}

// The UUID as mdadm writes it: four groups of eight digits.
std::string mdUuid(const Bytes& bytes, const std::size_t (&words)[4], bool asWords) {
    std::string out;
    for (const std::size_t at : words) {
        if (!out.empty()) out += ':';
        const std::uint32_t word = asWords ? bytes.le32(at) : bytes.be32(at);
        out += hexNumber(word, 8);
    }
    for (char& c : out)
        if (c >= 'A' && c <= 'F') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

std::string levelText(std::int32_t level) {
    if (level == -1) return "linear";
    if (level == -4) return "multipath";
    if (level >= 0 && level <= 10) return "raid" + number(static_cast<std::uint64_t>(level));
    return "onbekend (" + std::to_string(level) + ")";
}

// `unread`: what the read of the superblock's sectors said, where they were not all there.
void checksumLine(Builder& out, std::uint32_t stored, std::uint32_t computed, bool whole,
                  const std::string& unread) {
    if (!whole)
        out.line(field("Controlesom", hexNumber(stored, 8) + unread), true);
    else
        out.checksum("Controlesom", hexNumber(stored, 8), hexNumber(computed, 8));
}

Description describeVersion1(std::string_view sector, const SectorPlace& place,
                             const SectorReader& read) {
    Builder out;
    out.description.known = true;
    const Bytes head(sector);
    const std::uint32_t maxDevices = head.le32(220);
    const std::uint64_t length = 256 + 2ull * maxDevices;
    const std::uint64_t sectors = sectorsFor(std::min<std::uint64_t>(length, 4096 * 8));
    std::string block = readOrEmpty(read, place.sector, sectors);
    const bool whole = maxDevices <= 16384 && block.size() >= length;
    if (block.size() < 512) block = std::string(sector);
    const Bytes bytes(block);
    const std::uint64_t superOffset = bytes.le64(144);
    const std::string minor = superOffset == 0 ? "1" : superOffset == 8 ? "2" : "0";
    out.description.title = "md-RAID-superblok, versie 1." + minor;
    checksumLine(out, bytes.le32(216), whole ? mdSum(block.substr(0, length), 216) : 0, whole,
                 unreadableText(read, place.sector, sectors));
    const std::size_t setUuid[] = {16, 20, 24, 28};
    const std::size_t deviceUuid[] = {168, 172, 176, 180};
    out.line(field("Array-UUID", mdUuid(bytes, setUuid, false)));
    out.line(field("Naam", "\"" + bytes.text(32, 32) + "\""));
    out.line(field("Niveau", levelText(static_cast<std::int32_t>(bytes.le32(72)))));
    out.line(field("Schijven", number(bytes.le32(92))));
    out.line(field("Apparaat-UUID", mdUuid(bytes, deviceUuid, false)));
    out.line(field("Gebeurtenissen", number(bytes.le64(200))));
    // The superblock says where on its member it lies, so the member's start is known.
    const bool placed = superOffset <= place.sector;
    const std::uint64_t member = placed ? place.sector - superOffset : 0;
    out.line(field("Eigen plaats", "sector " + number(superOffset) + " van het lid"), !placed);
    if (placed) {
        const std::uint64_t data = member + bytes.le64(128);
        out.jump(field("Gegevens", "vanaf sector " + number(data) + ", " + number(bytes.le64(136)) +
                                       " sectoren"),
                 data);
        if (member != place.sector)
            out.jump(field("Begin van het lid", "sector " + number(member)), member);
    }
    return out.description;
}

Description describeVersion090(std::string_view sector, const SectorPlace& place,
                               const SectorReader& read) {
    Builder out;
    out.description.known = true;
    std::string block = readOrEmpty(read, place.sector, kOldSectors);
    const bool whole = block.size() >= kOldSectors * 512;
    if (block.size() < 512) block = std::string(sector);
    const Bytes bytes(block);
    out.description.title = "md-RAID-superblok, versie 0." + number(bytes.le32(8));
    checksumLine(out, bytes.le32(152), whole ? mdSum(block.substr(0, 4096), 152) : 0, whole,
                 unreadableText(read, place.sector, kOldSectors));
    const std::size_t uuid[] = {20, 52, 56, 60};
    out.line(field("UUID", mdUuid(bytes, uuid, true)));
    out.line(field("Niveau", levelText(static_cast<std::int32_t>(bytes.le32(28)))));
    out.line(field("Schijven", number(bytes.le32(40)) + ", actief " + number(bytes.le32(136))));
    out.line(field("Grootte", number(bytes.le32(32)) + " KiB per lid"));
    out.line(
        field("Gebeurtenissen", number(std::uint64_t{bytes.le32(160)} << 32 | bytes.le32(156))));
    // It lies in the member's last 64 KiB, on a 64 KiB boundary: where the device on screen
    // is the member, that is where it must be.
    if (oldPlace(place) == place.sector) out.jump(field("Begin van het lid", "sector 0"), 0);
    return out.description;
}

bool holdsSuperblock(std::string_view sector) {
    const Bytes bytes(sector);
    return bytes.le32(0) == kMagic && (bytes.le32(4) == 0 || bytes.le32(4) == 1);
}

// The superblock that holds `sector`: the sector itself, or one of the further seven of a
// version 0.90 one where the device keeps it.
std::optional<std::uint64_t> superblockStart(std::string_view sector, const SectorPlace& place,
                                             const SectorReader& read) {
    if (holdsSuperblock(sector)) return place.sector;
    const std::optional<std::uint64_t> old = oldPlace(place);
    if (old && place.sector > *old && place.sector < *old + kOldSectors &&
        holdsSuperblock(readOrEmpty(read, *old, 1)))
        return old;
    return std::nullopt;
}

bool isMdRaid(std::string_view sector, const SectorPlace& place, const SectorReader& read) {
    return superblockStart(sector, place, read).has_value();
}

Description describeMdRaid(std::string_view sector, const SectorPlace& place,
                           const SectorReader& read) {
    const std::uint64_t start = *superblockStart(sector, place, read);
    if (start != place.sector)
        return partOf("md-RAID-superblok, versie 0.90", "het superblok", start);
    if (Bytes(sector).le32(4) == 1) return describeVersion1(sector, place, read);
    return describeVersion090(sector, place, read);
}

} // namespace

const Presenter kMdRaidPresenter = {isMdRaid, describeMdRaid};

} // namespace structure
