/*
 * Describes a LUKS header and links it to the encrypted data or to its other copy. One decoder
 * serves both recognition and description, and a LUKS2 second copy also reads the sector where its
 * primary should be, to tell whether that still exists.
 */
#include "structure/Presenter.h"

#include "structure/LinuxHeaders.h"

namespace structure {

namespace {

// Where a LUKS2 header's second copy may lie: right after the first, whose size is one of these.
bool secondaryOffsetSound(std::uint64_t offset) {
    // Tries the doublings from 16384 to 4194304 bytes; an offset of 0 fails too.
    for (std::uint64_t sound = 16384; sound <= 4u << 20; sound *= 2)
        if (offset == sound) return true;
    return false;
}

Description describeLuks(const LuksHeader& header, const SectorPlace& place,
                         const SectorReader& read) {
    Builder out;
    out.description.known = true;
    const bool secondary = header.secondary;
    out.description.title =
        "LUKS" + number(header.version) + "-kop" + (secondary ? " (reservekopie)" : "");
    out.line(field("Versie", number(header.version)), header.version != 1 && header.version != 2);
    out.line(field("UUID", header.uuid));
    if (header.version == 1) {
        out.line(field("Versleuteling", header.cipher));
        out.line(field("Hash", header.hash));
        // The payload's position counts from the header, not from the device: a header at 2048
        // with payload sector 4096 has its data at 6144.
        out.jump(field("Gegevens", "vanaf sector " + number(place.sector + header.payloadSector)),
                 place.sector + header.payloadSector);
        return out.description;
    }
    out.line(field("Naam", "\"" + header.label + "\""));
    out.line(field("Controlesom", header.hash));
    out.line(field("Volgnummer", number(header.sequence)));
    out.line(field("Kopgrootte", number(header.headerBytes) + " bytes"));
    if (secondary) {
        const bool sound = secondaryOffsetSound(header.offsetBytes);
        if (!sound) {
            out.line(field("Primaire kop", number(header.offsetBytes) + " bytes ervoor (kan niet)"),
                     true);
        } else if (header.offsetBytes / 512 <= place.sector) {
            // A swap or file system made over the device overwrites the first copy; the second,
            // further on, is then all that is left.
            const std::uint64_t primary = place.sector - header.offsetBytes / 512;
            const auto first = decodeLuksHeader(readOrEmpty(read, primary, 1));
            // The UUID must match as well, so that a header left by another LUKS volume isn't
            // taken for this one's primary.
            const bool there = first && !first->secondary && first->uuid == header.uuid;
            out.jump(
                field("Primaire kop", "sector " + number(primary) + (there ? "" : " ONTBREEKT")),
                primary, !there);
        } else {
            out.line(field("Primaire kop", "ligt voor het begin van het apparaat"), true);
        }
    } else {
        // The copy directly follows the first header area. It is not read here, so the jump makes
        // no claim that it is there.
        const std::uint64_t copy = place.sector + header.headerBytes / 512;
        out.jump(field("Reservekop", "sector " + number(copy)), copy);
    }
    return out.description;
}

bool isLuks(std::string_view sector, const SectorPlace&, const SectorReader&) {
    return decodeLuksHeader(sector).has_value();
}

Description describeLuksHeader(std::string_view sector, const SectorPlace& place,
                               const SectorReader& read) {
    // Relies on isLuks having accepted this sector, as the decoded header is used without a test.
    return describeLuks(*decodeLuksHeader(sector), place, read);
}

} // namespace

const Presenter kLuksPresenter = {isLuks, describeLuksHeader};

} // namespace structure
