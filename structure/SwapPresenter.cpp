#include "structure/Presenter.h"

#include "structure/LinuxHeaders.h"

namespace structure {

namespace {

Description describeSwap(SwapHeader header, const SectorPlace& place, const SectorReader& read) {
    Builder out;
    out.description.known = true;
    out.description.title = "Linux swap";
    out.line(field("Handtekening", header.signature));
    if (place.sector < 7) return out.description;
    const std::uint64_t info = place.sector - 5;
    const std::string infoSector = readOrEmpty(read, info, 1);
    if (infoSector.size() < 512) {
        out.line(field("Kop", "sector " + number(info) + " NIET TE LEZEN"), true);
        return out.description;
    }
    decodeSwapInfo(infoSector, header);
    out.jump(field("Kop", "sector " + number(info)), info);
    out.jump(field("Begin", "sector " + number(place.sector - 7)), place.sector - 7);
    out.line(field("Versie", number(header.version)), header.version != 1);
    out.line(field("Grootte", number(header.lastPage) + " pagina's na de eerste (" +
                                  number(header.lastPage * 4ull) + " KiB)"));
    out.line(field("Slechte pagina's", number(header.badPages)));
    out.line(field("UUID", header.uuid));
    out.line(field("Naam", "\"" + header.label + "\""));
    return out.description;
}

bool isSwap(std::string_view sector, const SectorPlace&, const SectorReader&) {
    return decodeSwapSignature(sector).has_value();
}

Description describeSwapArea(std::string_view sector, const SectorPlace& place,
                             const SectorReader& read) {
    return describeSwap(*decodeSwapSignature(sector), place, read);
}

} // namespace

const Presenter kSwapPresenter = {isSwap, describeSwapArea};

} // namespace structure
