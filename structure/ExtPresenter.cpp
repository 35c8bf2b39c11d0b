/*
 * Recognises an ext superblock from its one sector and lists its contents in Dutch, marking values
 * that contradict each other. Detection and description each decode the sector anew and share no
 * state, and neither reads further sectors.
 */
#include "structure/Presenter.h"

#include "structure/ExtSuperblock.h"

namespace structure {

namespace {

Description describeExt(const ExtSuperblock& block, const SectorPlace& place) {
    Builder out;
    out.description.known = true;
    out.description.title =
        block.name() + "-superblok" + (block.name() == "jbd" ? " (extern journaal)" : "") +
        (block.blockGroup != 0 ? " (reservekopie in groep " + number(block.blockGroup) + ")" : "");
    // The primary lies 1024 bytes, two sectors, into its partition, so sector 2050 gives 2048. A
    // copy in a later group does not reveal the start this way, and below sector 2 the subtraction
    // would wrap.
    if (block.blockGroup == 0 && place.sector >= 2)
        out.jump(field("Partitie begint", "sector " + number(place.sector - 2)), place.sector - 2);
    out.line(field("Blokgrootte", number(block.blockSize) + " bytes"));
    out.line(field("Blokken", number(block.blocks) + ", vrij " + number(block.freeBlocks)),
             block.freeBlocks > block.blocks);
    out.line(field("Inodes", number(block.inodes) + ", vrij " + number(block.freeInodes)),
             block.freeInodes > block.inodes);
    out.line(field("Volumenaam", "\"" + block.volumeName + "\""));
    out.line(field("UUID", block.uuid));
    // Only the clean bit without the error bit passes: state 1 is fine, while 0 and 3 are marked.
    out.line(field("Toestand", block.stateText()), (block.state & 1) == 0 || (block.state & 2));
    out.line(field("Laatst gekoppeld",
                   block.lastMounted.empty() ? "nooit of onbekend" : block.lastMounted));
    out.words("Kenmerken", block.featureNames());
    return out.description;
}

bool isExt(std::string_view sector, const SectorPlace&, const SectorReader&) {
    return decodeExtSuperblock(sector).has_value();
}

Description describeExtSuperblock(std::string_view sector, const SectorPlace& place,
                                  const SectorReader&) {
    // The dereference relies on isExt having accepted this sector.
    return describeExt(*decodeExtSuperblock(sector), place);
}

} // namespace

const Presenter kExtPresenter = {isExt, describeExtSuperblock};

} // namespace structure
