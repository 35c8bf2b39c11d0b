#include "structure/Describe.h"

#include "structure/Bytes.h"
#include "structure/Presenter.h"

#include <algorithm>
#include <map>
#include <memory>
#include <utility>

namespace structure {

namespace {

// In the order they are tried: a signature at a fixed place before the partition table's 55 AA,
// which a boot sector has too, BitLocker's boot sector before FAT's, whose fields it keeps, and
// what is found only through another sector last.
const Presenter* const kPresenters[] = {
    &kGptHeaderPresenter,
    &kLuksPresenter,
    &kBitLockerPresenter,
    &kBootSectorPresenter,
    &kExtPresenter,
    &kSwapPresenter,
    &kXfsPresenter,
    &kBtrfsPresenter,
    &kIsoPresenter,
    &kSquashfsPresenter,
    &kF2fsPresenter,
    &kHfsPlusPresenter,
    &kApfsPresenter,
    &kMdRaidPresenter,
    &kLvmPresenter,
    &kZfsPresenter,
    &kPartitionTablePresenter,
    &kGptEntriesPresenter,
};

// Each range of sectors read once for all presenters, however many look at it.
SectorReader remembered(const SectorReader& read) {
    if (!read) return read;
    auto seen = std::make_shared<std::map<std::pair<std::uint64_t, std::uint64_t>, SectorsRead>>();
    return [read, seen](std::uint64_t first, std::uint64_t count) {
        const auto key = std::make_pair(first, count);
        const auto found = seen->find(key);
        if (found != seen->end()) return found->second;
        return seen->emplace(key, read(first, count)).first->second;
    };
}

Description describeUnknown(std::string_view sector) {
    Builder out;
    const Bytes bytes(sector);
    const bool signature = bytes.u8(510) == 0x55 && bytes.u8(511) == 0xAA;
    // One line says all there is: the popup's title, with nothing under it.
    out.description.title = std::string("Geen bekende structuur gevonden; handtekening 55 AA ") +
                            (signature ? "aanwezig" : "afwezig");
    return out.description;
}

} // namespace

void locatePartition(SectorPlace& place, std::string_view driveSector0, int number) {
    // Cleared first, so that each early return below leaves the place without a start instead of
    // with that of an earlier call.
    place.startOnDrive.reset();
    place.extendedPartition = false;
    // The drive's first sector lists four partitions at most. Logical partitions, numbered from 5,
    // are not in it and get no start here.
    if (number < 1 || number > 4 || !looksLikePartitionTable(driveSector0)) return;
    const PartitionTable table = decodePartitionTable(driveSector0, 0, 0, {}, 0);
    const PartitionEntry& entry = table.entries[static_cast<std::size_t>(number - 1)];
    // Behind a GPT's guard the partitions are the GPT's, which this entry does not place.
    if (table.protective || !entry.used()) return;
    place.startOnDrive = entry.firstSector;
    place.extendedPartition = isExtendedType(entry.type);
}

bool Description::damaged() const {
    // A description without lines counts as undamaged.
    return std::any_of(lines.begin(), lines.end(), [](const Line& line) { return line.damaged; });
}

Description describeSector(std::string_view sector, const SectorPlace& place,
                           const SectorReader& read) {
    const SectorReader once = remembered(read);
    for (const Presenter* presenter : kPresenters)
        if (presenter->detect(sector, place, once)) return presenter->describe(sector, place, once);
    return describeUnknown(sector);
}

} // namespace structure
