#include "structure/Describe.h"

#include "structure/BootSector.h"
#include "structure/Bytes.h"
#include "structure/ExtSuperblock.h"
#include "structure/Gpt.h"
#include "structure/LinuxHeaders.h"

#include <algorithm>
#include <array>

namespace structure {

namespace {

constexpr std::size_t kNameWidth = 20;

std::string number(std::uint64_t value) {
    return std::to_string(value);
}

std::string crcText(std::uint32_t value) {
    return hexNumber(value, 8);
}

// "name                value", the name in a column of its own.
std::string field(const std::string& name, const std::string& value) {
    std::string text = name;
    if (text.size() < kNameWidth) text.resize(kNameWidth, ' ');
    return text + value;
}

// The characters `text` shows: names from the disk are in UTF-8, a character per sequence.
std::size_t characters(std::string_view text) {
    return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) {
        return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    }));
}

// The bytes that the first `count` characters of `text` take.
std::size_t bytesOfCharacters(std::string_view text, std::size_t count) {
    std::size_t at = 0;
    for (std::size_t seen = 0; at < text.size(); ++at) {
        if ((static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) continue;
        if (seen++ == count) break;
    }
    return at;
}

struct Builder {
    Description description;

    void line(std::string text, bool damaged = false) {
        add(std::move(text), std::nullopt, damaged, false);
    }
    void jump(std::string text, std::uint64_t sector, bool damaged = false) {
        add(std::move(text), sector, damaged, false);
    }
    void jumpOnDrive(std::string text, std::uint64_t sector) {
        add(std::move(text), sector, false, true);
    }
    // A line longer than the popup goes on under the value column, broken after a blank where
    // there is one: names and numbers from a disk can be of any length.
    void add(std::string text, std::optional<std::uint64_t> jump, bool damaged, bool onDrive) {
        while (characters(text) > kLineWidth) {
            std::size_t cut = bytesOfCharacters(text, kLineWidth);
            const std::size_t blank = text.rfind(' ', cut);
            if (blank != std::string::npos && blank > kNameWidth) cut = blank;
            description.lines.push_back({text.substr(0, cut), jump, damaged, onDrive});
            jump.reset();
            const std::size_t rest = text.find_first_not_of(' ', cut);
            if (rest == std::string::npos) return;
            text = std::string(kNameWidth, ' ') + text.substr(rest);
        }
        description.lines.push_back({std::move(text), jump, damaged, onDrive});
    }
    // Long lists of words over as many lines as they need.
    void words(const std::string& name, const std::string& list) {
        std::string current;
        bool first = true;
        const auto flush = [&] {
            line(field(first ? name : "", current));
            first = false;
            current.clear();
        };
        std::size_t start = 0;
        while (start < list.size()) {
            std::size_t end = list.find(' ', start);
            if (end == std::string::npos) end = list.size();
            const std::string word = list.substr(start, end - start);
            if (!current.empty() && kNameWidth + current.size() + 1 + word.size() > kLineWidth)
                flush();
            if (!current.empty()) current += ' ';
            current += word;
            start = end + 1;
        }
        if (!current.empty() || first) flush();
    }
};

std::string readOrEmpty(const SectorReader& read, std::uint64_t first, std::uint64_t count) {
    return read ? read(first, count) : std::string();
}

// ---- partition tables ----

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
    const EbrChain chain = followEbrChain(extended->firstSector, extended->sectors,
                                          [&](std::uint64_t at) { return read(at, 1); });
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
        out.jump(field("GPT-kop", header ? "sector 1" : "sector 1 ONTBREEKT (geen \"EFI PART\")"),
                 1, !header);
    } else if (mbr) {
        out.description.title = "Partitietabel (MBR)";
    } else {
        out.description.title = "Uitgebreide partitietabel (EBR), eerste sector " +
                                number(table.entries[0].firstSector);
    }
    if (onDrive) out.line("Sectoren van de drive; dit apparaat begint op sector " + number(offset));
    const Bytes bytes(sector);
    out.line(field("Schijf-id", hexNumber(bytes.le32(440), 8)));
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

