// HFS+ and HFSX: the volume header 1024 bytes into the volume, its copy 1024 bytes before the
// volume's end.

#include "structure/Presenter.h"

#include "structure/Bytes.h"

namespace structure {

namespace {

struct HfsPlusHeader {
    std::string signature; // "H+" or "HX"
    std::uint16_t version = 0;
    std::uint32_t attributes = 0;
    std::uint32_t files = 0;
    std::uint32_t folders = 0;
    std::uint32_t blockSize = 0;
    std::uint32_t blocks = 0;
    std::uint32_t freeBlocks = 0;
    std::uint64_t volumeId = 0;

    // Widened before multiplying, as the bytes soon pass 32 bits: 2,000,000 blocks of 4096 bytes
    // are 8,192,000,000 bytes, or 16,000,000 sectors.
    std::uint64_t volumeSectors() const { return std::uint64_t{blocks} * blockSize / 512; }
};

std::optional<HfsPlusHeader> decodeHfsPlus(std::string_view sector) {
    const Bytes bytes(sector);
    HfsPlusHeader header;
    header.signature = bytes.text(0, 2);
    header.version = bytes.be16(2);
    const bool plus = header.signature == "H+" && header.version == 4;
    const bool x = header.signature == "HX" && header.version == 5;
    header.blockSize = bytes.be32(40);
    // Two letters alone would match much other data, so the version must fit them and the block
    // size must be a power of two. 4096 & 4095 is 0 and passes; 5000 & 4999 is not and fails.
    if ((!plus && !x) || header.blockSize < 512 || (header.blockSize & (header.blockSize - 1)))
        return std::nullopt;
    header.attributes = bytes.be32(4);
    header.files = bytes.be32(32);
    header.folders = bytes.be32(36);
    header.blocks = bytes.be32(44);
    header.freeBlocks = bytes.be32(48);
    // The identifier is the last 8 bytes of the 32-byte Finder information, which starts at byte
    // 80.
    header.volumeId = bytes.be64(80 + 24);
    return header;
}

bool isHfsPlus(std::string_view sector, const SectorPlace&, const SectorReader&) {
    return decodeHfsPlus(sector).has_value();
}

Description describeHfsPlus(std::string_view sector, const SectorPlace& place,
                            const SectorReader& read) {
    Builder out;
    out.description.known = true;
    const HfsPlusHeader header = *decodeHfsPlus(sector);
    const std::uint64_t size = header.volumeSectors();
    // The copy is the one the volume's size, counted back from it, puts the primary 2 sectors
    // after the volume's start; anything else is the primary, 2 sectors in.
    bool backup = false;
    // Ruling out smaller numbers keeps the subtraction from wrapping. For a volume of 5000 sectors
    // that starts at 1000, the copy at 5998 gives start 1000 and finds the primary at 1002.
    if (size >= 4 && place.sector + 2 >= size) {
        const std::uint64_t start = place.sector + 2 - size;
        // With a size of 4 the computed primary is this very sector, which must not confirm itself
        // as a copy.
        backup = start + 2 != place.sector && decodeHfsPlus(readOrEmpty(read, start + 2, 1));
    }
    // Below sector 2 there is no room for a volume start in front, so 0 is taken.
    const std::uint64_t start =
        backup ? place.sector + 2 - size : (place.sector >= 2 ? place.sector - 2 : 0);
    out.description.title = std::string(header.signature == "HX" ? "HFSX" : "HFS+") + "-volumekop" +
                            (backup ? " (reservekopie)" : "");
    out.line(field("Versie", number(header.version)));
    out.line(field("Blokgrootte", number(header.blockSize) + " bytes"));
    out.line(field("Blokken", number(header.blocks) + ", vrij " + number(header.freeBlocks)),
             header.freeBlocks > header.blocks);
    out.line(field("Bestanden", number(header.files) + ", mappen " + number(header.folders)));
    std::string state = (header.attributes & 0x100) ? "netjes afgekoppeld" : "niet afgekoppeld";
    if (header.attributes & 0x2000) state += ", met journaal";
    out.line(field("Toestand", state));
    out.line(field("Volume-id", hexNumber(header.volumeId, 16)));
    out.line(field("Volumenaam", "staat in de catalogus"));
    // A copy was recognised by decoding its primary, so that jump needs no check. A primary has
    // yet to look for its copy.
    if (backup) {
        out.jump(field("Primair", "sector " + number(start + 2)), start + 2);
    } else if (size >= 4) {
        const std::uint64_t copy = start + size - 2;
        const auto other = decodeHfsPlus(readOrEmpty(read, copy, 1));
        // A header with another block count may be left from an earlier volume, so it doesn't
        // count as this one's copy.
        const bool same = other && other->blocks == header.blocks;
        out.jump(field("Reservekopie", "sector " + number(copy) + (same ? "" : " ONTBREEKT")), copy,
                 !same);
    }
    return out.description;
}

} // namespace

const Presenter kHfsPlusPresenter = {isHfsPlus, describeHfsPlus};

} // namespace structure
