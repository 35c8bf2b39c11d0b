#include "structure/Presenter.h"

#include "structure/Bytes.h"
#include "structure/Gpt.h"
#include "structure/PartitionTable.h"

#include <algorithm>
#include <array>
#include <vector>

namespace structure {

namespace {

std::string chsText(const PartitionEntry& entry) {
    if (!entry.chsChecked) return "CHS niet te controleren";
    return entry.chsAgrees ? "CHS klopt" : "CHS klopt niet";
}

// `onDrive`: the entry's sectors are its drive's, not those of the device the table lies on.
void describeEntry(Builder& out, const PartitionEntry& entry, const std::string& name,
                   const SectorPlace& place, bool onDrive) {
    if (!entry.used()) {
        out.line(name + ": leeg");
        return;
    }
    std::string type = "type " + hexNumber(entry.type, 2) + "h";
    const std::string typeName = partitionTypeName(entry.type);
    if (!typeName.empty()) type += " " + typeName;
    if (entry.bootFlag == 0x80) type += ", actief";
    const std::string heading = name + ": " + type;
    const bool pastEnd =
        !onDrive && place.deviceSectors && entry.lastSector() >= *place.deviceSectors;
    // Past a partition's own end lies what an extended partition's records name, as the
    // kernel's device of it holds only its first sectors: no fault, and nowhere to go there.
    const bool outside = pastEnd && !place.wholeDrive;
    if (onDrive)
        out.jumpOnDrive(heading, entry.firstSector);
    else if (outside && entry.firstSector >= *place.deviceSectors)
        out.line(heading);
    else
        out.jump(heading, entry.firstSector);
    out.line("    sector " + number(entry.firstSector) + " tm " + number(entry.lastSector()) +
                 ", " + number(entry.sectors) + " sectoren",
             (pastEnd && !outside) || entry.sectors == 0);
    if (outside)
        out.line("    ligt buiten dit apparaat");
    else if (pastEnd)
        out.line("    ligt voorbij het einde van de drive", true);
    out.line("    " + chsText(entry) + " (" + number(entry.firstChs.cylinder) + "/" +
                 number(entry.firstChs.head) + "/" + number(entry.firstChs.sector) + " tm " +
                 number(entry.lastChs.cylinder) + "/" + number(entry.lastChs.head) + "/" +
                 number(entry.lastChs.sector) + ")",
             entry.chsChecked && !entry.chsAgrees);
}

// Entries that share sectors, or take the table's own.
void describeTableFaults(Builder& out, const PartitionTable& table,
                         const std::array<std::string, 4>& names, std::uint64_t tableSector) {
    std::vector<SectorRange> ranges;
    std::vector<std::size_t> which;
    for (std::size_t i = 0; i < 4; ++i) {
        const PartitionEntry& entry = table.entries[i];
        if (!entry.used() || entry.sectors == 0 || table.protective) continue;
        ranges.push_back({entry.firstSector, entry.lastSector()});
        which.push_back(i);
        if (entry.firstSector <= tableSector && tableSector <= entry.lastSector())
            out.line(names[i] + " overlapt deze tabel zelf (sector " + number(tableSector) + ")",
                     true);
    }
    for (const auto& [a, b] : overlappingRanges(ranges))
        out.line(names[which[a]] + " en " + names[which[b]] + " overlappen elkaar", true);
}

// The drive's chain of extended boot records, from its MBR: where it ends, and whether it ends
// as it should.
void describeEbrChain(Builder& out, const std::string& mbr, const SectorReader& read) {
    if (!read || !looksLikePartitionTable(mbr)) return;
    const PartitionTable table = decodePartitionTable(mbr, 0, 0, {}, 0);
    const auto extended =
        std::find_if(table.entries.begin(), table.entries.end(),
                     [](const PartitionEntry& e) { return isExtendedType(e.type); });
    if (table.protective || extended == table.entries.end() || extended->sectors == 0) return;
    const EbrChain chain =
        followEbrChain(extended->firstSector, extended->sectors,
                       [&](std::uint64_t at) { return readOrEmpty(read, at, 1); });
    const std::uint64_t last = chain.records.back();
    switch (chain.end) {
    case EbrChain::End::Last:
        out.line(field("EBR-keten", number(chain.records.size()) + " records, laatste op sector " +
                                        number(last)));
        break;
    case EbrChain::End::Loops:
        out.line(field("EBR-keten",
                       "LOOPT ROND: " + number(last) + " wijst terug naar " + number(chain.named)),
                 true);
        break;
    case EbrChain::End::TooLong:
        out.line(field("EBR-keten", "TE LANG: meer dan " + number(kLongestEbrChain) + " records"),
                 true);
        break;
    case EbrChain::End::Outside:
        out.line(field("EBR-keten", "VERLAAT DE PARTITIE: " + number(last) + " wijst naar " +
                                        number(chain.named)),
                 true);
        break;
    case EbrChain::End::Unreadable:
        out.line(field("EBR-keten", "sector " + number(last) + " is geen bootrecord"), true);
        break;
    }
}

// The start of the extended partition that holds the record at `sector`, from the MBR.
std::uint64_t extendedStart(const SectorPlace& place, const SectorReader& read) {
    const std::string mbr = readOrEmpty(read, 0, 1);
    if (!looksLikePartitionTable(mbr)) return place.sector;
    const PartitionTable table = decodePartitionTable(mbr, 0, 0, place.geometry, 0);
    for (const PartitionEntry& entry : table.entries)
        if (isExtendedType(entry.type) && entry.firstSector <= place.sector &&
            place.sector <= entry.lastSector())
            return entry.firstSector;
    return place.sector;
}

Description describePartitionTable(std::string_view sector, const SectorPlace& place,
                                   const SectorReader& read) {
    Builder out;
    // A record's links count from the extended partition's start: the MBR's entry on the
    // drive, the device's own start on an extended partition's device. There the numbers are
    // the drive's wherever the drive's table says where the device lies, and the jumps go to
    // the drive: the kernel's device of an extended partition holds only its first two
    // sectors, and what its records name lies beyond them.
    const bool mbr = place.sector == 0 && place.wholeDrive;
    const bool onDrive = !place.wholeDrive && place.startOnDrive.has_value();
    const std::uint64_t offset = onDrive ? *place.startOnDrive : 0;
    const std::uint64_t linkBase = place.wholeDrive && !mbr ? extendedStart(place, read) : offset;
    const PartitionTable table =
        decodePartitionTable(sector, offset + place.sector, linkBase, place.geometry,
                             onDrive ? std::optional<std::uint64_t>(0) : place.startOnDrive);
    out.description.known = true;
    if (table.protective) {
        out.description.title = "Beschermende MBR: de drive heeft een GPT";
        const bool header = decodeGptHeader(readOrEmpty(read, 1, 1)).signature;
        if (!header && decodeGptHeader(readOrEmpty(read, 8, 1)).signature &&
            decodeGptHeader(readOrEmpty(read, 8, 1)).ownSector == 1)
            out.jump(field("GPT-kop", "sector 8, voor sectoren van 4096 bytes"), 8);
        else
            out.jump(
                field("GPT-kop", header ? "sector 1" : "sector 1 ONTBREEKT (geen \"EFI PART\")"), 1,
                !header);
    } else if (mbr) {
        out.description.title = "Partitietabel (MBR)";
    } else {
        out.description.title = "Uitgebreide partitietabel (EBR), eerste sector " +
                                number(table.entries[0].firstSector);
    }
    if (onDrive) out.line("Sectoren van de drive; dit apparaat begint op sector " + number(offset));
    const Bytes bytes(sector);
    out.line(field("Schijf-id", hexNumber(bytes.le32(440), 8)));
    if (table.geometryFromTable)
        out.line(field("CHS-geometrie", number(table.geometry.heads) + " koppen x " +
                                            number(table.geometry.sectorsPerTrack) +
                                            " sectoren (uit de tabel)"));
    std::array<std::string, 4> names;
    for (std::size_t i = 0; i < 4; ++i) {
        names[i] = "Partitie " + number(i + 1);
        if (!mbr)
            names[i] = i == 0   ? "Logische partitie"
                       : i == 1 ? "Volgende EBR"
                                : "Ingang " + number(i + 1);
        describeEntry(out, table.entries[i], names[i], place, onDrive);
    }
    describeTableFaults(out, table, names, offset + place.sector);
    if (place.wholeDrive)
        describeEbrChain(out, mbr ? std::string(sector) : readOrEmpty(read, 0, 1), read);
    return out.description;
}

bool isPartitionTable(std::string_view sector, const SectorPlace& place, const SectorReader&) {
    return looksLikePartitionTable(sector) &&
           (place.wholeDrive || place.sector == 0 || place.extendedPartition);
}

} // namespace

const Presenter kPartitionTablePresenter = {isPartitionTable, describePartitionTable};

} // namespace structure