// ---- GPT ----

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
    std::vector<SectorRange> ranges;
    std::vector<std::uint64_t> indexes;
    for (const GptEntry& entry : decoded) {
        if (!entry.used) continue;
        const std::string name = gptTypeName(entry.typeGuid);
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

// ---- file systems ----

bool sameBootSector(const BootSector& boot, std::string_view a, std::string_view b) {
    if (a.size() < 512 || b.size() < 512) return false;
    if (boot.kind != FileSystem::ExFat) return a.substr(0, 512) == b.substr(0, 512);
    // exFAT leaves the volume flags and the share in use out of its copy's agreement.
    std::string x(a.substr(0, 512));
    std::string y(b.substr(0, 512));
    for (const std::size_t at : {106, 107, 112})
        x[at] = y[at] = 0;
    return x == y;
}

void describeBackupBoot(Builder& out, const BootSector& boot, std::string_view sector,
                        std::uint64_t offset, const SectorPlace& place, const SectorReader& read) {
    const std::uint64_t at = place.sector + offset;
    const std::string copy = readOrEmpty(read, at, 1);
    if (copy.size() < 512) {
        out.jump(field("Reserve-opstart", "sector " + number(at) + " NIET TE LEZEN"), at, true);
        return;
    }
    const bool same = sameBootSector(boot, sector, copy);
    out.jump(field("Reserve-opstart", "sector " + number(at) + (same ? ", gelijk" : ", VERSCHILT")),
             at, !same);
}

Description describeBootSector(std::string_view sector, const BootSector& boot,
                               const SectorPlace& place, const SectorReader& read) {
    Builder out;
    out.description.known = true;
    out.description.title = boot.name() + "-opstartsector";
    const bool fat = boot.kind != FileSystem::ExFat && boot.kind != FileSystem::Ntfs;
    std::string name = boot.name();
    if (!boot.typeText.empty()) name += " (\"" + boot.typeText + "\" in de sector)";
    out.line(field("Bestandssysteem", name));
    out.line(field("OEM-naam", "\"" + boot.oemName + "\""));
    out.line(field("Bytes per sector", number(boot.bytesPerSector)));
    out.line(field("Sectoren/cluster", number(boot.sectorsPerCluster)));
    out.line(field("Sectoren totaal", number(boot.totalSectors)),
             place.deviceSectors && place.sector + boot.totalSectors > *place.deviceSectors);
    out.line(field("Clusters", number(boot.clusterCount)));
    if (boot.kind == FileSystem::Ntfs) {
        const std::uint64_t mft = place.sector + boot.mftCluster * boot.sectorsPerCluster;
        out.jump(field("MFT", "cluster " + number(boot.mftCluster) + ", sector " + number(mft)),
                 mft);
    } else {
        out.line(field(fat ? "Gereserveerd" : "FAT begint na",
                       number(boot.reservedSectors) + " sectoren"));
        const std::uint64_t firstFat = place.sector + boot.reservedSectors;
        out.jump(field("FAT's", number(boot.fatCount) + " x " + number(boot.fatSectors) +
                                    " sectoren, vanaf sector " + number(firstFat)),
                 firstFat);
        if (boot.kind == FileSystem::Fat12 || boot.kind == FileSystem::Fat16) {
            const std::uint64_t root = firstFat + boot.fatCount * boot.fatSectors;
            out.jump(field("Hoofdmap",
                           number(boot.rootEntries) + " ingangen, vanaf sector " + number(root)),
                     root);
        } else {
            out.line(field("Hoofdmap", "cluster " + number(boot.rootCluster)));
        }
    }
    if (fat)
        out.line(field("Volumenaam", "\"" + boot.label + "\""));
    else
        out.line(field("Volumenaam", boot.kind == FileSystem::Ntfs ? "staat in $Volume"
                                                                   : "staat in de hoofdmap"));
    out.line(field("Serienummer", boot.serialText()));
    out.line(field("Handtekening", boot.signature ? "55 AA aanwezig" : "55 AA ONTBREEKT"),
             !boot.signature);
    if (boot.kind == FileSystem::Fat32) {
        if (boot.backupSector == 0)
            out.line(field("Reserve-opstart", "geen"));
        else
            describeBackupBoot(out, boot, sector, boot.backupSector, place, read);
    }
    if (boot.kind == FileSystem::ExFat) describeBackupBoot(out, boot, sector, 12, place, read);
    if (boot.kind == FileSystem::Ntfs)
        describeBackupBoot(out, boot, sector, boot.backupSector, place, read);
    return out.description;
}

Description describeExt(const ExtSuperblock& block, const SectorPlace& place) {
    Builder out;
    out.description.known = true;
    out.description.title =
        block.name() + "-superblok" +
        (block.blockGroup != 0 ? " (reservekopie in groep " + number(block.blockGroup) + ")" : "");
    if (block.blockGroup == 0 && place.sector >= 2)
        out.jump(field("Partitie begint", "sector " + number(place.sector - 2)), place.sector - 2);
    out.line(field("Blokgrootte", number(block.blockSize) + " bytes"));
    out.line(field("Blokken", number(block.blocks) + ", vrij " + number(block.freeBlocks)),
             block.freeBlocks > block.blocks);
    out.line(field("Inodes", number(block.inodes) + ", vrij " + number(block.freeInodes)),
             block.freeInodes > block.inodes);
    out.line(field("Volumenaam", "\"" + block.volumeName + "\""));
    out.line(field("UUID", block.uuid));
    out.line(field("Toestand", block.stateText()), (block.state & 1) == 0 || (block.state & 2));
    out.line(field("Laatst gekoppeld",
                   block.lastMounted.empty() ? "nooit of onbekend" : block.lastMounted));
    out.words("Kenmerken", block.featureNames());
    return out.description;
}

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
    place.startOnDrive.reset();
    place.extendedPartition = false;
    if (number < 1 || number > 4 || !looksLikePartitionTable(driveSector0)) return;
    const PartitionTable table = decodePartitionTable(driveSector0, 0, 0, {}, 0);
    const PartitionEntry& entry = table.entries[static_cast<std::size_t>(number - 1)];
    // Behind a GPT's guard the partitions are the GPT's, which this entry does not place.
    if (table.protective || !entry.used()) return;
    place.startOnDrive = entry.firstSector;
    place.extendedPartition = isExtendedType(entry.type);
}

bool Description::damaged() const {
    return std::any_of(lines.begin(), lines.end(), [](const Line& line) { return line.damaged; });
}

Description describeSector(std::string_view sector, const SectorPlace& place,
                           const SectorReader& read) {
    const Bytes bytes(sector);
    if (bytes.holds(0, "EFI PART")) return describeGptHeader(sector, place, read);
    if (const auto luks = decodeLuksHeader(sector)) return describeLuks(*luks, place);
    if (const auto boot = decodeBootSector(sector))
        return describeBootSector(sector, *boot, place, read);
    if (const auto ext = decodeExtSuperblock(sector)) return describeExt(*ext, place);
    if (const auto swap = decodeSwapSignature(sector)) return describeSwap(*swap, place, read);
    if (looksLikePartitionTable(sector) &&
        (place.wholeDrive || place.sector == 0 || place.extendedPartition))
        return describePartitionTable(sector, place, read);
    if (place.wholeDrive && place.sector >= 2)
        if (const auto header = gptHeaderOver(place, read))
            return describeGptEntries(sector, place, *header);
    return describeUnknown(sector);
}

} // namespace structure
