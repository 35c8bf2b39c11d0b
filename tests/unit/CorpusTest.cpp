// The structure view over disk images that other projects made (../shared/corpus, beside the
// repository), each field held against what the field's own tools say of the same bytes: the
// sectors visited are the ones the tools name, and a line stands out as damaged only where a
// tool reports the fault too.

#include "console/Cp437.h"
#include "structure/BootSector.h"
#include "structure/Describe.h"

#include "tests/support/CaseName.h"
#include "tests/support/CommandOutput.h"
#include "tests/support/StructureDisk.h"
#include "tests/support/WorkDirectory.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace structure;

const std::filesystem::path kCorpus = QDM_CORPUS;

// One image of the corpus, unpacked into a directory of its own as "img" and padded to whole
// sectors, as a drive is.
struct CorpusImage : Disk {
    WorkDirectory work;
    bool present = false;

    explicit CorpusImage(const std::string& name) {
        const std::filesystem::path packed = kCorpus / name;
        if (!std::filesystem::exists(packed)) return;
        const std::string line = "xz -dc '" + packed.string() + "' > img && truncate -s %512 img";
        present = std::system(line.c_str()) == 0;
        bytes = readFile("img");
    }
    std::string tool(const std::string& command) const { return commandOutput(command + " img"); }
    // One value of blkid -p, as the bytes stand on the disk.
    std::string blkid(const std::string& tag) const {
        std::string value = tool("blkid -p -o value -s " + tag);
        if (!value.empty() && value.back() == '\n') value.pop_back();
        return value;
    }
    // Where wipefs finds a signature of `type`, in bytes.
    std::vector<std::uint64_t> wipefsOffsets(const std::string& type) const {
        std::istringstream lines(tool("wipefs -n --noheadings -O OFFSET,TYPE"));
        std::vector<std::uint64_t> offsets;
        std::string offset, found;
        while (lines >> offset >> found)
            if (found == type) offsets.push_back(std::stoull(offset, nullptr, 16));
        return offsets;
    }
};

#define SKIP_WITHOUT(image)                                                                        \
    if (!(image).present) GTEST_SKIP() << "no corpus image at " << (kCorpus / GetParam().file)

// The first number after `label` in `text`.
std::uint64_t numberAfter(const std::string& text, const std::string& label) {
    const std::size_t at = text.find(label);
    if (at == std::string::npos) {
        ADD_FAILURE() << "no \"" << label << "\" in:\n" << text;
        return 0;
    }
    return std::stoull(text.substr(text.find_first_of("0123456789", at + label.size())));
}

std::uint64_t jumpOf(const Description& description, const std::string& start) {
    const Line* line = lineStarting(description, start);
    if (!line || !line->jump) {
        ADD_FAILURE() << "no jump \"" << start << "\" in:\n" << allText(description);
        return ~0ull;
    }
    return *line->jump;
}

// ---- FAT: the kind its BPB gives, its label's bytes, its backup boot sector ----

struct FatCase {
    const char* name;
    const char* file;
};

class CorpusFat : public testing::TestWithParam<FatCase> {};

TEST_P(CorpusFat, ReadsWhatBlkidAndFsckFatReport) {
    const CorpusImage image(GetParam().file);
    SKIP_WITHOUT(image);
    const auto boot = decodeBootSector(image.sector(0));
    ASSERT_TRUE(boot);
    EXPECT_EQ(boot->name(), image.blkid("VERSION"));
    EXPECT_EQ(boot->serialText(), image.blkid("UUID"));
    // Each byte of a label in a DOS code page as the screen's own glyph for it.
    std::string label;
    for (const char c : image.blkid("LABEL_FATBOOT"))
        label += cp437Utf8(static_cast<std::uint8_t>(c));
    if (!label.empty()) EXPECT_EQ(boot->label, label);
    const std::string fsck = commandOutput("(fsck.fat -n -v img 2>&1)");
    const Description description = image.describe(0);
    // An image cut short of its volume's end: fsck.fat cannot read the last sector, and F9
    // says the volume is larger than the drive.
    if (fsck.find("Failed to read sector") != std::string::npos) {
        EXPECT_GT(boot->totalSectors, image.sectors());
        EXPECT_TRUE(lineStarting(description, "Sectoren totaal")->damaged) << allText(description);
        return;
    }
    std::smatch total;
    ASSERT_TRUE(std::regex_search(fsck, total, std::regex(R"((\d+) sectors total)"))) << fsck;
    EXPECT_EQ(boot->totalSectors, std::stoull(total[1]));
    const std::uint64_t firstFat = numberAfter(fsck.substr(fsck.find("First FAT")), "(sector");
    // A FAT32 with fewer clusters than FAT32 has stands out, as fsck.fat warns of it.
    const bool warned = fsck.find("less than the required") != std::string::npos;
    EXPECT_EQ(description.damaged(), warned) << allText(description);
    EXPECT_EQ(jumpOf(description, "FAT's"), firstFat);
    if (boot->kind != FileSystem::Fat32) return;

    const std::uint64_t backup = jumpOf(description, "Reserve-opstart");
    const Description copy = image.describe(backup);
    EXPECT_EQ(copy.title, "FAT32-opstartsector (reservekopie)");
    EXPECT_EQ(copy.damaged(), warned) << allText(copy);
    EXPECT_EQ(jumpOf(copy, "Primaire opstart"), image.wipefsOffsets("vfat").at(0) / 512);
    EXPECT_NE(lineStarting(copy, "Primaire opstart")->text.find("gelijk"), std::string::npos);
    EXPECT_EQ(jumpOf(copy, "FAT's"), firstFat);
}

