/*
 * Describes a GPT header sector, or a sector of its entry table, through two presenters that each
 * pair a recognising function with a describing one. A header is decoded, its positions are
 * converted to 512-byte sectors, and its table is read and checked as a whole: its CRC, the range
 * of each used entry, and overlaps. A sector of entries carries no mark of its own, so it is
 * recognised by reading headers at their known places and seeing whether one's table covers it.
 * Nothing is kept between calls, so that search runs once to recognise the sector and again to
 * describe it.
 */
#include "structure/Presenter.h"

#include "structure/Bytes.h"
#include "structure/Gpt.h"

namespace structure {

namespace {

// The high 16 bits are the major number and the low 16 the minor: 0x00010000 gives "1.0".
std::string revisionText(std::uint32_t revision) {
    return number(revision >> 16) + "." + number(revision & 0xFFFF);
}

// The sizes come from the disk, so this must hold before they drive a read or a division. 128
// entries of 128 bytes take 16384 bytes, or 32 sectors.
bool tableSizeSound(const GptHeader& header) {
    return header.entrySize >= 128 && header.entrySize % 8 == 0 &&
           sectorsFor(header.entriesBytes()) <= kMostSectorsRead && header.entryCount > 0;
}

// The view's sectors in one of the table's: a GPT written for 4096-byte sectors counts in those,
// so its header found at sector 8 (or its backup at 8 times its own number) says it is one.
std::uint64_t tableSectorScale(const GptHeader& header, std::uint64_t at) {
    // A header at sector 8 that calls itself 1 gives 8. Any other mismatch gives 1, so that the
    // wrong number stays as stored and is reported as such.
    return header.ownSector != at && header.ownSector * 8 == at ? 8 : 1;
}

std::uint64_t firstOf(std::uint64_t block, std::uint64_t scale) {
    return block * scale;
}

// The end of a range is inclusive, so it must be the last view sector in its block: block 100 at
// scale 8 covers sectors 800 to 807.
std::uint64_t lastOf(std::uint64_t block, std::uint64_t scale) {
    return block * scale + scale - 1;
}

// The header's positions in the view's 512-byte sectors.
GptHeader inViewSectors(GptHeader header, std::uint64_t scale) {
    // The header is a copy, so the caller's stored one keeps its own units. Entry count, entry
    // size and CRCs don't depend on the sector size and stay as they are.
    header.ownSector = firstOf(header.ownSector, scale);
    header.otherSector = firstOf(header.otherSector, scale);
    header.firstUsable = firstOf(header.firstUsable, scale);
    header.lastUsable = lastOf(header.lastUsable, scale);
    header.entriesSector = firstOf(header.entriesSector, scale);
    return header;
}

std::vector<GptEntry> entriesInViewSectors(std::vector<GptEntry> entries, std::uint64_t scale) {
    for (GptEntry& entry : entries) {
        entry.firstSector = firstOf(entry.firstSector, scale);
        entry.lastSector = lastOf(entry.lastSector, scale);
    }
    return entries;
}

Description describeGptHeader(std::string_view sector, const SectorPlace& place,
                              const SectorReader& read) {
    Builder out;
    const GptHeader stored = decodeGptHeader(sector);
    const std::uint64_t scale = tableSectorScale(stored, place.sector);
    const GptHeader header = inViewSectors(stored, scale);
    // The primary lies before its backup, so the order of the two positions tells which one this
    // is, whatever the scale.
    const bool backup = header.ownSector > header.otherSector;
    out.description.known = true;
    out.description.title = backup ? "GPT-kop (reserve)" : "GPT-kop (primair)";
    out.line(field("Handtekening", "EFI PART"));
    if (scale != 1) out.line(field("Sectorgrootte", "4096 bytes; hier alles in sectoren van 512"));
    out.line(field("Revisie", revisionText(header.revision)), header.revision != 0x00010000);
    out.line(field("Kopgrootte", number(header.headerSize) + " bytes" +
                                     (header.headerSizeValid ? "" : " (kan niet)")),
             !header.headerSizeValid);
    if (header.headerSizeValid)
        out.line(field("CRC32 van de kop",
                       crcText(header.headerCrc) +
                           (header.headerCrcGood() ? " klopt"
                                                   : " KLOPT NIET (berekend " +
                                                         crcText(header.headerCrcOfBytes) + ")")),
                 !header.headerCrcGood());
    else
        out.line(field("CRC32 van de kop", crcText(header.headerCrc) + " niet te controleren"),
                 true);
    // Compared after scaling: a 4096-byte table's header that calls itself 1 has become 8 here and
    // matches its place.
    const bool ownRight = header.ownSector == place.sector;
    out.line(
        field("Eigen sector", number(header.ownSector) +
                                  (ownRight ? "" : " (staat op " + number(place.sector) + ")")),
        !ownRight);
    // Sectors count from 0, so a number equal to the device's size is already past its end. With
    // the size unknown, nothing is flagged.
    out.jump(field(backup ? "Primaire kop" : "Reservekop", "sector " + number(header.otherSector)),
             header.otherSector, place.deviceSectors && header.otherSector >= *place.deviceSectors);
    out.line(field("Bruikbaar",
                   "sector " + number(header.firstUsable) + " tm " + number(header.lastUsable)),
             header.firstUsable > header.lastUsable);
    out.line(field("Disk-GUID", header.diskGuid));
    out.jump(field("Ingangen", "vanaf sector " + number(header.entriesSector) + ", " +
                                   number(header.entryCount) + " x " + number(header.entrySize) +
                                   " bytes"),
             header.entriesSector, !tableSizeSound(header));
    // An impossible table is not read, since its size would set the length of the read.
    if (!tableSizeSound(header)) {
        out.line(
            field("CRC32 ingangen", crcText(header.entriesCrc) + " niet gelezen: tabel kan niet"),
            true);
        return out.description;
    }
    const std::uint64_t count = sectorsFor(header.entriesBytes());
    const std::string entries = readOrEmpty(read, header.entriesSector, count);
    std::uint32_t crc = 0;
    // Fails when the read came back shorter than the table; the line then tells how many sectors
    // did arrive.
    if (!crcOfPrefix(entries, header.entriesBytes(), crc)) {
        out.line(field("CRC32 ingangen", crcText(header.entriesCrc) + " NIET TE LEZEN (" +
                                             number(entries.size() / 512) + " van " +
                                             number(count) + " sectoren)"),
                 true);
        return out.description;
    }
    out.line(field("CRC32 ingangen",
                   crcText(header.entriesCrc) +
                       (crc == header.entriesCrc ? " klopt"
                                                 : " KLOPT NIET (berekend " + crcText(crc) + ")")),
             crc != header.entriesCrc);
    // Cut to the table's own bytes, because the read is in whole sectors: 3 entries of 200 bytes
    // take 600 bytes, but the 1024 bytes read have room for 5. The CRC above succeeded, so that
    // many bytes are there.
    const std::vector<GptEntry> decoded = entriesInViewSectors(
        decodeGptEntries(
            std::string_view(entries).substr(0, static_cast<std::size_t>(header.entriesBytes())), 1,
            header.entrySize),
        scale);
    // These two run in step: overlaps come back as positions in the first, and the second turns a
    // position into a partition number. Skipped entries make the two differ.
    std::vector<SectorRange> ranges;
    std::vector<std::uint64_t> indexes;
    for (const GptEntry& entry : decoded) {
        if (!entry.used) continue;
        const std::string name = gptTypeName(entry.typeGuid);
        // Both bounds are inclusive and in view sectors, like the entry's. A reversed entry fails
        // here too, and the lines below tell the two cases apart.
        const bool inside = entry.firstSector <= entry.lastSector &&
                            entry.firstSector >= header.firstUsable &&
                            entry.lastSector <= header.lastUsable;
        out.jump("Partitie " + number(entry.index) + ": " +
                     (name.empty() ? entry.typeGuid.substr(0, 8) + "-..." : name) + ", sector " +
                     number(entry.firstSector),
                 entry.firstSector, !inside);
        if (entry.firstSector > entry.lastSector)
            out.line("    is leeg: eindigt voor het begin (sector " + number(entry.lastSector) +
                         ")",
                     true);
        else if (!inside)
            out.line("    ligt buiten het bruikbare deel (tm sector " + number(entry.lastSector) +
                         ")",
                     true);
        // A reversed entry covers no sectors and must stay out of the overlap test; one outside
        // the usable part still takes part.
        if (entry.firstSector > entry.lastSector) continue;
        ranges.push_back({entry.firstSector, entry.lastSector});
        indexes.push_back(entry.index);
    }
    for (const auto& [a, b] : overlappingRanges(ranges))
        out.line("Partitie " + number(indexes[a]) + " en " + number(indexes[b]) +
                     " overlappen elkaar",
                 true);
    return out.description;
}

void describeGptEntry(Builder& out, const GptEntry& entry) {
    if (!entry.used) {
        out.line("Ingang " + number(entry.index) + ": leeg");
        return;
    }
    const std::string name = gptTypeName(entry.typeGuid);
    const bool order = entry.firstSector <= entry.lastSector;
    out.jump("Ingang " + number(entry.index) + ": " + (name.empty() ? "onbekend type" : name) +
                 ", sector " + number(entry.firstSector) + " tm " + number(entry.lastSector),
             entry.firstSector, !order);
    out.line(field("    type", entry.typeGuid));
    out.line(field("    uniek", entry.uniqueGuid));
    out.line(field("    naam", "\"" + entry.name + "\""));
    out.line(field("    attributen", hexNumber(entry.attributes, 16)));
}

// The header whose entry table holds `sector`, if the primary or the backup header names it.
// A table for 4096-byte sectors has its headers at sector 8 and in the last 8 sectors. The
// header comes in the view's sectors, with the scale of the table's.
std::optional<std::pair<GptHeader, std::uint64_t>> gptHeaderOver(const SectorPlace& place,
                                                                 const SectorReader& read) {
    // Each place with the scale a header there has.
    std::vector<std::pair<std::uint64_t, std::uint64_t>> candidates = {{1, 1}, {8, 8}};
    // More than 2 sectors keeps the last one from being sector 1 again, or from wrapping below
    // zero.
    if (place.deviceSectors && *place.deviceSectors > 2)
        candidates.push_back({*place.deviceSectors - 1, 1});
    // For 4096-byte sectors the backup fills the last 8 view sectors and starts at the first of
    // them. More than 16 keeps that start past sector 8, which is already listed.
    if (place.deviceSectors && *place.deviceSectors > 16)
        candidates.push_back({*place.deviceSectors - 8, 8});
    for (const auto& [at, expected] : candidates) {
        if (at == place.sector) continue;
        const GptHeader stored = decodeGptHeader(readOrEmpty(read, at, 1));
        // An entry size that divides 512 (128, 256 or 512) keeps entries from straddling sectors,
        // so that one sector can be described alone. The size test must come first, as it rules
        // out a division by zero.
        if (!stored.signature || !tableSizeSound(stored) || 512 % stored.entrySize != 0) continue;
        const std::uint64_t scale = tableSectorScale(stored, at);
        // A header counts only at the place that fits its sector size: one at sector 8 that calls
        // itself 8 has scale 1 and is passed over.
        if (scale != expected) continue;
        const GptHeader header = inViewSectors(stored, scale);
        // The end is exclusive. The first match wins, so a primary header is preferred to a backup
        // with the same scale.
        if (place.sector >= header.entriesSector &&
            place.sector < header.entriesSector + sectorsFor(header.entriesBytes()))
            return std::make_pair(header, scale);
    }
    return std::nullopt;
}

Description describeGptEntries(std::string_view sector, const SectorPlace& place,
                               const GptHeader& header, std::uint64_t scale) {
    Builder out;
    const std::uint64_t perSector = 512 / header.entrySize;
    // The third sector of a table with 128-byte entries starts at 2 * 4 + 1 = 9. The subtraction
    // can't wrap, since the header was chosen for covering this sector.
    const std::uint64_t first = (place.sector - header.entriesSector) * perSector + 1;
    const bool backup = header.ownSector > header.otherSector;
    out.description.known = true;
    out.description.title = "GPT-ingangen " + number(first) + " tm " +
                            number(first + perSector - 1) + (backup ? " (reserve)" : " (primair)");
    for (const GptEntry& entry : entriesInViewSectors(
             decodeGptEntries(sector.substr(0, 512), first, header.entrySize), scale))
        if (entry.index <= header.entryCount) describeGptEntry(out, entry);
    return out.description;
}

// Only the signature decides, so a header with a bad CRC or size is still described, with its
// faults marked.
bool isGptHeader(std::string_view sector, const SectorPlace&, const SectorReader&) {
    return Bytes(sector).holds(0, "EFI PART");
}

// The header places count from the start of the drive, so they mean nothing within a partition.
// The cheap tests come first because the search can read up to four sectors.
bool isGptEntries(std::string_view, const SectorPlace& place, const SectorReader& read) {
    return place.wholeDrive && place.sector >= 2 && gptHeaderOver(place, read).has_value();
}

Description describeEntriesOver(std::string_view sector, const SectorPlace& place,
                                const SectorReader& read) {
    // Takes the result without a test, so it may be called only where isGptEntries has accepted
    // the same sector.
    const auto [header, scale] = *gptHeaderOver(place, read);
    return describeGptEntries(sector, place, header, scale);
}

} // namespace

const Presenter kGptHeaderPresenter = {isGptHeader, describeGptHeader};
const Presenter kGptEntriesPresenter = {isGptEntries, describeEntriesOver};

} // namespace structure
