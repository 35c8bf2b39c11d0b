// LVM2: the physical volume's label in one of its first four sectors, and the metadata area's
// header it names, each with LVM's CRC.

#include "structure/Presenter.h"

#include "structure/Bytes.h"

#include <zlib.h>

namespace structure {

namespace {

constexpr std::uint32_t kCrcStart = 0xF597A6CF;
constexpr std::string_view kAreaMagic = " LVM2 x[5A%r0N*>";

// LVM's CRC: the CRC32 table walk from its own start value, without zlib's inversions.
std::uint32_t lvmCrc(std::string_view bytes) {
    return ~static_cast<std::uint32_t>(crc32(
        ~kCrcStart, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())));
}

bool isLabel(std::string_view sector) {
    const Bytes bytes(sector);
    return bytes.holds(0, "LABELONE") && bytes.holds(24, "LVM2 001");
}

bool isAreaHeader(std::string_view sector) {
    return Bytes(sector).holds(4, kAreaMagic);
}

// The PV's UUID as the tools write it: its 32 characters in groups of 6-4-4-4-4-4-6.
std::string pvUuid(const Bytes& bytes, std::size_t at) {
    const std::string raw = bytes.text(at, 32);
    std::string out;
    std::size_t from = 0;
    for (const std::size_t length : {6, 4, 4, 4, 4, 4, 6}) {
        if (from >= raw.size()) break;
        if (!out.empty()) out += '-';
        out += raw.substr(from, length);
        from += length;
    }
    return out;
}

Description describeLabel(std::string_view sector, const SectorPlace& place,
                          const SectorReader& read) {
    Builder out;
    out.description.known = true;
    out.description.title = "LVM2-label (fysiek volume)";
    const Bytes bytes(sector);
    out.checksum("CRC", crcText(bytes.le32(16)), crcText(lvmCrc(sector.substr(20, 512 - 20))));
    const std::uint64_t own = bytes.le64(8);
    const bool placed = own <= place.sector && own < 4;
    out.line(field("Eigen sector", number(own)), !placed);
    const std::uint64_t start = placed ? place.sector - own : place.sector;
    const std::size_t header = bytes.le32(20);
    out.line(field("PV-UUID", pvUuid(bytes, header)));
    out.line(field("Grootte", number(bytes.le64(header + 32)) + " bytes"));
    // Two lists of (offset, size) in bytes from the PV's start, each ended by zeros: the data
    // areas, then the metadata areas.
    std::size_t at = header + 40;
    for (const char* name : {"Gegevens", "Metadata"}) {
        for (int i = 0; i < 8 && at + 16 <= 512; ++i, at += 16) {
            const std::uint64_t offset = bytes.le64(at);
            const std::uint64_t size = bytes.le64(at + 8);
            if (offset == 0 && size == 0) break;
            const std::uint64_t first = start + offset / 512;
            out.jump(field(name, "vanaf sector " + number(first) +
                                     (size != 0 ? ", " + number(size) + " bytes" : "")),
                     first);
            // Each area's header is read: a PV keeps at most two.
            if (std::string_view(name) == "Metadata" && i < 2 &&
                !isAreaHeader(readOrEmpty(read, first, 1)))
                out.line(field("", "kop van het metadatagebied ONTBREEKT"), true);
        }
        at += 16;
    }
    return out.description;
}

Description describeArea(std::string_view sector, const SectorPlace& place, const SectorReader&) {
    Builder out;
    out.description.known = true;
    out.description.title = "LVM2-metadatagebied";
    const Bytes bytes(sector);
    out.checksum("CRC", crcText(bytes.le32(0)), crcText(lvmCrc(sector.substr(4, 512 - 4))));
    out.line(field("Versie", number(bytes.le32(20))), bytes.le32(20) != 1);
    const std::uint64_t start = bytes.le64(24);
    out.line(field("Grootte", number(bytes.le64(32)) + " bytes"));
    // The header says where it lies on its PV, whose label is in one of the sectors before.
    if (start % 512 == 0 && start / 512 <= place.sector) {
        const std::uint64_t pv = place.sector - start / 512;
        out.jump(field("Fysiek volume", "begint op sector " + number(pv)), pv);
        const std::uint64_t text = bytes.le64(40);
        if (text != 0 || bytes.le64(48) != 0)
            out.jump(field("Metadata", "tekst vanaf sector " + number(place.sector + text / 512) +
                                           ", " + number(bytes.le64(48)) + " bytes"),
                     place.sector + text / 512);
    }
    return out.description;
}

bool isLvm(std::string_view sector, const SectorPlace&, const SectorReader&) {
    return isLabel(sector) || isAreaHeader(sector);
}

Description describeLvm(std::string_view sector, const SectorPlace& place,
                        const SectorReader& read) {
    if (isLabel(sector)) return describeLabel(sector, place, read);
    return describeArea(sector, place, read);
}

} // namespace

const Presenter kLvmPresenter = {isLvm, describeLvm};

} // namespace structure
