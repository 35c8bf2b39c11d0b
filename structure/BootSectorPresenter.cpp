#include "structure/Presenter.h"

#include "structure/BootSector.h"

#include <optional>

namespace structure {

namespace {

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

// How far the volume's copy of its boot sector lies from it; none where it keeps none.
std::optional<std::uint64_t> backupDistance(const BootSector& boot) {
    switch (boot.kind) {
    case FileSystem::Fat32:
        if (boot.backupSector != 0) return boot.backupSector;
        return std::nullopt;
    case FileSystem::ExFat: return 12; // the backup boot region follows the main one's 12 sectors
    case FileSystem::Ntfs:
        if (boot.backupSector != 0) return boot.backupSector;
        return std::nullopt;
    default: return std::nullopt;
    }
}

// Where the volume begins when the sector on screen is its backup boot sector: the sector at the
// backup's distance before it holds a boot sector of the same kind, or, on a partition's own
// device, that distance is where the device begins.
std::optional<std::uint64_t> primaryOf(const BootSector& boot, const SectorPlace& place,
                                       const SectorReader& read) {
    const std::optional<std::uint64_t> distance = backupDistance(boot);
    if (!distance || place.sector == 0 || place.sector < *distance) return std::nullopt;
    const std::uint64_t start = place.sector - *distance;
    if (!place.wholeDrive && start == 0) return start;
    const auto primary = decodeBootSector(readOrEmpty(read, start, 1));
    if (primary && primary->kind == boot.kind) return start;
    return std::nullopt;
}

// The line that names the other copy: the backup from the primary, the primary from the backup.
void describeOtherCopy(Builder& out, const BootSector& boot, std::string_view sector,
                       const std::string& name, std::uint64_t at, const SectorReader& read) {
    const std::string copy = readOrEmpty(read, at, 1);
    if (copy.size() < 512) {
        out.jump(field(name, "sector " + number(at) + " NIET TE LEZEN"), at, true);
        return;
    }
    const bool same = sameBootSector(boot, sector, copy);
    out.jump(field(name, "sector " + number(at) + (same ? ", gelijk" : ", VERSCHILT")), at, !same);
}

std::string kindName(FileSystem kind) {
    BootSector boot;
    boot.kind = kind;
    return boot.name();
}

Description describeBootSector(std::string_view sector, const BootSector& boot,
                               const SectorPlace& place, const SectorReader& read) {
    Builder out;
    out.description.known = true;
    // A backup's positions count from the volume's start, where its primary lies.
    const std::optional<std::uint64_t> primary = primaryOf(boot, place, read);
    const std::uint64_t start = primary.value_or(place.sector);
    out.description.title = boot.name() + "-opstartsector" + (primary ? " (reservekopie)" : "");
    const bool fat = boot.kind != FileSystem::ExFat && boot.kind != FileSystem::Ntfs;
    std::string name = boot.name();
    if (!boot.typeText.empty()) name += " (\"" + boot.typeText + "\" in de sector)";
    out.line(field("Bestandssysteem", name));
    out.line(field("OEM-naam", "\"" + boot.oemName + "\""));
    out.line(field("Bytes per sector", number(boot.bytesPerSector)));
    out.line(field("Sectoren/cluster", number(boot.sectorsPerCluster)));
    out.line(field("Sectoren totaal", number(boot.totalSectors)),
             place.deviceSectors && start + boot.totalSectors > *place.deviceSectors);
    out.line(field("Clusters", number(boot.clusterCount)));
    if (boot.kind == FileSystem::Fat32 && boot.byClusterCount != FileSystem::Fat32)
        out.line(field("", "minder dan 65525: volgens de telling " + kindName(boot.byClusterCount)),
                 true);
    if (boot.kind == FileSystem::Ntfs) {
        const std::uint64_t mft = start + boot.mftCluster * boot.sectorsPerCluster;
        out.jump(field("MFT", "cluster " + number(boot.mftCluster) + ", sector " + number(mft)),
                 mft);
    } else {
        out.line(field(fat ? "Gereserveerd" : "FAT begint na",
                       number(boot.reservedSectors) + " sectoren"));
        const std::uint64_t firstFat = start + boot.reservedSectors;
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
    if (primary)
        describeOtherCopy(out, boot, sector, "Primaire opstart", *primary, read);
    else if (const auto distance = backupDistance(boot))
        describeOtherCopy(out, boot, sector, "Reserve-opstart", place.sector + *distance, read);
    else if (boot.kind == FileSystem::Fat32)
        out.line(field("Reserve-opstart", "geen"));
    return out.description;
}

bool isBootSector(std::string_view sector, const SectorPlace&, const SectorReader&) {
    return decodeBootSector(sector).has_value();
}

Description describeBoot(std::string_view sector, const SectorPlace& place,
                         const SectorReader& read) {
    return describeBootSector(sector, *decodeBootSector(sector), place, read);
}

} // namespace

const Presenter kBootSectorPresenter = {isBootSector, describeBoot};

} // namespace structure
