/*
 * Decodes the four 16-byte entries at byte 446 of a boot sector, checks their CHS fields against a
 * geometry, and follows linked extended boot records. decodePartitionTable fills all entries first
 * and searches for another geometry only when a used entry's CHS disagrees with the one given.
 * followEbrChain decodes each record through that same function, but without a drive start, so CHS
 * plays no part in the chain. No state is kept between calls: sectors arrive as bytes or through
 * the caller's reader.
 */
#include "structure/PartitionTable.h"

#include "structure/Bytes.h"

#include <algorithm>

namespace structure {

namespace {

// The second byte is shared: its low six bits are the sector, its top two are bits 8 and 9 of the
// cylinder. Bytes FE FF FF thus give head 254, sector 63 and cylinder 0x300 | 0xFF = 1023.
Chs chsAt(const Bytes& bytes, std::size_t at) {
    const int head = bytes.u8(at);
    const int sector = bytes.u8(at + 1) & 63;
    const int cylinder = (bytes.u8(at + 1) & 0xC0) << 2 | bytes.u8(at + 2);
    return {cylinder, head, sector};
}

// What a tool writes for `sector`: beyond cylinder 1023 the largest triple the fields hold.
Chs chsOf(std::uint64_t sector, ChsGeometry geometry) {
    // Both fields of the geometry must be at least 1, or the divisions here fail;
    // decodePartitionTable sees to that before it calls down. With 255 heads of 63 sectors a
    // cylinder takes 16065, so sector 2048 lies in cylinder 0, head 2048 / 63 = 32, sector 2048 %
    // 63 + 1 = 33: CHS sectors count from 1.
    const auto perCylinder = static_cast<std::uint64_t>(geometry.heads * geometry.sectorsPerTrack);
    const std::uint64_t cylinder = sector / perCylinder;
    if (cylinder > 1023) return {1023, geometry.heads - 1, geometry.sectorsPerTrack};
    const auto track = static_cast<int>(sector % perCylinder);
    return {static_cast<int>(cylinder), track / geometry.sectorsPerTrack,
            track % geometry.sectorsPerTrack + 1};
}

bool chsMatches(const Chs& stored, std::uint64_t sector, ChsGeometry geometry) {
    const Chs expected = chsOf(sector, geometry);
    // Past cylinder 1023 the tools differ in the head they write (254 or 255).
    if (expected.cylinder == 1023 && stored.cylinder == 1023) return true;
    // A sector that truly lies in cylinder 1023 does not get here either when the stored cylinder
    // is 1023, as chsOf gives that cylinder for it too.
    return stored == expected;
}

// An entry of zero sectors has its last sector equal to its first, so both triples are then held
// against the same sector.
bool entryMatches(const PartitionEntry& entry, std::uint64_t startOnDrive, ChsGeometry geometry) {
    return chsMatches(entry.firstChs, startOnDrive + entry.firstSector, geometry) &&
           chsMatches(entry.lastChs, startOnDrive + entry.lastSector(), geometry);
}

// The geometry that every used entry's CHS fields agree with, if there is one: tools that write
// CHS for a disk of their own making (isohybrid's 64 heads of 32 sectors, a tool's tiny test
// disk) use a geometry of their own rather than the one the drive reports, as fdisk also finds.
// Fields past cylinder 1023 say nothing of the geometry and are left out.
std::optional<ChsGeometry> impliedGeometry(const PartitionTable& table,
                                           std::uint64_t startOnDrive) {
    bool any = false;
    for (const PartitionEntry& entry : table.entries)
        any = any || (entry.used() && entry.type != 0xEE && entry.lastChs.cylinder < 1023);
    if (!any) return std::nullopt;
    // Small partitions can fit several geometries. The order of the loops settles which is
    // reported: the fewest heads, then the fewest sectors per track. At most 255 * 63 = 16065
    // candidates are tried.
    for (int heads = 1; heads <= 255; ++heads)
        for (int perTrack = 1; perTrack <= 63; ++perTrack) {
            const ChsGeometry geometry{heads, perTrack};
            bool all = true;
            for (const PartitionEntry& entry : table.entries)
                if (entry.used() && entry.type != 0xEE)
                    all = all && entryMatches(entry, startOnDrive, geometry);
            if (all) return geometry;
        }
    return std::nullopt;
}

} // namespace

bool looksLikePartitionTable(std::string_view sector) {
    const Bytes bytes(sector);
    if (bytes.u8(510) != 0x55 || bytes.u8(511) != 0xAA) return false;
    // Types and sizes are not looked at, so a signed sector with four empty entries passes as
    // well.
    for (std::size_t i = 0; i < 4; ++i) {
        const std::uint8_t flag = bytes.u8(446 + 16 * i);
        if (flag != 0 && flag != 0x80) return false;
    }
    return true;
}

PartitionTable decodePartitionTable(std::string_view sector, std::uint64_t base,
                                    std::uint64_t linkBase, ChsGeometry geometry,
                                    std::optional<std::uint64_t> startOnDrive) {
    // One field out of range replaces the whole geometry with the default 255 by 63, which also
    // keeps chsOf from dividing by zero.
    if (geometry.heads < 1 || geometry.heads > 256 || geometry.sectorsPerTrack < 1 ||
        geometry.sectorsPerTrack > 63)
        geometry = {};
    const Bytes bytes(sector);
    PartitionTable table;
    table.signature = bytes.u8(510) == 0x55 && bytes.u8(511) == 0xAA;
    int used = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        const std::size_t at = 446 + 16 * i;
        PartitionEntry& entry = table.entries[i];
        entry.bootFlag = bytes.u8(at);
        entry.firstChs = chsAt(bytes, at + 1);
        entry.type = bytes.u8(at + 4);
        entry.lastChs = chsAt(bytes, at + 5);
        entry.relativeStart = bytes.le32(at + 8);
        entry.sectors = bytes.le32(at + 12);
        // In the MBR base and linkBase are equal, so an extended entry there counts from base like
        // the others. With the extended partition at 1000 and a record at 5000, a first entry
        // stored as 63 starts at 5063, while a link stored as 4500 leads to 1000 + 4500 = 5500.
        const bool link = i > 0 && isExtendedType(entry.type) && base != linkBase;
        entry.firstSector = (link ? linkBase : base) + entry.relativeStart;
        // A GPT's guard covers the whole drive whatever its size, and says so with the largest
        // CHS values rather than the drive's.
        entry.chsChecked = entry.type == 0xEE || startOnDrive.has_value();
        entry.chsAgrees = entry.type == 0xEE || (startOnDrive.has_value() &&
                                                 entryMatches(entry, *startOnDrive, geometry));
        used += entry.used();
    }
    table.geometry = geometry;
    // Unused entries are passed over: their zeroed CHS fields seldom match a real sector and would
    // set off the search for nothing.
    const bool agree =
        std::all_of(table.entries.begin(), table.entries.end(),
                    [](const PartitionEntry& e) { return !e.used() || e.chsAgrees; });
    // When no geometry fits, the one checked against stays in the table and the entries that
    // disagree keep saying so.
    if (startOnDrive && !agree)
        if (const auto implied = impliedGeometry(table, *startOnDrive)) {
            table.geometry = *implied;
            table.geometryFromTable = true;
            for (PartitionEntry& entry : table.entries)
                entry.chsAgrees = true;
        }
    // Counting the used entries keeps a table that lists real partitions beside the 0xEE one from
    // passing as a mere guard; base 0 rules out extended boot records.
    table.protective = base == 0 && used == 1 && table.entries[0].type == 0xEE;
    return table;
}

