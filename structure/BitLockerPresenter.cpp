// BitLocker (Windows 7 on): the volume's boot sector with "-FVE-FS-" for its OEM name, which
// names the three copies of the volume's metadata.

#include "structure/Presenter.h"

#include "structure/Bytes.h"

namespace structure {

namespace {

bool isBitLocker(std::string_view sector, const SectorPlace&, const SectorReader&) {
    return Bytes(sector).holds(3, "-FVE-FS-");
}

// A UTF-16 name as stored, in UTF-8 where it is ASCII, "?" for the rest.
std::string asciiName(const Bytes& bytes, std::size_t at, std::size_t characters) {
    std::string out;
    for (std::size_t i = 0; i < characters; ++i) {
        const std::uint16_t c = bytes.le16(at + 2 * i);
        if (c == 0) break;
        out += c >= 0x20 && c < 0x7F ? static_cast<char>(c) : '?';
    }
    return out;
}

Description describeBitLocker(std::string_view sector, const SectorPlace& place,
                              const SectorReader& read) {
    Builder out;
    out.description.known = true;
    out.description.title = "BitLocker-opstartsector";
    const Bytes bytes(sector);
    out.line(field("Handtekening", bytes.u8(510) == 0x55 && bytes.u8(511) == 0xAA
                                       ? "55 AA aanwezig"
                                       : "55 AA ONTBREEKT"),
             bytes.u8(510) != 0x55 || bytes.u8(511) != 0xAA);
    // The metadata's byte offsets, from the volume's start, at 176, 184 and 192.
    bool described = false;
    for (int copy = 0; copy < 3; ++copy) {
        const std::uint64_t offset = bytes.le64(176 + 8 * copy);
        const std::uint64_t at = place.sector + offset / 512;
        const std::string name = "Metadata " + number(copy + 1);
        if (place.deviceSectors && at >= *place.deviceSectors) {
            out.line(field(name, "sector " + number(at) + ", buiten dit apparaat"));
            continue;
        }
        const std::string block = readOrEmpty(read, at, 1);
        const Bytes metadata(block);
        const bool there = metadata.holds(0, "-FVE-FS-");
        out.jump(field(name, "sector " + number(at) + (there ? "" : " ONTBREEKT")), at, !there);
        if (!there || described) continue;
        described = true;
        out.line(field("Versie", number(metadata.le16(10))));
        out.line(field("Volume-GUID", metadata.guid(64 + 16)));
        out.line(field("Versleuteling", hexNumber(metadata.le16(64 + 36), 4) + "h"));
        // The first entry, the description Windows gives the volume, follows the 112 bytes of
        // the headers: its size, type and value type, then the name.
        const std::uint16_t entrySize = metadata.le16(112);
        if (metadata.le16(112 + 4) == 2 && entrySize > 8)
            out.line(field("Omschrijving",
                           "\"" + asciiName(metadata, 112 + 8, (entrySize - 8u) / 2) + "\""));
    }
    return out.description;
}

} // namespace

const Presenter kBitLockerPresenter = {isBitLocker, describeBitLocker};

} // namespace structure
