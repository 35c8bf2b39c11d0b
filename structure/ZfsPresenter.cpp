// ZFS: the uberblocks in each of a device's four labels of 256 KiB, and what the label's list
// of names and values says of the pool.

#include "structure/Presenter.h"

#include "structure/Bytes.h"

#include <map>

namespace structure {

namespace {

constexpr std::uint64_t kMagic = 0x00BAB10C;
constexpr std::uint64_t kLabelSectors = 512; // 256 KiB
constexpr std::uint64_t kListSector = 32;    // 16 KiB into the label
constexpr std::uint64_t kListSectors = 16;   // the start of its 112 KiB, where the pool's names are

struct Uberblock {
    bool bigEndian = false;
    std::uint64_t version = 0;
    std::uint64_t txg = 0;
    std::uint64_t guidSum = 0;
    std::uint64_t timestamp = 0;
};

std::optional<Uberblock> decodeUberblock(std::string_view sector) {
    const Bytes bytes(sector);
    Uberblock ub;
    if (bytes.le64(0) == kMagic)
        ub.bigEndian = false;
    else if (bytes.be64(0) == kMagic)
        ub.bigEndian = true;
    else
        return std::nullopt;
    const auto u64 = [&](std::size_t at) { return ub.bigEndian ? bytes.be64(at) : bytes.le64(at); };
    ub.version = u64(8);
    ub.txg = u64(16);
    ub.guidSum = u64(24);
    ub.timestamp = u64(32);
    return ub;
}

// The label's top-level names with a number or a text for their value, from the XDR-encoded
// list: a 4-byte header, version and flags, then pairs, each with its encoded size first.
std::map<std::string, std::string> decodeList(std::string_view list) {
    std::map<std::string, std::string> values;
    const Bytes bytes(list);
    if (bytes.u8(0) != 1) return values; // XDR
    std::size_t at = 12;
    for (int pairs = 0; pairs < 64 && at + 8 <= list.size(); ++pairs) {
        const std::uint32_t size = bytes.be32(at);
        if (size == 0 || size > list.size() - at) break;
        const std::uint32_t nameLength = bytes.be32(at + 8);
        if (nameLength > size) break;
        const std::string name = bytes.text(at + 12, nameLength);
        const std::size_t typeAt = at + 12 + (nameLength + 3) / 4 * 4;
        const std::uint32_t type = bytes.be32(typeAt);
        if (type == 8) // uint64
            values[name] = number(bytes.be64(typeAt + 8));
        else if (type == 9) // string
            values[name] = bytes.text(typeAt + 12, bytes.be32(typeAt + 8));
        at += size;
    }
    return values;
}

// The uberblock that holds `sector`: they lie in the label's second half, 1 KiB apart or more,
// so the sector itself or, for an odd one, the one before it.
std::optional<std::uint64_t> uberblockStart(std::string_view sector, const SectorPlace& place,
                                            const SectorReader& read) {
    const std::uint64_t inLabel = place.sector % kLabelSectors;
    if (inLabel < kLabelSectors / 2) return std::nullopt;
    if (inLabel % 2 == 0) {
        if (decodeUberblock(sector)) return place.sector;
        return std::nullopt;
    }
    if (decodeUberblock(readOrEmpty(read, place.sector - 1, 1))) return place.sector - 1;
    return std::nullopt;
}

bool isUberblock(std::string_view sector, const SectorPlace& place, const SectorReader& read) {
    return uberblockStart(sector, place, read).has_value();
}

Description describeUberblock(std::string_view sector, const SectorPlace& place,
                              const SectorReader& read) {
    const std::uint64_t start = *uberblockStart(sector, place, read);
    if (start != place.sector) return partOf("ZFS-uberblok", "het uberblok", start);
    Builder out;
    out.description.known = true;
    out.description.title = "ZFS-uberblok";
    const Uberblock ub = *decodeUberblock(sector);
    out.line(field("Versie", number(ub.version)));
    out.line(field("Transactie", number(ub.txg)));
    out.line(field("GUID-som", number(ub.guidSum)));
    out.line(field("Tijd", number(ub.timestamp) + " s na 1970"));
    if (ub.bigEndian) out.line(field("Bytevolgorde", "big-endian"));
    const std::uint64_t label = place.sector - place.sector % kLabelSectors;
    out.jump(field("Label", "begint op sector " + number(label)), label);
    const std::uint64_t listAt = label + kListSector;
    const std::map<std::string, std::string> list =
        decodeList(readOrEmpty(read, listAt, kListSectors));
    const auto value = [&](const char* name) {
        const auto found = list.find(name);
        return found == list.end() ? std::string("?") : found->second;
    };
    out.jump(field("Pool", "\"" + value("name") + "\", lijst vanaf sector " + number(listAt)),
             listAt, list.empty());
    out.line(field("Pool-GUID", value("pool_guid")));
    out.line(field("Apparaat-GUID", value("guid")));
    out.line(field("Pool-versie", value("version")));
    return out.description;
}

} // namespace

const Presenter kZfsPresenter = {isUberblock, describeUberblock};

} // namespace structure