INSTANTIATE_TEST_SUITE_P(
    Images, CorpusFat,
    testing::Values(FatCase{"Fat12", "util-linux/fs/fat.img.xz"},
                    FatCase{"Fat16NoHeads", "util-linux/fs/fat16_noheads.img.xz"},
                    FatCase{"Fat32Cp850", "util-linux/fs/fat32_cp850_O_tilde.img.xz"},
                    FatCase{"Fat32Label64MB", "util-linux/fs/fat32_label_64MB.img.xz"},
                    FatCase{"Fat32TwoLabels",
                            "util-linux/fs/fat32_mkdosfs_label1_xp_label2.img.xz"},
                    FatCase{"Fat32XpNone", "util-linux/fs/fat32_xp_none.img.xz"},
                    FatCase{"SmallFat32", "util-linux/fs/small-fat32.img.xz"}),
    CaseName());

// ---- exFAT's and NTFS's backup boot sectors ----

struct BackupCase {
    const char* name;
    const char* file;
    const char* type; // wipefs's
    const char* title;
    const char* jump; // a line whose sector the tool gives
    std::function<std::uint64_t(const CorpusImage&)> toolSector;
};

class CorpusBackupBoot : public testing::TestWithParam<BackupCase> {};

TEST_P(CorpusBackupBoot, IsNamedAsTheBackupAndLeadsToThePrimary) {
    const CorpusImage image(GetParam().file);
    SKIP_WITHOUT(image);
    const std::uint64_t primary = image.wipefsOffsets(GetParam().type).at(0) / 512;
    const Description description = image.describe(primary);
    EXPECT_FALSE(description.damaged()) << allText(description);
    const std::uint64_t expected = GetParam().toolSector(image);
    EXPECT_EQ(jumpOf(description, GetParam().jump), expected);

    const Description copy = image.describe(jumpOf(description, "Reserve-opstart"));
    EXPECT_EQ(copy.title, GetParam().title);
    EXPECT_FALSE(copy.damaged()) << allText(copy);
    EXPECT_EQ(jumpOf(copy, "Primaire opstart"), primary);
    EXPECT_EQ(jumpOf(copy, GetParam().jump), expected);
}

INSTANTIATE_TEST_SUITE_P(Images, CorpusBackupBoot,
                         testing::Values(BackupCase{"ExFat", "util-linux/fs/exfat.img.xz", "exfat",
                                                    "exFAT-opstartsector (reservekopie)", "FAT's",
                                                    [](const CorpusImage& i) {
                                                        return numberAfter(i.tool("dump.exfat"),
                                                                           "FAT Offset");
                                                    }},
                                         BackupCase{"Ntfs", "util-linux/fs/ntfs.img.xz", "ntfs",
                                                    "NTFS-opstartsector (reservekopie)", "MFT",
                                                    [](const CorpusImage& i) {
                                                        const std::string info =
                                                            i.tool("ntfsinfo -m -f");
                                                        return numberAfter(info, "FILE_MFT:") *
                                                               numberAfter(info, "Cluster Size:") /
                                                               numberAfter(info, "Sector Size:");
                                                    }}),
                         CaseName());

// ---- swap of every page size and byte order, and version 0 ----

struct SwapCase {
    const char* name;
    const char* file;
};

class CorpusSwap : public testing::TestWithParam<SwapCase> {};

