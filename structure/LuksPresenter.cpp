#include "structure/Presenter.h"

#include "structure/LinuxHeaders.h"

namespace structure {

namespace {

Description describeLuks(const LuksHeader& header, const SectorPlace& place) {
    Builder out;
    out.description.known = true;
    const bool secondary = header.version == 2 && header.offsetBytes != 0;
    out.description.title =
        "LUKS" + number(header.version) + "-kop" + (secondary ? " (reservekopie)" : "");
    out.line(field("Versie", number(header.version)), header.version != 1 && header.version != 2);
    out.line(field("UUID", header.uuid));
    if (header.version == 1) {
        out.line(field("Versleuteling", header.cipher));
        out.line(field("Hash", header.hash));
        out.jump(field("Gegevens", "vanaf sector " + number(place.sector + header.payloadSector)),
                 place.sector + header.payloadSector);
        return out.description;
    }
    out.line(field("Naam", "\"" + header.label + "\""));
    out.line(field("Controlesom", header.hash));
    out.line(field("Volgnummer", number(header.sequence)));
    out.line(field("Kopgrootte", number(header.headerBytes) + " bytes"));
    if (secondary) {
        if (header.offsetBytes / 512 <= place.sector) {
            const std::uint64_t primary = place.sector - header.offsetBytes / 512;
            out.jump(field("Primaire kop", "sector " + number(primary)), primary);
        } else {
            out.line(field("Primaire kop", "ligt voor het begin van het apparaat"), true);
        }
    } else {
        const std::uint64_t copy = place.sector + header.headerBytes / 512;
        out.jump(field("Reservekop", "sector " + number(copy)), copy);
    }
    return out.description;
}

bool isLuks(std::string_view sector, const SectorPlace&, const SectorReader&) {
    return decodeLuksHeader(sector).has_value();
}

Description describeLuksHeader(std::string_view sector, const SectorPlace& place,
                               const SectorReader&) {
    return describeLuks(*decodeLuksHeader(sector), place);
}

} // namespace

const Presenter kLuksPresenter = {isLuks, describeLuksHeader};

} // namespace structure
