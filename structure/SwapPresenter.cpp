/*
 * Recognises a sector that carries a swap signature and describes the area it belongs to. The
 * signature closes the area's first page, so pageSectors first settles how large that page is, and
 * the start follows by counting back from the sector on screen. describeSwap then reads the header
 * two sectors past that start and lists its fields, stopping early when no page fits, the
 * signature is the old one or the header can't be read.
 */
#include "structure/Presenter.h"

#include "structure/LinuxHeaders.h"

#include <optional>

namespace structure {

namespace {

// The page sizes Linux runs with; the signature ends the first page.
constexpr std::uint64_t kPageSectors[] = {8, 16, 32, 128};

// The size of the area's first page, in sectors, if the signature on screen ends one: the page
// whose 3rd sector says version 1 (in either byte order), else, on a partition's own device, the
// page that begins at its sector 0, else the common 4 KiB.
std::optional<std::uint64_t> pageSectors(const SwapHeader& signature, const SectorPlace& place,
                                         const SectorReader& read) {
    std::optional<std::uint64_t> fromStart;
    for (const std::uint64_t page : kPageSectors) {
        // Sizes rise, so once one would begin before sector 0 the larger ones would too, and the
        // subtraction below would wrap. On sector 7 only 8 fits.
        if (place.sector + 1 < page) break;
        const std::uint64_t start = place.sector + 1 - page;
        if (!place.wholeDrive && start == 0) fromStart = page;
        if (signature.signature != "SWAPSPACE2") continue;
        SwapHeader header;
        decodeSwapInfo(readOrEmpty(read, start + 2, 1), header);
        if (header.version == 1) return page;
    }
    if (fromStart) return fromStart;
    if (place.sector + 1 >= 8) return 8;
    return std::nullopt;
}

// The header comes by value because it arrives with the signature's part and is completed here
// from the info sector.
Description describeSwap(SwapHeader header, const SectorPlace& place, const SectorReader& read) {
    Builder out;
    out.description.known = true;
    out.description.title = "Linux swap";
    out.line(field("Handtekening", header.signature));
    const std::optional<std::uint64_t> page = pageSectors(header, place, read);
    if (!page) return out.description;
    // Can't wrap, since pageSectors returns no size above place.sector + 1. Sector 2055 with a
    // page of 8 gives 2048.
    const std::uint64_t start = place.sector + 1 - *page;
    if (header.signature == "SWAP-SPACE") {
        out.jump(field("Begin", "sector " + number(start)), start);
        out.line(field("Versie", "0, de pagina is een kaart van de goede"));
        return out.description;
    }
    const std::uint64_t info = start + 2;
    const std::string infoSector = readOrEmpty(read, info, 1);
    if (infoSector.size() < 512) {
        out.line(field("Kop", "sector " + number(info) + " NIET TE LEZEN"), true);
        return out.description;
    }
    decodeSwapInfo(infoSector, header);
    out.jump(field("Kop", "sector " + number(info)), info);
    out.jump(field("Begin", "sector " + number(start)), start);
    out.line(field("Versie", number(header.version)), header.version != 1);
    if (*page != 8) out.line(field("Paginagrootte", number(*page * 512) + " bytes"));
    if (header.bigEndian) out.line(field("Bytevolgorde", "big-endian"));
    // Pages times sectors per page, halved, is KiB: 1023 pages of 8 sectors make 4092 KiB, the
    // first page not counted.
    out.line(field("Grootte", number(header.lastPage) + " pagina's na de eerste (" +
                                  number(header.lastPage * *page / 2) + " KiB)"));
    out.line(field("Slechte pagina's", number(header.badPages)));
    out.line(field("UUID", header.uuid));
    out.line(field("Naam", "\"" + header.label + "\""));
    return out.description;
}

bool isSwap(std::string_view sector, const SectorPlace&, const SectorReader&) {
    return decodeSwapSignature(sector).has_value();
}

// Needs a sector that isSwap accepted, as the decoded signature is dereferenced unchecked.
Description describeSwapArea(std::string_view sector, const SectorPlace& place,
                             const SectorReader& read) {
    return describeSwap(*decodeSwapSignature(sector), place, read);
}

} // namespace

const Presenter kSwapPresenter = {isSwap, describeSwapArea};

} // namespace structure
