#include "structure/Presenter.h"

#include "structure/Bytes.h"
#include "structure/Gpt.h"

namespace structure {

namespace {

std::string revisionText(std::uint32_t revision) {
    return number(revision >> 16) + "." + number(revision & 0xFFFF);
}

bool tableSizeSound(const GptHeader& header) {
    return header.entrySize >= 128 && header.entrySize % 8 == 0 &&
           sectorsFor(header.entriesBytes()) <= kMostSectorsRead && header.entryCount > 0;
}

Description describeGptHeader(std::string_view sector, const SectorPlace& place,
                              const SectorReader& read) {
    Builder out;
    const GptHeader header = decodeGptHeader(sector);
    const bool backup = header.ownSector > header.otherSector;
    out.description.known = true;
    out.description.title = backup ? "GPT-kop (reserve)" : "GPT-kop (primair)";
    out.line(field("Handtekening", "EFI PART"));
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
    const bool ownRight = header.ownSector == place.sector;
    out.line(
        field("Eigen sector", number(header.ownSector) +
                                  (ownRight ? "" : " (staat op " + number(place.sector) + ")")),
        !ownRight);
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
    if (!tableSizeSound(header)) {
        out.line(
            field("CRC32 ingangen", crcText(header.entriesCrc) + " niet gelezen: tabel kan niet"),
            true);
        return out.description;
    }
    const std::uint64_t count = sectorsFor(header.entriesBytes());
    const std::string entries = readOrEmpty(read, header.entriesSector, count);
    std::uint32_t crc = 0;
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
    const std::vector<GptEntry> decoded = decodeGptEntries(
        std::string_view(entries).substr(0, static_cast<std::size_t>(header.entriesBytes())), 1,
        header.entrySize);
    for (const GptEntry& entry : decoded) {
        if (!entry.used) continue;
        const std::string name = gptTypeName(entry.typeGuid);
        out.jump("Partitie " + number(entry.index) + ": " +
                     (name.empty() ? entry.typeGuid.substr(0, 8) + "-..." : name) + ", sector " +
                     number(entry.firstSector),
                 entry.firstSector);
    }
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
std::optional<GptHeader> gptHeaderOver(const SectorPlace& place, const SectorReader& read) {
    std::vector<std::uint64_t> candidates = {1};
    if (place.deviceSectors && *place.deviceSectors > 2)
        candidates.push_back(*place.deviceSectors - 1);
    for (const std::uint64_t at : candidates) {
        if (at == place.sector) continue;
        const GptHeader header = decodeGptHeader(readOrEmpty(read, at, 1));
        if (!header.signature || !tableSizeSound(header) || 512 % header.entrySize != 0) continue;
        if (place.sector >= header.entriesSector &&
            place.sector < header.entriesSector + sectorsFor(header.entriesBytes()))
            return header;
    }
    return std::nullopt;
}

Description describeGptEntries(std::string_view sector, const SectorPlace& place,
                               const GptHeader& header) {
    Builder out;
    const std::uint64_t perSector = 512 / header.entrySize;
    const std::uint64_t first = (place.sector - header.entriesSector) * perSector + 1;
    const bool backup = header.ownSector > header.otherSector;
    out.description.known = true;
    out.description.title = "GPT-ingangen " + number(first) + " tm " +
                            number(first + perSector - 1) + (backup ? " (reserve)" : " (primair)");
    for (const GptEntry& entry : decodeGptEntries(sector.substr(0, 512), first, header.entrySize))
        if (entry.index <= header.entryCount) describeGptEntry(out, entry);
    return out.description;
}

bool isGptHeader(std::string_view sector, const SectorPlace&, const SectorReader&) {
    return Bytes(sector).holds(0, "EFI PART");
}

bool isGptEntries(std::string_view, const SectorPlace& place, const SectorReader& read) {
    return place.wholeDrive && place.sector >= 2 && gptHeaderOver(place, read).has_value();
}

Description describeEntriesOver(std::string_view sector, const SectorPlace& place,
                                const SectorReader& read) {
    return describeGptEntries(sector, place, *gptHeaderOver(place, read));
}

} // namespace

const Presenter kGptHeaderPresenter = {isGptHeader, describeGptHeader};
const Presenter kGptEntriesPresenter = {isGptEntries, describeEntriesOver};

} // namespace structure