TEST_P(CorpusSwap, ReadsWhatBlkidReportsAtTheSignatureWipefsNames) {
    const CorpusImage image(GetParam().file);
    SKIP_WITHOUT(image);
    const std::uint64_t signature = image.wipefsOffsets("swap").at(0);
    const Description description = image.describe(signature / 512, false);
    const std::string text = allText(description);
    EXPECT_EQ(description.title, "Linux swap");
    EXPECT_FALSE(description.damaged()) << text;
    // The signature ends the first page, which begins the area.
    const std::uint64_t page = signature + 10;
    EXPECT_EQ(jumpOf(description, "Begin"), 0u);
    EXPECT_EQ(lineStarting(description, "Versie")->text.substr(20, 1), image.blkid("VERSION"));
    if (image.blkid("VERSION") == "0") return;
    EXPECT_EQ(jumpOf(description, "Kop"), 2u);
    EXPECT_NE(text.find(image.blkid("UUID")), std::string::npos) << text;
    EXPECT_NE(text.find("\"" + image.blkid("LABEL") + "\""), std::string::npos) << text;
    const Line* size = lineStarting(description, "Paginagrootte");
    if (page == 4096)
        EXPECT_EQ(size, nullptr) << text;
    else
        EXPECT_NE(text.find("Paginagrootte       " + std::to_string(page) + " bytes"),
                  std::string::npos)
            << text;
}

INSTANTIATE_TEST_SUITE_P(
    Images, CorpusSwap,
    testing::Values(SwapCase{"Version0", "util-linux/fs/swap0.img.xz"},
                    SwapCase{"Version1", "util-linux/fs/swap1.img.xz"},
                    SwapCase{"Big", "util-linux/fs/swap1-big.img.xz"},
                    SwapCase{"BigEndian4K", "util-linux/mkswap/BE-4096.img.xz"},
                    SwapCase{"BigEndian8K", "util-linux/mkswap/BE-8192.img.xz"},
                    SwapCase{"LittleEndian4K", "util-linux/mkswap/LE-4096.img.xz"},
                    SwapCase{"LittleEndian8K", "util-linux/mkswap/LE-8192.img.xz"}),
    CaseName());

// ---- ext: an external journal ----

TEST(CorpusExt, AnExternalJournalIsNamedAsBlkidAndDumpe2fsNameIt) {
    const char* file = "util-linux/fs/jbd.img.xz";
    const CorpusImage image(file);
    if (!image.present) GTEST_SKIP() << "no corpus image at " << (kCorpus / file);
    const Description description = image.describe(image.wipefsOffsets("jbd").at(0) / 512, false);
    EXPECT_EQ(description.title, image.blkid("TYPE") + "-superblok (extern journaal)");
    EXPECT_NE(image.tool("dumpe2fs -h").find("journal_dev"), std::string::npos);
    EXPECT_NE(allText(description).find("journal_dev"), std::string::npos) << allText(description);
    EXPECT_FALSE(description.damaged()) << allText(description);
}

// ---- LUKS2: the second copy, where a swap overwrote the first ----

TEST(CorpusLuks, OnlyTheSecondaryHeaderLeftIsFoundAndItsMissingPrimaryReported) {
    const char* file = "util-linux/fs/swap-luks.img.xz";
    const CorpusImage image(file);
    if (!image.present) GTEST_SKIP() << "no corpus image at " << (kCorpus / file);
    const std::uint64_t at = image.wipefsOffsets("crypto_LUKS").at(0) / 512;
    const Description description = image.describe(at, false);
    EXPECT_EQ(description.title, "LUKS" + image.blkid("VERSION") + "-kop (reservekopie)");
    EXPECT_NE(allText(description).find(image.blkid("UUID")), std::string::npos);
    // cryptsetup finds no header it can use: the first copy is gone.
    EXPECT_NE(commandOutput("(cryptsetup luksDump img 2>&1)").find("not a valid LUKS device"),
              std::string::npos);
    const Line* primary = lineStarting(description, "Primaire kop");
    ASSERT_NE(primary, nullptr) << allText(description);
    EXPECT_TRUE(primary->damaged) << allText(description);
    EXPECT_NE(primary->text.find("ONTBREEKT"), std::string::npos) << primary->text;
    // And the swap made over it is still found at its own signature.
    EXPECT_EQ(image.describe(image.wipefsOffsets("swap").at(0) / 512, false).title, "Linux swap");
}

// ---- partition tables: CHS in the geometry the table was written in ----

struct TableCase {
    const char* name;
    const char* file;
};

class CorpusTable : public testing::TestWithParam<TableCase> {};

