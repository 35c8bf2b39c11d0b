// The structure view over disk images that other projects made (../shared/corpus, beside the
// repository), each field held against what the field's own tools say of the same bytes: the
// sectors visited are the ones the tools name, and a line stands out as damaged only where a
// tool reports the fault too.

#include "console/Cp437.h"
#include "structure/BootSector.h"
#include "structure/Bytes.h"
#include "structure/Describe.h"

#include "tests/support/CaseName.h"
#include "tests/support/CommandOutput.h"
#include "tests/support/StructureDisk.h"
#include "tests/support/WorkDirectory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

using console::cp437Utf8;

namespace {

using namespace structure;

// QDM_CORPUS is a macro that the build has to define as the corpus directory. Rows name their
// images relative to it.
const std::filesystem::path kCorpus = QDM_CORPUS;

// One image of the corpus, unpacked into a directory of its own as "img" and padded to whole
// sectors, as a drive is.
struct CorpusImage : Disk {
    // As a member this directory is there before the constructor's body runs and lasts as long as
    // the image, so the tools can read the unpacked file at any point of a test.
    WorkDirectory work;
    // Stays false when the packed image does not exist or could not be unpacked. Tests look at it
    // before they use anything else of the image, and skip when it is false.
    bool present = false;

    // Returns early, with present still false, when there is no such file, so that a checkout
    // without the corpus skips its tests and does not fail them.
    explicit CorpusImage(const std::string& name) {
        const std::filesystem::path packed = kCorpus / name;
        if (!std::filesystem::exists(packed)) return;
        // The two commands are joined by &&, so truncate runs only after xz has succeeded. "%512"
        // rounds the size up to a multiple of 512: a file of 1000 bytes becomes 1024, and one of
        // 1024 stays as it is. The bare name "img" must mean the same file as work.path() / "img"
        // in tool(), so the current directory has to be the work directory.
        const std::string line = "xz -dc '" + packed.string() + "' > img && truncate -s %512 img";
        // system gives the shell's status, which is 0 only when both commands succeeded. An absent
        // xz therefore leads to a skipped test as well.
        present = std::system(line.c_str()) == 0;
        bytes = readFile("img");
    }
    // A tool's output over the image, named by its whole path: ntfs-3g's tools take a short name
    // for one that may be mounted elsewhere. With `errors`, its error output comes along.
    std::string tool(const std::string& command, bool errors = false) const {
        // The path is put last and in single quotes, so a command must be written such that its
        // file argument comes at the end, as in "btrfs inspect-internal dump-super -s 1".
        const std::string line = command + " '" + (work.path() / "img").string() + "'";
        // The parentheses make a subshell, so that the redirection holds for the whole command
        // line, whatever the command is made of.
        return commandOutput(errors ? "(" + line + " 2>&1)" : line);
    }
    // One value of blkid -p, as the bytes stand on the disk.
    std::string blkid(const std::string& tag) const {
        // A tag that blkid does not report gives an empty string. A test that builds a quoted
        // label from it then expects the two quotes with nothing between them.
        std::string value = tool("blkid -p -o value -s " + tag);
        // Just the line break that ends blkid's output is dropped. Blanks that belong to the value
        // stay, so they count in a comparison.
        if (!value.empty() && value.back() == '\n') value.pop_back();
        return value;
    }
    // Where wipefs finds a signature of `type`, in bytes.
    std::vector<std::uint64_t> wipefsOffsets(const std::string& type) const {
        // The option -n keeps wipefs from erasing anything. The two columns are read as pairs of
        // words, and the result keeps wipefs's order, on which at(0) in the tests relies. With no
        // signature of the type the list is empty, and at(0) then throws, which GoogleTest reports
        // as a failure of that test.
        std::istringstream lines(tool("wipefs -n --noheadings -O OFFSET,TYPE"));
        std::vector<std::uint64_t> offsets;
        std::string offset, found;
        // Offsets are printed in hexadecimal, and base 16 accepts the 0x before them: "0x438"
        // becomes 1080. The type must match as a whole word, so asking for "gpt" does not bring in
        // "PMBR".
        while (lines >> offset >> found)
            if (found == type) offsets.push_back(std::stoull(offset, nullptr, 16));
        return offsets;
    }
};

// A macro and not a function, because GTEST_SKIP returns from the function it stands in, which
// must be the test body. It uses GetParam(), so it fits parameterised tests; the plain ones write
// the same check out with their own file name.
#define SKIP_WITHOUT(image)                                                                        \
    if (!(image).present) GTEST_SKIP() << "no corpus image at " << (kCorpus / GetParam().file)

// The first number after `label` in `text`.
std::uint64_t numberAfter(const std::string& text, const std::string& label) {
    // The first occurrence counts. Where a label occurs more than once, the caller must pass a
    // longer one or cut the text first, as the FAT test does with "First FAT".
    const std::size_t at = text.find(label);
    if (at == std::string::npos) {
        // ADD_FAILURE marks the test as failed but lets it go on, so callers get a 0 to compute
        // with. One that divides by the result has to look for that 0 itself.
        ADD_FAILURE() << "no \"" << label << "\" in:\n" << text;
        return 0;
    }
    // Whatever stands between the label and the first digit is passed over, and stoull stops at
    // the first character after the digits. With the label "(sector" the text "(sector 32)" gives
    // 32.
    return std::stoull(text.substr(text.find_first_of("0123456789", at + label.size())));
}

// Many comparisons go through here, as a jump is what ties one described sector to the next. An
// absent line and a line without a jump fail in the same way, with the whole description in the
// message.
std::uint64_t jumpOf(const Description& description, const std::string& start) {
    const Line* line = lineStarting(description, start);
    if (!line || !line->jump) {
        ADD_FAILURE() << "no jump \"" << start << "\" in:\n" << allText(description);
        // All bits set is a sector number that no image reaches, so a comparison after the failure
        // does not succeed by chance, as it could with 0.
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

// blkid gives the kind, serial and label, and fsck.fat the sizes and the place of the FAT. Two
// kinds of image leave early: one cut short of its volume, for which fsck.fat gives no total, and
// FAT12 or FAT16, which have no backup boot sector.
TEST_P(CorpusFat, ReadsWhatBlkidAndFsckFatReport) {
    const CorpusImage image(GetParam().file);
    SKIP_WITHOUT(image);
    const auto boot = decodeBootSector(image.sector(0));
    ASSERT_TRUE(boot);
    EXPECT_EQ(boot->name(), image.blkid("VERSION"));
    EXPECT_EQ(boot->serialText(), image.blkid("UUID"));
    // Each byte of a label in a DOS code page as the screen's own glyph for it.
    std::string label;
    // The cast matters for bytes from 0x80 on: where char is signed they are negative, and as
    // std::uint8_t they become the code page's index again, 0x8E for instance 142.
    for (const char c : image.blkid("LABEL_FATBOOT"))
        label += cp437Utf8(static_cast<std::uint8_t>(c));
    // An image for which blkid reports no boot sector label has nothing to compare, so the decoded
    // label is not judged there.
    if (!label.empty()) {
        EXPECT_EQ(boot->label, label);
    }
    // Error output is included, since the messages searched for below need not come on the
    // standard output.
    const std::string fsck = image.tool("fsck.fat -n -v", true);
    const Description description = image.describe(0);
    // An image cut short of its volume's end: fsck.fat cannot read the last sector, and F9
    // says the volume is larger than the drive.
    if (fsck.find("Failed to read sector") != std::string::npos) {
        // Damage is expected here: the boot sector counts more sectors than the image has, and
        // that very line must stand out. The checks after the return need fsck.fat's full report.
        EXPECT_GT(boot->totalSectors, image.sectors());
        EXPECT_TRUE(lineStarting(description, "Sectoren totaal")->damaged) << allText(description);
        return;
    }
    std::smatch total;
    ASSERT_TRUE(std::regex_search(fsck, total, std::regex(R"((\d+) sectors total)"))) << fsck;
    EXPECT_EQ(boot->totalSectors, std::stoull(total[1]));
    // The text is cut at "First FAT" before the search, because "(sector" could also match an
    // earlier line. From "First FAT starts at byte 16384 (sector 32)" the result is 32.
    const std::uint64_t firstFat = numberAfter(fsck.substr(fsck.find("First FAT")), "(sector");
    // A FAT32 with fewer clusters than FAT32 has stands out, as fsck.fat warns of it.
    const bool warned = fsck.find("less than the required") != std::string::npos;
    // An equality in both directions: the description must be damaged when fsck.fat warns, and
    // must not be when it does not. The same holds for the backup further on.
    EXPECT_EQ(description.damaged(), warned) << allText(description);
    EXPECT_EQ(jumpOf(description, "FAT's"), firstFat);
    if (boot->kind != FileSystem::Fat32) return;

    // From the primary the test follows the jump to the copy, and from the copy the jump back. The
    // copy must lead to the same first FAT, so its sector numbers are counted from the volume's
    // start and not from where the copy lies.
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
    // A function for each row, as the tools state the place differently: one prints a sector, the
    // other a cluster that has to be converted.
    std::function<std::uint64_t(const CorpusImage&)> toolSector;
};

class CorpusBackupBoot : public testing::TestWithParam<BackupCase> {};

// The jump named in the row is checked twice against one expected sector, first from the primary
// and then from the copy. The copy is found through the primary's own jump, so a wrong jump there
// shows as a wrong title here.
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
                                   // dump.exfat prints this offset in sectors, so it can be
                                   // compared with the jump as it is.
                                   return numberAfter(i.tool("dump.exfat"), "FAT Offset");
                               }},
                    BackupCase{"Ntfs", "util-linux/fs/ntfs.img.xz", "ntfs",
                               "NTFS-opstartsector (reservekopie)", "MFT",
                               [](const CorpusImage& i) {
                                   // Its error output too, for a
                                   // failure to say why.
                                   const std::string volume = i.tool("ntfsinfo -m -f", true);
                                   const std::uint64_t sector = numberAfter(volume, "Sector Size:");
                                   // numberAfter gives 0 when ntfsinfo printed no sector size, and
                                   // the test has then failed already; the check keeps the
                                   // division below from dividing by zero. Otherwise a cluster
                                   // number becomes a sector: cluster 4 of 4096 bytes, with
                                   // sectors of 512, is 4 * 4096 / 512 = 32.
                                   return sector == 0
                                              ? 0
                                              : numberAfter(volume, "FILE_MFT:") *
                                                    numberAfter(volume, "Cluster Size:") / sector;
                               }}),
    CaseName());

