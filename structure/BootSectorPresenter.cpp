#include "structure/Presenter.h"

#include "structure/BootSector.h"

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