TEST_P(CorpusTable, ChsIsRedOnlyWhereSfdiskFindsFault) {
    const CorpusImage image(GetParam().file);
    SKIP_WITHOUT(image);
    ASSERT_NE(image.tool("sfdisk -V").find("No errors detected"), std::string::npos);
    // Every table of the drive: the MBR and each EBR that sfdisk's logical partitions have in
    // front of them, found by the links.
    std::vector<std::uint64_t> records = {0};
    for (std::size_t i = 0; i < records.size() && i < 64; ++i) {
        const Description table = image.describe(records[i]);
        EXPECT_EQ(allText(table).find("CHS klopt niet"), std::string::npos) << allText(table);
        EXPECT_NE(allText(table).find("CHS klopt ("), std::string::npos) << allText(table);
        for (const Line& line : table.lines)
            if ((line.text.rfind("Volgende EBR: type", 0) == 0 ||
                 (i == 0 && line.text.find("Uitgebreid") != std::string::npos)) &&
                line.jump)
                records.push_back(*line.jump);
    }
    // On the extended partition's own device, placed by the drive's table.
    const std::string json = image.tool("sfdisk --json");
    const std::regex extended(R"x("start":\s*(\d+),\s*"size":\s*(\d+),\s*"type":\s*"(5|f|85)")x");
    std::smatch m;
    if (!std::regex_search(json, m, extended)) return;
    const std::uint64_t start = std::stoull(m[1]);
    SectorPlace place{0, false, 2, {}};
    for (int number = 1; number <= 4; ++number) {
        SectorPlace located;
        locatePartition(located, image.sector(0), number);
        if (located.extendedPartition) place = located;
    }
    ASSERT_EQ(place.startOnDrive, start);
    place.sector = 0;
    place.wholeDrive = false;
    place.deviceSectors = 2;
    const std::string device = image.bytes.substr(start * 512, 1024);
    const Description ebr =
        describeSector(device.substr(0, 512), place, [&](std::uint64_t first, std::uint64_t count) {
            return first < 2 ? device.substr(first * 512, count * 512) : std::string();
        });
    EXPECT_EQ(allText(ebr).find("CHS klopt niet"), std::string::npos) << allText(ebr);
    EXPECT_FALSE(ebr.damaged()) << allText(ebr);
}

INSTANTIATE_TEST_SUITE_P(Images, CorpusTable,
                         testing::Values(TableCase{"LogicalPartitions", "mbrman/disk2.img.xz"},
                                         TableCase{"Primaries", "mbrman/disk1.img.xz"},
                                         TableCase{"Isohybrid", "util-linux/isosize/sample.iso.xz"},
                                         TableCase{"DosWithBsd", "util-linux/pt/dos+bsd.img.xz"}),
                         CaseName());

// ---- a GPT written for 4096-byte sectors ----

TEST(CorpusGpt, ATableForLargeSectorsIsDecodedInThemAsFdiskDecodesIt) {
    const char* file = "gptman/disk2.img.xz";
    const CorpusImage image(file);
    if (!image.present) GTEST_SKIP() << "no corpus image at " << (kCorpus / file);
    const std::string fdisk = image.tool("fdisk -b 4096 -l -o Start,End,Type-UUID,UUID");
    const std::uint64_t scale = numberAfter(fdisk, "Units: sectors of 1 *") / 512;
    ASSERT_GT(scale, 1u);
    const Description guard = image.describe(0);
    EXPECT_FALSE(guard.damaged()) << allText(guard);
    const std::uint64_t at = jumpOf(guard, "GPT-kop");
    EXPECT_EQ(at, scale);
    const Description header = image.describe(at);
    EXPECT_FALSE(header.damaged()) << allText(header);
    EXPECT_NE(fdisk.find(lineStarting(header, "Disk-GUID")->text.substr(20)), std::string::npos);
    // fdisk's partitions, in its sectors, are the header's in the view's.
    static const std::regex row(R"x(\n\s*(\d+)\s+(\d+)\s+([0-9A-F-]{36})\s+([0-9A-F-]{36}))x");
    std::vector<std::uint64_t> starts;
    for (std::sregex_iterator m(fdisk.begin(), fdisk.end(), row), end; m != end; ++m)
        starts.push_back(std::stoull((*m)[1]) * scale);
    ASSERT_FALSE(starts.empty()) << fdisk;
    std::vector<std::uint64_t> jumps;
    for (const Line& line : header.lines)
        if (line.text.rfind("Partitie ", 0) == 0) jumps.push_back(*line.jump);
    EXPECT_EQ(jumps, starts) << allText(header);
    const Description entries = image.describe(jumpOf(header, "Ingangen"));
    EXPECT_EQ(jumpOf(entries, "Ingang 1"), starts.at(0)) << allText(entries);
    // In the view's own sectors no table lies at sector 1: no ghost partitions there.
    EXPECT_FALSE(image.describe(1).known);
}

} // namespace