std::vector<std::pair<std::size_t, std::size_t>>
overlappingRanges(const std::vector<SectorRange>& ranges) {
    // Both ends are inclusive: 0 to 99 and 99 to 199 overlap, 0 to 99 and 100 to 199 do not.
    std::vector<std::pair<std::size_t, std::size_t>> pairs;
    for (std::size_t i = 0; i < ranges.size(); ++i)
        for (std::size_t j = i + 1; j < ranges.size(); ++j)
            if (ranges[i].first <= ranges[j].last && ranges[j].first <= ranges[i].last)
                pairs.emplace_back(i, j);
    return pairs;
}

EbrChain followEbrChain(std::uint64_t start, std::uint64_t sectors,
                        const std::function<std::string(std::uint64_t)>& readSector) {
    EbrChain chain;
    std::uint64_t at = start;
    for (;;) {
        // Tested before the record is added, so the list holds at most kLongestEbrChain sectors.
        if (chain.records.size() == kLongestEbrChain) {
            chain.end = EbrChain::End::TooLong;
            return chain;
        }
        // Added before it is read, so on Unreadable the last record is the sector that failed, and
        // the list is never empty on return.
        chain.records.push_back(at);
        const std::string sector = readSector(at);
        if (sector.size() < 512 || !looksLikePartitionTable(sector)) {
            chain.end = EbrChain::End::Unreadable;
            return chain;
        }
        const PartitionTable table = decodePartitionTable(sector, at, start, {}, std::nullopt);
        // Entry 0 is skipped because it describes the record's own logical partition, not the next
        // record.
        const auto link =
            std::find_if(table.entries.begin() + 1, table.entries.end(),
                         [](const PartitionEntry& e) { return isExtendedType(e.type); });
        if (link == table.entries.end()) {
            chain.end = EbrChain::End::Last;
            return chain;
        }
        const std::uint64_t next = start + link->relativeStart;
        // The stored start is unsigned, so a link cannot point before `start`; only the far end
        // needs a test.
        if (next >= start + sectors) {
            chain.end = EbrChain::End::Outside;
            chain.named = next;
            return chain;
        }
        // A link stored as 0 names `start`, the first record, and so ends here as a loop.
        if (std::find(chain.records.begin(), chain.records.end(), next) != chain.records.end()) {
            chain.end = EbrChain::End::Loops;
            chain.named = next;
            return chain;
        }
        at = next;
    }
}

// Both the base chosen for an entry's start and the link followed in a chain hang on this test, so
// a type added here changes both.
bool isExtendedType(std::uint8_t type) {
    return type == 0x05 || type == 0x0F || type == 0x85;
}

std::string partitionTypeName(std::uint8_t type) {
    switch (type) {
    case 0x00: return "leeg";
    case 0x01: return "FAT12";
    case 0x04: return "FAT16 <32M";
    case 0x05: return "Uitgebreid";
    case 0x06: return "FAT16";
    case 0x07: return "NTFS/exFAT/HPFS";
    case 0x0B: return "FAT32";
    case 0x0C: return "FAT32 (LBA)";
    case 0x0E: return "FAT16 (LBA)";
    case 0x0F: return "Uitgebreid (LBA)";
    case 0x11: return "Verborgen FAT12";
    case 0x82: return "Linux swap";
    case 0x83: return "Linux";
    case 0x85: return "Linux uitgebreid";
    case 0x8E: return "Linux LVM";
    case 0xA5: return "FreeBSD";
    case 0xA6: return "OpenBSD";
    case 0xAF: return "HFS/HFS+";
    case 0xDA: return "Geen bestandssysteem";
    case 0xEE: return "GPT-beschermend";
    case 0xEF: return "EFI (FAT)";
    case 0xFD: return "Linux RAID";
    default: return "";
    }
}

} // namespace structure