// ---- swap of every page size and byte order, and version 0 ----

struct SwapCase {
    const char* name;
    const char* file;
};

class CorpusSwap : public testing::TestWithParam<SwapCase> {};

// The comparison starts from the signature, at the end of the first page, and not from the start
// of the area. This checks that the view finds its way back to the header from there, for each
// page size in the table.
TEST_P(CorpusSwap, ReadsWhatBlkidReportsAtTheSignatureWipefsNames) {
    const CorpusImage image(GetParam().file);
    SKIP_WITHOUT(image);
    const std::uint64_t signature = image.wipefsOffsets("swap").at(0);
    // The signature is the last ten bytes of its page, so its sector is the page's last: sector 7
    // for pages of 4096 bytes and sector 15 for 8192.
    const Description description = image.describe(signature / 512, false);
    const std::string text = allText(description);
    EXPECT_EQ(description.title, "Linux swap");
    EXPECT_FALSE(description.damaged()) << text;
    // The signature ends the first page, which begins the area.
    const std::uint64_t page = signature + 10;
    EXPECT_EQ(jumpOf(description, "Begin"), 0u);
    // The version is the single character in column 20, where the values begin. It is compared as
    // text, so "0" and "1" need no conversion.
    EXPECT_EQ(lineStarting(description, "Versie")->text.substr(20, 1), image.blkid("VERSION"));
    if (image.blkid("VERSION") == "0") return;
    // Past this point the area is version 1, whose header begins at byte 1024, or sector 2. The
    // UUID and label come from there.
    EXPECT_EQ(jumpOf(description, "Kop"), 2u);
    EXPECT_NE(text.find(image.blkid("UUID")), std::string::npos) << text;
    EXPECT_NE(text.find("\"" + image.blkid("LABEL") + "\""), std::string::npos) << text;
    const Line* size = lineStarting(description, "Paginagrootte");
    // The line is expected to be absent for 4096 and present for other sizes, so both an unneeded
    // and a missing line fail.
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
    // The magic lies where that of an ext file system does, at byte 1080, which makes this sector
    // 2. The title must nevertheless tell the journal from a file system.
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
    // The surviving copy has a magic of its own and lies behind the primary's place, so wipefs
    // still names it. Its sector, not 0, is where the description starts.
    const std::uint64_t at = image.wipefsOffsets("crypto_LUKS").at(0) / 512;
    const Description description = image.describe(at, false);
    EXPECT_EQ(description.title, "LUKS" + image.blkid("VERSION") + "-kop (reservekopie)");
    EXPECT_NE(allText(description).find(image.blkid("UUID")), std::string::npos);
    // cryptsetup finds no header it can use: the first copy is gone.
    EXPECT_NE(image.tool("cryptsetup luksDump", true).find("not a valid LUKS device"),
              std::string::npos);
    const Line* primary = lineStarting(description, "Primaire kop");
    // This has to be an ASSERT, as the next lines read through the pointer. They expect the line
    // to be present and red: a primary that is gone is reported, not left out.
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

// The links are followed from sector 0 and the partitions met on the way are collected, to be held
// against sfdisk's list. Each table must also say outright that its CHS values are right, so a
// view that stayed silent about CHS would not pass.
TEST_P(CorpusTable, ChsIsRedOnlyWhereSfdiskFindsFault) {
    const CorpusImage image(GetParam().file);
    SKIP_WITHOUT(image);
    ASSERT_NE(image.tool("sfdisk -V").find("No errors detected"), std::string::npos);
    // Every table of the drive: the MBR and each EBR that sfdisk's logical partitions have in
    // front of them, found by the links.
    // Each table's partitions, primary or logical, in sfdisk's order, are sfdisk's.
    std::vector<std::uint64_t> records = {0};
    std::vector<std::pair<std::uint64_t, std::uint64_t>> decoded;
    // New tables are appended to the list during the walk, so its size is read again in each
    // round. The cap of 64 ends a chain of EBRs that refers back to itself.
    for (std::size_t i = 0; i < records.size() && i < 64; ++i) {
        const Description table = image.describe(records[i]);
        EXPECT_EQ(allText(table).find("CHS klopt niet"), std::string::npos) << allText(table);
        EXPECT_NE(allText(table).find("CHS klopt ("), std::string::npos) << allText(table);
        for (std::size_t at = 0; at < table.lines.size(); ++at) {
            const Line& line = table.lines[at];
            const bool extended = line.text.find("Uitgebreid") != std::string::npos;
            // For i == 0 the table is the MBR, where an extended entry points to the first EBR.
            // Further on only the line for the next EBR may be followed.
            if (extended && line.jump && (i == 0 || line.text.rfind("Volgende EBR: type", 0) == 0))
                records.push_back(*line.jump);
            const bool entry = line.text.rfind(i == 0 ? "Partitie " : "Logische partitie:", 0) == 0;
            // An entry takes two lines: the jump on the first is the partition's start, and the
            // second holds its size after a comma and a blank.
            if (entry && !extended && line.jump && at + 1 < table.lines.size())
                decoded.push_back({*line.jump, numberAfter(table.lines[at + 1].text, ", ")});
        }
    }
    std::sort(decoded.begin(), decoded.end());
    std::vector<std::pair<std::uint64_t, std::uint64_t>> listed;
    // sfdisk writes an MBR type as hexadecimal digits without a prefix. 5, f and 85 are the
    // extended ones; they appear in sfdisk's list but were passed over while decoding, so they
    // must go here too.
    for (const Partition& partition : partitionsOfJson(image.tool("sfdisk --json")))
        if (partition.type != "5" && partition.type != "f" && partition.type != "85")
            listed.push_back({partition.start, partition.size});
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(decoded, listed);
    // On the extended partition's own device, placed by the drive's table.
    const std::string json = image.tool("sfdisk --json");
    const std::regex extended(R"x("start":\s*(\d+),\s*"size":\s*(\d+),\s*"type":\s*"(5|f|85)")x");
    std::smatch m;
    // A drive without an extended partition has passed by now, and the rest has nothing to look
    // at.
    if (!std::regex_search(json, m, extended)) return;
    const std::uint64_t start = std::stoull(m[1]);
    SectorPlace place{0, false, 2, {}};
    // Each of the MBR's four slots is located afresh, so nothing of one slot remains in the next.
    // The extended one gives the place that the EBR's CHS values are judged by, as these count
    // from the start of the drive.
    for (int number = 1; number <= 4; ++number) {
        SectorPlace located;
        locatePartition(located, image.sector(0), number);
        if (located.extendedPartition) place = located;
    }
    // Ties the located slot to the one that sfdisk lists. After this the place is turned into that
    // of sector 0 on a device of two sectors, while its position on the drive is kept.
    ASSERT_EQ(place.startOnDrive, start);
    place.sector = 0;
    place.wholeDrive = false;
    place.deviceSectors = 2;
    // Two sectors are all that Linux shows of an extended partition. A reader over the whole image
    // would hide a decoder that reads beyond them, so the lambda below answers from this piece
    // alone.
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
    // fdisk's unit line gives 4096, and 4096 / 512 is 8, the factor between the two ways of
    // counting. The assertion that it is above 1 keeps the test from passing on a table for
    // ordinary sectors.
    const std::uint64_t scale = numberAfter(fdisk, "Units: sectors of 1 *") / 512;
    ASSERT_GT(scale, 1u);
    const Description guard = image.describe(0);
    EXPECT_FALSE(guard.damaged()) << allText(guard);
    const std::uint64_t at = jumpOf(guard, "GPT-kop");
    // The header stands at sector 1 of the table's own sectors, which is sector 8 here. The test
    // goes there by the protective MBR's jump, as a user would.
    EXPECT_EQ(at, scale);
    const Description header = image.describe(at);
    EXPECT_FALSE(header.damaged()) << allText(header);
    EXPECT_NE(fdisk.find(lineStarting(header, "Disk-GUID")->text.substr(20)), std::string::npos);
    // fdisk's partitions, in its sectors, are the header's in the view's.
    static const std::regex row(R"x(\n\s*(\d+)\s+(\d+)\s+([0-9A-F-]{36})\s+([0-9A-F-]{36}))x");
    std::vector<std::uint64_t> starts;
    // The second iterator, made without arguments, marks the end. Each match is one partition
    // line, and its start is scaled: 256 * 8 gives 2048.
    for (std::sregex_iterator m(fdisk.begin(), fdisk.end(), row), end; m != end; ++m)
        starts.push_back(std::stoull((*m)[1]) * scale);
    ASSERT_FALSE(starts.empty()) << fdisk;
    std::vector<std::uint64_t> jumps;
    for (const Line& line : header.lines)
        if (line.text.rfind("Partitie ", 0) == 0) jumps.push_back(*line.jump);
    EXPECT_EQ(jumps, starts) << allText(header);
    // The array of entries is reached through the header's jump, and its first entry must lead to
    // the first partition, so the entries are scaled in the same way as the header's list.
    const Description entries = image.describe(jumpOf(header, "Ingangen"));
    EXPECT_EQ(jumpOf(entries, "Ingang 1"), starts.at(0)) << allText(entries);
    // In the view's own sectors no table lies at sector 1: no ghost partitions there.
    EXPECT_FALSE(image.describe(1).known);
}

// ---- the formats a user meets next: each at the sector wipefs names ----

// The value column of the line that starts with `name`; "" when there is none.
std::string valueOf(const Description& description, const std::string& name) {
    // Names are padded so that values begin in column 20. A line of 20 characters or fewer has no
    // value and gives the same empty string as an absent line, where substr alone would throw on a
    // shorter one.
    const Line* line = lineStarting(description, name);
    return line && line->text.size() > 20 ? line->text.substr(20) : std::string();
}

// The text after `label` on its line of a tool's output, blanks around it dropped.
std::string toolValue(const std::string& text, const std::string& label) {
    // The first match counts. Callers put a line break before a label that is also the tail of
    // another: "\ndblocks" does not match inside fdblocks.
    const std::size_t at = text.find(label);
    // The text returned for an absent label cannot pass for a value, and it shows in the failure
    // message which label was sought. checkXfs looks for its first characters to learn that there
    // is no crc field.
    if (at == std::string::npos) return "<no " + label + ">";
    // Blanks, colons and equals signs are skipped, as the tools separate label and value
    // differently. "Block count:   8192" and "blocksize = 4096" give 8192 and 4096. A line break
    // is not skipped, so a label with nothing behind it on its line gives an empty value.
    const std::size_t from = text.find_first_not_of(" \t:=", at + label.size());
    std::string value = text.substr(from, text.find('\n', from) - from);
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t'))
        value.pop_back();
    return value;
}

// Changes the letters A to F and no others, which is enough to compare a checksum in capitals with
// a tool's small letters.
std::string lower(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'F') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

struct FormatCase {
    const char* name;
    const char* file;
    const char* type;  // wipefs's name of the signature
    const char* title; // what F9 calls the sector wipefs names
    // Receives the image, the description already made of the signature's sector, and that
    // sector's number. Checks that need no sector leave the last parameter unnamed.
    std::function<void(const CorpusImage&, const Description&, std::uint64_t sector)> check;
    bool cutShort = false; // the image ends before the volume does: its check says what is red
};

class CorpusFormat : public testing::TestWithParam<FormatCase> {};

// What all formats share is checked here: a signature is found, the sector has the right title,
// and nothing is red. The row's own function then compares the fields. An image marked as cut
// short skips the check for red lines, which its function has to make itself.
TEST_P(CorpusFormat, ReadsWhatTheFieldsToolsReport) {
    const CorpusImage image(GetParam().file);
    SKIP_WITHOUT(image);
    const std::vector<std::uint64_t> offsets = image.wipefsOffsets(GetParam().type);
    ASSERT_FALSE(offsets.empty());
    const std::uint64_t sector = offsets.at(0) / 512;
    const Description description = image.describe(sector, false);
    EXPECT_EQ(description.title, GetParam().title);
    if (!GetParam().cutShort) {
        EXPECT_FALSE(description.damaged()) << allText(description);
    }
    GetParam().check(image, description, sector);
}

// The checks of each format: the fields against the tool's output of the same bytes.
void checkLvm(const CorpusImage& image, const Description& label, std::uint64_t) {
    const std::string pvck = image.tool("pvck --dump headers");
    const auto hex = [](const std::string& text) {
        // pvck's number is parsed and written anew in the view's own form with eight digits, so a
        // difference in prefix, capitals or leading zeros does not count as a difference in value.
        return structure::hexNumber(std::stoull(text, nullptr, 16), 8);
    };
    EXPECT_EQ(valueOf(label, "CRC"), hex(toolValue(pvck, "label_header.crc")) + " klopt");
    std::string uuid = valueOf(label, "PV-UUID");
    EXPECT_EQ(uuid, image.blkid("UUID"));
    // blkid writes the UUID with dashes and pvck without them. The dashes are removed after the
    // first comparison, so both tools are used for the same value.
    uuid.erase(std::remove(uuid.begin(), uuid.end(), '-'), uuid.end());
    EXPECT_EQ(uuid, toolValue(pvck, "pv_header.pv_uuid"));
    EXPECT_EQ(valueOf(label, "Grootte"), toolValue(pvck, "pv_header.device_size") + " bytes");
    EXPECT_EQ(jumpOf(label, "Gegevens"),
              std::stoull(toolValue(pvck, "pv_header.disk_locn[0].offset")) / 512);
    // The list of data areas ends with an empty entry, and the metadata areas follow it. With one
    // data area that puts the data at index 0, the end mark at 1 and the metadata at 2. Offsets
    // are in bytes, hence the division by 512.
    const std::uint64_t area = std::stoull(toolValue(pvck, "pv_header.disk_locn[2].offset")) / 512;
    EXPECT_EQ(jumpOf(label, "Metadata"), area);
    // The metadata area has a header and a checksum of its own, so it is described as a second
    // sector. Its way back must lead to sector 0, where the physical volume begins.
    const Description header = image.describe(area, false);
    EXPECT_EQ(header.title, "LVM2-metadatagebied");
    EXPECT_FALSE(header.damaged()) << allText(header);
    EXPECT_EQ(valueOf(header, "CRC"), hex(toolValue(pvck, "mda_header_1.checksum")) + " klopt");
    EXPECT_EQ(valueOf(header, "Grootte"), toolValue(pvck, "mda_header_1.size") + " bytes");
    EXPECT_EQ(jumpOf(header, "Fysiek volume"), 0u);
}

void checkMd(const CorpusImage& image, const Description& description, std::uint64_t) {
    const std::string examine = image.tool("mdadm --examine");
    // mdadm names the array's identifier "Array UUID" for version 1 superblocks and plain "UUID"
    // for 0.90. The blanks before the second label keep it from matching in the middle of a word.
    const std::string uuid = examine.find("Array UUID") != std::string::npos
                                 ? toolValue(examine, "Array UUID")
                                 : toolValue(examine, "  UUID");
    EXPECT_NE(allText(description).find(uuid), std::string::npos) << allText(description);
    const std::string sum = toolValue(examine, "Checksum");
    // The digits end at the first blank, and there are at most eight. mdadm drops leading zeros,
    // so they are put back: "1234abc - correct" gives "1234abc" and then "01234abc klopt".
    const std::string digits = sum.substr(0, std::min<std::size_t>(sum.find(' '), 8));
    EXPECT_EQ(lower(valueOf(description, "Controlesom")),
              std::string(8 - digits.size(), '0') + digits + " klopt");
    EXPECT_NE(toolValue(examine, "Checksum").find("correct"), std::string::npos);
    EXPECT_EQ(valueOf(description, "Niveau"), toolValue(examine, "Raid Level"));
    EXPECT_EQ(valueOf(description, "Gebeurtenissen"), toolValue(examine, "Events"));
    // Three characters are enough for both forms of the version: "1.2" stays whole, and "0.90.00"
    // becomes "0.9", which is found in "versie 0.90".
    EXPECT_NE(description.title.find(toolValue(examine, "Version").substr(0, 3)), std::string::npos)
        << description.title;
    // A 0.90 superblock has no data offset, array name or device UUID of this kind, so the check
    // ends here for it. The offset mdadm prints is in sectors already.
    if (examine.find("Data Offset") == std::string::npos) return;
    EXPECT_EQ(jumpOf(description, "Gegevens"), numberAfter(examine, "Data Offset"));
    EXPECT_EQ(valueOf(description, "Naam"), "\"" + toolValue(examine, "Name") + "\"");
    EXPECT_EQ(valueOf(description, "Apparaat-UUID"), toolValue(examine, "Device UUID"));
}

void checkXfs(const CorpusImage& image, const Description& description, std::uint64_t) {
    // Prints superblock 0 as "name = value" lines; -r opens the image for reading only. The labels
    // below begin with a line break, since names such as uuid also occur at the end of longer
    // ones.
    const std::string sb = image.tool("xfs_db -r -c 'sb 0' -c print");
    EXPECT_EQ(valueOf(description, "UUID"), image.blkid("UUID"));
    // xfsprogs 6 reads no file system with version 1 inodes: blkid's fields are all there is.
    if (sb.find("blocksize") == std::string::npos) return;
    EXPECT_EQ(valueOf(description, "Blokgrootte"), toolValue(sb, "\nblocksize") + " bytes");
    EXPECT_EQ(valueOf(description, "Blokken"),
              toolValue(sb, "\ndblocks") + ", vrij " + toolValue(sb, "\nfdblocks"));
    EXPECT_EQ(valueOf(description, "Groepen"),
              toolValue(sb, "\nagcount") + " x " + toolValue(sb, "\nagblocks") + " blokken");
    EXPECT_EQ(valueOf(description, "UUID"), toolValue(sb, "\nuuid"));
    EXPECT_EQ(valueOf(description, "Naam"), "\"" + image.blkid("LABEL") + "\"");
    // The journal's start is given in file system blocks. It is turned into bytes and then
    // sectors: block 100 of 4096 bytes lies at sector 800.
    EXPECT_EQ(jumpOf(description, "Journaal"),
              numberAfter(sb, "\nlogstart") * numberAfter(sb, "\nblocksize") / 512);
    const std::string crc = toolValue(sb, "\ncrc");
    // A version 4 superblock has no checksum, and toolValue then returns its "<no" text. The
    // description must have no CRC32C line either, so a checksum that does not exist is not
    // reported as right or wrong.
    if (crc.rfind("<no", 0) == 0) {
        EXPECT_EQ(lineStarting(description, "CRC32C"), nullptr);
        return;
    }
    EXPECT_NE(crc.find("(correct)"), std::string::npos) << crc;
    // From "0x1a2b3c4d (correct)" the two characters of the prefix are passed over and eight
    // digits taken.
    EXPECT_EQ(lower(valueOf(description, "CRC32C")), crc.substr(2, 8) + " klopt");
}

void checkBtrfs(const CorpusImage& image, const Description& description, std::uint64_t) {
    const std::string sb = image.tool("btrfs inspect-internal dump-super");
    // The tab in the label is needed: the tool also prints fields such as csum_type, which would
    // match a plain "csum" first.
    EXPECT_EQ(lower(valueOf(description, "CRC32C")),
              toolValue(sb, "\ncsum\t").substr(2, 8) + " klopt");
    EXPECT_NE(toolValue(sb, "\ncsum\t").find("[match]"), std::string::npos);
    EXPECT_EQ(valueOf(description, "UUID"), toolValue(sb, "\nfsid"));
    EXPECT_EQ(valueOf(description, "Eigen plaats"), "byte " + toolValue(sb, "\nbytenr"));
    EXPECT_EQ(valueOf(description, "Generatie"), toolValue(sb, "\ngeneration"));
    EXPECT_EQ(valueOf(description, "Grootte"), toolValue(sb, "\ntotal_bytes") + " bytes, " +
                                                   toolValue(sb, "\nbytes_used") + " in gebruik");
    EXPECT_NE(allText(description).find(toolValue(sb, "dev_item.uuid")), std::string::npos);
    // The copy at 64 MiB, where the image reaches it, as the tool reads it.
    const std::string mirror = image.tool("btrfs inspect-internal dump-super -s 1");
    const Line* copy = lineStarting(description, "Reservekopie");
    ASSERT_NE(copy, nullptr) << allText(description);
    // The jump to the copy is followed and compared with what the tool reads as mirror 1. The copy
    // stores its own position, 67108864 for 64 MiB, so "Eigen plaats" must differ from the
    // primary's, and its checksum with it.
    const Description second = image.describe(*copy->jump, false);
    EXPECT_EQ(second.title, "Btrfs-superblok (reservekopie)");
    EXPECT_EQ(valueOf(second, "Eigen plaats"), "byte " + toolValue(mirror, "\nbytenr"));
    EXPECT_EQ(lower(valueOf(second, "CRC32C")),
              toolValue(mirror, "\ncsum\t").substr(2, 8) + " klopt");
    // Any of the superblock's further sectors says what it is part of.
    EXPECT_EQ(jumpOf(image.describe(*copy->jump + 3, false), "Deel van"), *copy->jump);
}

// The lines from `name` on that continue under its value column, as one value.
std::string wrappedValue(const Description& description, const std::string& name) {
    // The state is one flag: set at the line that begins with the name, and kept for as long as
    // the lines after it begin with a blank.
    std::string value;
    bool in = false;
    for (const Line& line : description.lines) {
        if (line.text.rfind(name, 0) == 0)
            in = true;
        else if (!in || line.text[0] != ' ')
            in = false;
        // Each part is taken from column 20 and joined with one blank. A line ending in "ext_attr"
        // and a continuation "dir_index" give "ext_attr dir_index", as the tool prints it on one
        // line.
        if (in) value += (value.empty() ? "" : " ") + line.text.substr(20);
        // Stops at the first line behind the value, so a later line of the same name is not added
        // to it.
        if (!in && !value.empty()) break;
    }
    return value;
}

void checkIsoDescriptors(const CorpusImage& image, const Description& pvd, std::uint64_t sector) {
    // A descriptor is 2048 bytes, which is four sectors of the view. The third of them holds no
    // signature and must still point back to the first.
    EXPECT_EQ(jumpOf(image.describe(sector + 2, false), "Deel van"), sector);
    const Line* last = nullptr;
    // The loop keeps the last line of this name, as the descriptors are listed in order and the
    // final one must be the terminator of the set.
    for (const Line& line : pvd.lines)
        if (line.text.rfind("Beschrijving", 0) == 0) last = &line;
    ASSERT_NE(last, nullptr) << allText(pvd);
    EXPECT_EQ(image.describe(*last->jump, false).title, "ISO 9660: einde van de reeks");
}

void checkIso(const CorpusImage& image, const Description& description, std::uint64_t sector) {
    const std::string info = image.tool("isoinfo -d -i");
    EXPECT_EQ(valueOf(description, "Volumenaam"), "\"" + toolValue(info, "Volume id") + "\"");
    EXPECT_EQ(valueOf(description, "Systeem"), "\"" + toolValue(info, "System id") + "\"");
    EXPECT_EQ(wrappedValue(description, "Programma"),
              "\"" + toolValue(info, "Application id") + "\"");
    EXPECT_EQ(valueOf(description, "Blokgrootte"),
              toolValue(info, "Logical block size is") + " bytes");
    // The view writes more behind the number of blocks, so the value is cut at its first blank
    // before it is compared with isoinfo's bare number.
    EXPECT_EQ(valueOf(description, "Blokken").substr(0, valueOf(description, "Blokken").find(' ')),
              toolValue(info, "Volume size is"));
    checkIsoDescriptors(image, description, sector);
}

// An image cut short of its volume: isoinfo cannot read it, blkid reads the descriptor, and
// isosize gives the volume's size, which the image does not reach.
void checkCutIso(const CorpusImage& image, const Description& description, std::uint64_t) {
    EXPECT_EQ(valueOf(description, "Volumenaam"), "\"" + image.blkid("LABEL") + "\"");
    // blkid has no true UUID for ISO 9660 and forms one from the volume's date, which is why it is
    // compared with a date here.
    EXPECT_EQ(valueOf(description, "Gemaakt"), image.blkid("UUID"));
    EXPECT_EQ(wrappedValue(description, "Uitgever"), "\"" + image.blkid("PUBLISHER_ID") + "\"");
    EXPECT_EQ(wrappedValue(description, "Programma"), "\"" + image.blkid("APPLICATION_ID") + "\"");
    // Proves from outside that the image ends early: isosize computes the size from the
    // descriptor, in bytes, and it must be larger than the file.
    EXPECT_GT(std::stoull(image.tool("isosize")), image.bytes.size());
    // Goes both ways for each line: the one with the block count must be red, and the others must
    // not. This takes the place of the general check that the shared test skips for a cut image.
    for (const Line& line : description.lines)
        EXPECT_EQ(line.damaged, line.text.rfind("Blokken", 0) == 0) << allText(description);
}

void checkSquashfs(const CorpusImage& image, const Description& description, std::uint64_t) {
    const std::string info = image.tool("unsquashfs -s");
    EXPECT_EQ(valueOf(description, "Compressie"), toolValue(info, "Compression"));
    EXPECT_EQ(valueOf(description, "Blokgrootte"), toolValue(info, "Block size") + " bytes");
    EXPECT_EQ(valueOf(description, "Inodes"), toolValue(info, "Number of inodes"));
    EXPECT_EQ(valueOf(description, "Fragmenten"), toolValue(info, "Number of fragments"));
    EXPECT_EQ(valueOf(description, "Id's"), toolValue(info, "Number of ids"));
    // unsquashfs prints the size followed by units and rounded figures. numberAfter takes the
    // first number alone, which is the size in bytes.
    EXPECT_EQ(valueOf(description, "Grootte"),
              std::to_string(numberAfter(info, "Filesystem size")) + " bytes");
    EXPECT_EQ(valueOf(description, "Versie"), image.blkid("VERSION"));
}

void checkF2fs(const CorpusImage& image, const Description& description, std::uint64_t sector) {
    const std::string dump = image.tool("dump.f2fs -d 1");
    // dump.f2fs prints a field as "[0x 1e : 30]", hexadecimal first. Searching for the colon
    // within the field's own line gives the decimal 30.
    const auto field = [&](const std::string& name) {
        return std::to_string(numberAfter(toolValue(dump, "\n" + name), ":"));
    };
    EXPECT_EQ(valueOf(description, "Naam"), "\"" + image.blkid("LABEL") + "\"");
    EXPECT_EQ(valueOf(description, "UUID"), image.blkid("UUID"));
    EXPECT_EQ(valueOf(description, "Versie"), image.blkid("VERSION"));
    // The blank at the end of the name keeps the search from stopping at longer names such as
    // segment_count_ckpt.
    EXPECT_EQ(valueOf(description, "Segmenten"), field("segment_count "));
    // The value begins with "[0x", three characters, and eight digits follow.
    EXPECT_EQ(lower(valueOf(description, "CRC32")),
              toolValue(dump, "\ncrc").substr(3, 8) + " klopt");
    // The superblock stores the base-2 logarithm of the sectors in a block, so 3 means 1 << 3 = 8
    // sectors.
    const std::uint64_t perBlock = 1ull
                                   << numberAfter(toolValue(dump, "\nlog_sectors_per_block"), ":");
    // Addresses are block numbers from the start of the volume, while the superblock lies 1024
    // bytes, or two sectors, into it. So sector - 2 is the volume's start, and block 512 with 8
    // sectors to a block is 4096 sectors after it.
    for (const auto& [line, name] : {std::pair{"Checkpoint", "cp_blkaddr"},
                                     {"SIT", "sit_blkaddr"},
                                     {"NAT", "nat_blkaddr"},
                                     {"SSA", "ssa_blkaddr"},
                                     {"Hoofdgebied", "main_blkaddr"}})
        EXPECT_EQ(jumpOf(description, line), sector - 2 + std::stoull(field(name)) * perBlock)
            << line;
    // The two superblocks must lead to each other: the primary's jump gives a sector titled as the
    // copy, whose own jump gives the sector the test began with.
    const Description copy = image.describe(jumpOf(description, "Reservekopie"), false);
    EXPECT_EQ(copy.title, "F2FS-superblok (reservekopie)");
    EXPECT_EQ(jumpOf(copy, "Primair"), sector);
}

void checkHfsPlus(const CorpusImage& image, const Description& description, std::uint64_t sector) {
    EXPECT_EQ(valueOf(description, "Blokgrootte"), image.blkid("BLOCK_SIZE") + " bytes");
    // The copy is checked for damage as well as for its title, so a sector that merely looks like
    // a header does not pass.
    const Description copy = image.describe(jumpOf(description, "Reservekopie"), false);
    EXPECT_EQ(copy.title, "HFS+-volumekop (reservekopie)");
    EXPECT_FALSE(copy.damaged()) << allText(copy);
    EXPECT_EQ(jumpOf(copy, "Primair"), sector);
}

void checkApfs(const CorpusImage& image, const Description& description, std::uint64_t) {
    EXPECT_EQ(valueOf(description, "UUID"), image.blkid("UUID"));
    EXPECT_EQ(valueOf(description, "Blokgrootte"), image.blkid("BLOCK_SIZE") + " bytes");
}

void checkBitLocker(const CorpusImage& image, const Description& description, std::uint64_t) {
    EXPECT_EQ(valueOf(description, "Versie"), image.blkid("VERSION"));
}

void checkZfs(const CorpusImage& image, const Description&, std::uint64_t) {
    // Every uberblock wipefs finds, each in its label.
    for (const std::uint64_t offset : image.wipefsOffsets("zfs_member")) {
        const Description uberblock = image.describe(offset / 512, false);
        EXPECT_EQ(uberblock.title, "ZFS-uberblok") << offset;
        // A label is 256 KiB, which is 512 sectors. The division drops the position within the
        // label: an uberblock at byte 397312 is in label 1, as 397312 / 262144 is 1, and that
        // label starts at sector 512.
        EXPECT_EQ(jumpOf(uberblock, "Label"), offset / (256 * 1024) * 512) << offset;
        EXPECT_EQ(valueOf(uberblock, "Versie"), image.blkid("VERSION"));
        EXPECT_EQ(valueOf(uberblock, "Pool-GUID"), image.blkid("UUID"));
        EXPECT_EQ(valueOf(uberblock, "Apparaat-GUID"), image.blkid("UUID_SUB"));
        // More text follows the pool's name, so only its start is compared. The length is that of
        // the name and its two quotes.
        EXPECT_EQ(valueOf(uberblock, "Pool").substr(0, image.blkid("LABEL").size() + 2),
                  "\"" + image.blkid("LABEL") + "\"");
    }
}

// A row names the signature type by which wipefs is asked, the title expected at that sector, and
// the function for the fields. The last member defaults to false, so a row gives it only for an
// image cut short. Row names must differ, as GoogleTest refuses two tests of one name in a suite.
INSTANTIATE_TEST_SUITE_P(
    Images, CorpusFormat,
    testing::Values(
        FormatCase{"Lvm2", "util-linux/fs/lvm2.img.xz", "LVM2_member", "LVM2-label (fysiek volume)",
                   checkLvm},
        FormatCase{"MdRaid1", "util-linux/fs/mdraid-1.img.xz", "linux_raid_member",
                   "md-RAID-superblok, versie 1.2", checkMd},
        FormatCase{"MdRaid090", "util-linux/fs/mdraid.img.xz", "linux_raid_member",
                   "md-RAID-superblok, versie 0.90", checkMd},
        FormatCase{"Xfs", "util-linux/fs/xfs.img.xz", "xfs", "XFS-superblok", checkXfs},
        FormatCase{"XfsV5", "util-linux/fs/xfs-v5.img.xz", "xfs", "XFS-superblok", checkXfs},
        FormatCase{"Btrfs", "util-linux/fs/btrfs.img.xz", "btrfs", "Btrfs-superblok", checkBtrfs},
        FormatCase{"Iso9660", "util-linux/fs/iso.img.xz", "iso9660",
                   "ISO 9660: primaire volumebeschrijving", checkIso},
        FormatCase{"Iso9660UdfBridge", "util-linux/fs/udf.img.xz", "udf",
                   "ISO 9660: primaire volumebeschrijving", checkIso},
        FormatCase{"Iso9660CutShort", "util-linux/isosize/sample.iso.xz", "iso9660",
                   "ISO 9660: primaire volumebeschrijving", checkCutIso, true},
        FormatCase{"Squashfs", "util-linux/fs/squashfs4.img.xz", "squashfs", "SquashFS-superblok",
                   checkSquashfs},
        FormatCase{"F2fs", "util-linux/fs/f2fs.img.xz", "f2fs", "F2FS-superblok", checkF2fs},
        FormatCase{"HfsPlus", "util-linux/fs/hfsplus.img.xz", "hfsplus", "HFS+-volumekop",
                   checkHfsPlus},
        FormatCase{"Apfs", "util-linux/fs/apfs.img.xz", "apfs", "APFS-container-superblok",
                   checkApfs},
        FormatCase{"BitLocker", "util-linux/fs/bitlocker-win7.img.xz", "BitLocker",
                   "BitLocker-opstartsector", checkBitLocker},
        FormatCase{"Zfs", "util-linux/fs/zfs.img.xz", "zfs_member", "ZFS-uberblok", checkZfs}),
    CaseName());

// ---- a later sector of a structure that spans several ----

struct PartCase {
    const char* name;
    const char* file;
    const char* type;    // wipefs's name of the signature at the structure's start
    std::uint64_t later; // sectors after it
    const char* title;
};

class CorpusPartOf : public testing::TestWithParam<PartCase> {};

// The sector described is one without the signature, so the view has to look back to find what it
// belongs to. It must give the structure's title, its first sector, and the same verdict of no
// damage.
TEST_P(CorpusPartOf, SaysWhatItIsPartOfAndLeadsToItsStart) {
    const CorpusImage image(GetParam().file);
    SKIP_WITHOUT(image);
    const std::uint64_t start = image.wipefsOffsets(GetParam().type).at(0) / 512;
    const Description description = image.describe(start + GetParam().later, false);
    EXPECT_EQ(description.title, GetParam().title);
    EXPECT_EQ(jumpOf(description, "Deel van"), start) << allText(description);
    EXPECT_FALSE(description.damaged()) << allText(description);
}

// The distances stay within the structure. A Btrfs superblock of 4096 bytes fills eight sectors,
// so 7 is its last, and an ISO descriptor of 2048 bytes fills four, so 3 is its last.
INSTANTIATE_TEST_SUITE_P(
    Images, CorpusPartOf,
    testing::Values(PartCase{"Apfs", "util-linux/fs/apfs.img.xz", "apfs", 5,
                             "APFS-container-superblok"},
                    PartCase{"F2fs", "util-linux/fs/f2fs.img.xz", "f2fs", 4, "F2FS-superblok"},
                    PartCase{"MdRaid090", "util-linux/fs/mdraid.img.xz", "linux_raid_member", 7,
                             "md-RAID-superblok, versie 0.90"},
                    PartCase{"Zfs", "util-linux/fs/zfs.img.xz", "zfs_member", 1, "ZFS-uberblok"},
                    PartCase{"Btrfs", "util-linux/fs/btrfs.img.xz", "btrfs", 7, "Btrfs-superblok"},
                    PartCase{"Iso9660", "util-linux/fs/iso.img.xz", "iso9660", 3,
                             "ISO 9660: primaire volumebeschrijving"}),
    CaseName());

// ---- each format's own checksum, over a copy with one bit changed ----

struct ChecksumCase {
    const char* name;
    const char* file;
    const char* type;   // wipefs's name of the signature
    // Must lie in the range that the checksum covers and outside what the structure is recognised
    // by, or the check's line would be gone instead of red. Several lie beyond the first sector:
    // 3000 / 512 is 5, so the checksum has to be taken over the whole structure.
    std::uint64_t byte; // changed, from the start of the structure's sector
    const char* line;   // the check that then fails
};

class CorpusChecksum : public testing::TestWithParam<ChecksumCase> {};

TEST_P(CorpusChecksum, FailsOnOneBitChanged) {
    // Not const, unlike in the other tests, because the bytes are changed further on. Each row
    // unpacks its own image, so the change does not reach another test.
    CorpusImage image(GetParam().file);
    SKIP_WITHOUT(image);
    const std::uint64_t sector = image.wipefsOffsets(GetParam().type).at(0) / 512;
    const Description before = image.describe(sector, false);
    const Line* sound = lineStarting(before, GetParam().line);
    ASSERT_NE(sound, nullptr);
    // The check has to hold before the change. Without this a checksum that always fails would
    // pass the test.
    EXPECT_FALSE(sound->damaged) << sound->text;
    image.flip(sector * 512 + GetParam().byte, 2);
    const Description description = image.describe(sector, false);
    const Line* failed = lineStarting(description, GetParam().line);
    // The first result cannot be used again, as it describes the bytes before the change. The
    // sector is described anew, and the line must still be there before it is read.
    ASSERT_NE(failed, nullptr) << allText(description);
    EXPECT_TRUE(failed->damaged) << allText(description);
    EXPECT_NE(failed->text.find("KLOPT NIET"), std::string::npos) << failed->text;
}

INSTANTIATE_TEST_SUITE_P(
    Images, CorpusChecksum,
    testing::Values(ChecksumCase{"Btrfs", "util-linux/fs/btrfs.img.xz", "btrfs", 3000, "CRC32C"},
                    ChecksumCase{"XfsV5", "util-linux/fs/xfs-v5.img.xz", "xfs", 110, "CRC32C"},
                    ChecksumCase{"F2fs", "util-linux/fs/f2fs.img.xz", "f2fs", 2000, "CRC32"},
                    ChecksumCase{"Apfs", "util-linux/fs/apfs.img.xz", "apfs", 4000, "Fletcher-64"},
                    ChecksumCase{"MdRaid1", "util-linux/fs/mdraid-1.img.xz", "linux_raid_member",
                                 40, "Controlesom"},
                    ChecksumCase{"MdRaid090", "util-linux/fs/mdraid.img.xz", "linux_raid_member",
                                 3000, "Controlesom"},
                    ChecksumCase{"LvmLabel", "util-linux/fs/lvm2.img.xz", "LVM2_member", 100,
                                 "CRC"}),
    CaseName());

// ---- what F9 decoded before, on images nobody here made ----

struct GptCase {
    const char* name;
    const char* file;
};

class CorpusGptTable : public testing::TestWithParam<GptCase> {};

// sfdisk's list is the reference for both headers: first the number, order and starts of the
// partitions in the header's description, then range, type, identifier and name in the entries.
TEST_P(CorpusGptTable, HeaderAndEntriesAreWhatSfdiskLists) {
    const CorpusImage image(GetParam().file);
    SKIP_WITHOUT(image);
    const std::vector<Partition> listed = partitionsOfJson(image.tool("sfdisk --json"));
    ASSERT_FALSE(listed.empty());
    const std::vector<std::uint64_t> headers = image.wipefsOffsets("gpt");
    // A GPT has a primary header and a backup at the end of the drive. Exactly two must be found,
    // or the loop would check one and pass.
    ASSERT_EQ(headers.size(), 2u);
    for (const std::uint64_t offset : headers) {
        const Description header = image.describe(offset / 512);
        EXPECT_FALSE(header.damaged()) << allText(header);
        std::vector<std::uint64_t> starts;
        for (const Line& line : header.lines)
            if (line.text.rfind("Partitie ", 0) == 0) starts.push_back(*line.jump);
        // An ASSERT, because the next loop uses the indices of one list in the other.
        ASSERT_EQ(starts.size(), listed.size()) << allText(header);
        for (std::size_t i = 0; i < listed.size(); ++i)
            EXPECT_EQ(starts[i], listed[i].start) << i;
        // The entries, four to a sector, as far as sfdisk's last partition.
        std::string text;
        const std::uint64_t first = jumpOf(header, "Ingangen");
        // An entry is 128 bytes, so four fit in a sector. The sum rounds up: 3 partitions need (3
        // + 3) / 4 = 1 sector, and 9 need 3.
        for (std::uint64_t at = first; at < first + (listed.size() + 3) / 4; ++at) {
            const Description entries = image.describe(at);
            EXPECT_FALSE(entries.damaged()) << allText(entries);
            text += allText(entries);
        }
        for (const Partition& partition : listed) {
            // The range includes its last sector, so 1 is taken off: start 2048 with 2048 sectors
            // must read "sector 2048 tm 4095".
            EXPECT_NE(text.find("sector " + std::to_string(partition.start) + " tm " +
                                std::to_string(partition.start + partition.size - 1)),
                      std::string::npos)
                << text;
            EXPECT_NE(text.find(partition.type), std::string::npos) << text;
            EXPECT_NE(text.find(partition.uuid), std::string::npos) << text;
            EXPECT_NE(text.find("\"" + partition.name + "\""), std::string::npos) << text;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Images, CorpusGptTable,
                         testing::Values(GptCase{"GptmanDisk1", "gptman/disk1.img.xz"},
                                         GptCase{"GptmanDisk3", "gptman/disk3.img.xz"},
                                         GptCase{"UtilLinux", "util-linux/pt/gpt.img.xz"}),
                         CaseName());

struct ExtCase {
    const char* name;
    const char* file;
};

class CorpusExtSuperblock : public testing::TestWithParam<ExtCase> {};

TEST_P(CorpusExtSuperblock, IsWhatDumpe2fsReports) {
    const CorpusImage image(GetParam().file);
    SKIP_WITHOUT(image);
    // The type is asked of blkid and used to find the signature, so one test serves ext2, ext3 and
    // ext4 without a column for it. The title is built from the same word.
    const std::uint64_t sector = image.wipefsOffsets(image.blkid("TYPE")).at(0) / 512;
    const Description description = image.describe(sector, false);
    EXPECT_EQ(description.title, image.blkid("TYPE") + "-superblok");
    EXPECT_FALSE(description.damaged()) << allText(description);
    const std::string dump = image.tool("dumpe2fs -h");
    EXPECT_EQ(valueOf(description, "Blokken"),
              toolValue(dump, "Block count") + ", vrij " + toolValue(dump, "Free blocks"));
    EXPECT_EQ(valueOf(description, "Inodes"),
              toolValue(dump, "Inode count") + ", vrij " + toolValue(dump, "Free inodes"));
    EXPECT_EQ(valueOf(description, "UUID"), toolValue(dump, "Filesystem UUID"));
    const std::string name = toolValue(dump, "Filesystem volume name");
    EXPECT_EQ(valueOf(description, "Volumenaam"),
              "\"" + (name == "<none>" ? std::string() : name) + "\"");
    EXPECT_EQ(wrappedValue(description, "Kenmerken"), toolValue(dump, "Filesystem features"));
}

INSTANTIATE_TEST_SUITE_P(Images, CorpusExtSuperblock,
                         testing::Values(ExtCase{"Ext2", "util-linux/fs/ext2.img.xz"},
                                         ExtCase{"Ext3", "util-linux/fs/ext3.img.xz"},
                                         ExtCase{"Ext4", "util-linux/fs/ext4.img.xz"},
                                         ExtCase{"Ext3BehindDos", "util-linux/pt/dos+bsd.img.xz"}),
                         CaseName());

// Both LUKS images are cut to their headers, which cryptsetup refuses to read ("too small"):
// blkid's fields are the reference.
struct LuksCase {
    const char* name;
    const char* file;
};

class CorpusLuksHeader : public testing::TestWithParam<LuksCase> {};

// The version from blkid completes the title, "LUKS1-kop" or "LUKS2-kop", so a header taken for
// the other version fails at once.
TEST_P(CorpusLuksHeader, IsWhatBlkidReports) {
    const CorpusImage image(GetParam().file);
    SKIP_WITHOUT(image);
    const Description description = image.describe(0, false);
    EXPECT_EQ(description.title, "LUKS" + image.blkid("VERSION") + "-kop");
    EXPECT_FALSE(description.damaged()) << allText(description);
    EXPECT_EQ(valueOf(description, "UUID"), image.blkid("UUID"));
    // A LUKS1 header has no label field, so there is no value to ask for in that case.
    if (image.blkid("VERSION") == "2") {
        EXPECT_EQ(valueOf(description, "Naam"), "\"" + image.blkid("LABEL") + "\"");
    }
}

INSTANTIATE_TEST_SUITE_P(Images, CorpusLuksHeader,
                         testing::Values(LuksCase{"Luks1", "util-linux/fs/luks1.img.xz"},
                                         LuksCase{"Luks2", "util-linux/fs/luks2.img.xz"}),
                         CaseName());

// ---- formats F9 does not know: it says so, and guesses nothing ----

struct UnknownCase {
    const char* name;
    const char* file;
};

class CorpusUnknown : public testing::TestWithParam<UnknownCase> {};

// A wrong guess is the fault sought here. Other signatures may lie in these images at several
// places, and at each of them the view must say that it knows no structure.
TEST_P(CorpusUnknown, AtEverySignatureWipefsFindsItSaysItKnowsNone) {
    const CorpusImage image(GetParam().file);
    SKIP_WITHOUT(image);
    std::istringstream lines(image.tool("wipefs -n --noheadings -O OFFSET"));
    // Sector 0 is added by hand, as it is looked at even where wipefs names nothing in it. The
    // list may hold a sector twice when two signatures share it, which costs a repeated check and
    // nothing more.
    std::vector<std::uint64_t> sectors = {0};
    for (std::string offset; lines >> offset;)
        sectors.push_back(std::stoull(offset, nullptr, 16) / 512);
    for (const std::uint64_t sector : sectors) {
        const Description description = image.describe(sector, false);
        EXPECT_FALSE(description.known) << sector << ": " << allText(description);
        EXPECT_EQ(description.title.rfind("Geen bekende structuur gevonden", 0), 0u) << sector;
    }
}

INSTANTIATE_TEST_SUITE_P(Images, CorpusUnknown,
                         testing::Values(UnknownCase{"Bcache", "util-linux/fs/bcache-B.img.xz"},
                                         UnknownCase{"Befs", "util-linux/fs/befs.img.xz"},
                                         UnknownCase{"Cramfs", "util-linux/fs/cramfs.img.xz"},
                                         UnknownCase{"Erofs", "util-linux/fs/erofs.img.xz"},
                                         UnknownCase{"Gfs2", "util-linux/fs/gfs2.img.xz"},
                                         UnknownCase{"Hfs", "util-linux/fs/hfs.img.xz"},
                                         UnknownCase{"Hpfs", "util-linux/fs/hpfs.img.xz"},
                                         UnknownCase{"IswRaid", "util-linux/fs/isw-raid.img.xz"},
                                         UnknownCase{"Jfs", "util-linux/fs/jfs.img.xz"},
                                         UnknownCase{"Minix", "util-linux/fs/minix-LE.img.xz"},
                                         UnknownCase{"Nilfs2", "util-linux/fs/nilfs2.img.xz"},
                                         UnknownCase{"Ocfs2", "util-linux/fs/ocfs2.img.xz"},
                                         UnknownCase{"Reiser3", "util-linux/fs/reiser3.img.xz"},
                                         UnknownCase{"Romfs", "util-linux/fs/romfs.img.xz"},
                                         UnknownCase{"Ufs", "util-linux/fs/ufs.img.xz"},
                                         UnknownCase{"Vdo", "util-linux/fs/vdo.img.xz"},
                                         UnknownCase{"Vmfs", "util-linux/fs/vmfs.img.xz"},
                                         UnknownCase{"Atari", "util-linux/pt/atari-primary.img.xz"},
                                         UnknownCase{"Bsd", "util-linux/pt/bsd.img.xz"},
                                         UnknownCase{"Sgi", "util-linux/pt/sgi.img.xz"},
                                         UnknownCase{"Sun", "util-linux/pt/sun.img.xz"}),
                         CaseName());

// ---- a sector the reader could not read ----

TEST(CorpusUnreadable, TheSectorThatFailedIsNamedWhereTheReaderSaysWhich) {
    const char* file = "util-linux/fs/btrfs.img.xz";
    const CorpusImage image(file);
    if (!image.present) GTEST_SKIP() << "no corpus image at " << (kCorpus / file);
    const std::uint64_t start = image.wipefsOffsets("btrfs").at(0) / 512;
    // The fourth of the superblock's eight sectors. The first, with the signature, can still be
    // read, so the structure is recognised and its checksum is what cannot be computed.
    const std::uint64_t bad = start + 3;
    // As a failing disk reads: the sectors up to the bad one, and which one that was.
    const SectorReader failing = [&](std::uint64_t first, std::uint64_t count) {
        // Reads that do not touch the bad sector go through unchanged. The range ends before first
        // + count: with the bad sector at 131, a read of 3 sectors from 128 passes and one of 4
        // does not.
        if (first > bad || first + count <= bad) return image.reader()(first, count);
        // Gives what lies before the bad sector, and its number. Reading 8 sectors from 128 with
        // 131 bad returns 3 sectors, or 1536 bytes; a read that starts at the bad one returns
        // none.
        return SectorsRead(image.bytes.substr(first * 512, (bad - first) * 512), bad);
    };
    // Calls describeSector directly, since the reader has to be replaced. The first sector is
    // handed over as already read.
    const Description description =
        describeSector(image.sector(start), {start, false, image.sectors(), {}}, failing);
    const Line* crc = lineStarting(description, "CRC32C");
    ASSERT_NE(crc, nullptr) << allText(description);
    EXPECT_TRUE(crc->damaged);
    // The number in the message is the absolute sector and not its distance from the superblock,
    // so a user can find it on the drive.
    EXPECT_NE(crc->text.find("NIET TE LEZEN (sector " + std::to_string(bad) + ")"),
              std::string::npos)
        << crc->text;
}

} // namespace
