// The corpus: FAT, exFAT and NTFS, as blkid, fsck.fat, dump.exfat and ntfsinfo read them.

#include "tests/unit/StructureImages.h"

#include "console/Cp437.h"
#include "structure/BootSector.h"
#include "tests/support/CaseName.h"

#include <gtest/gtest.h>

#include <functional>
#include <regex>
#include <string>

using console::cp437Utf8;

namespace {

using namespace structure;

// ---- FAT: the kind its BPB gives, its label's bytes, its backup boot sector ----

using FatCase = CorpusCase;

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
    if (!label.empty()) {
        EXPECT_EQ(boot->label, label);
    }
    const std::string fsck = image.tool("fsck.fat -n -v", true);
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

INSTANTIATE_TEST_SUITE_P(
    Images, CorpusBackupBoot,
    testing::Values(BackupCase{"ExFat", "util-linux/fs/exfat.img.xz", "exfat",
                               "exFAT-opstartsector (reservekopie)", "FAT's",
                               [](const CorpusImage& i) {
                                   return numberAfter(i.tool("dump.exfat"), "FAT Offset");
                               }},
                    BackupCase{"Ntfs", "util-linux/fs/ntfs.img.xz", "ntfs",
                               "NTFS-opstartsector (reservekopie)", "MFT",
                               [](const CorpusImage& i) {
                                   // Its error output too, for a
                                   // failure to say why.
                                   const std::string volume = i.tool("ntfsinfo -m -f", true);
                                   const std::uint64_t sector = numberAfter(volume, "Sector Size:");
                                   return sector == 0
                                              ? 0
                                              : numberAfter(volume, "FILE_MFT:") *
                                                    numberAfter(volume, "Cluster Size:") / sector;
                               }}),
    CaseName());

} // namespace
