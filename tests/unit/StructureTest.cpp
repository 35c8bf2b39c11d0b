// The decoders over sectors the field's own tools made, checked against what those tools report
// about them, and over damaged copies, which must read as damaged.

#include "structure/BootSector.h"
#include "structure/Describe.h"
#include "structure/ExtSuperblock.h"
#include "structure/LinuxHeaders.h"

#include "tests/support/CaseName.h"
#include "tests/support/CommandOutput.h"
#include "tests/unit/StructureImages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <regex>
#include <string>
#include <vector>

namespace {

using namespace structure;

// The number in front of `label`: fsck.fat -v prints "   32 reserved sectors".
std::uint64_t numberBefore(const std::string& text, const std::string& label) {
    // The label goes into the pattern as it stands, so it may itself be a pattern: "reserved
    // sectors?" takes the singular as well. Special characters meant literally would need
    // escaping. The first match counts, with exactly one space between number and label.
    const std::regex pattern("(\\d+) " + label);
    std::smatch m;
    // A missing label is recorded as a failure without stopping the test; the 0 only lets the
    // caller's comparison go on.
    if (!std::regex_search(text, m, pattern)) {
        ADD_FAILURE() << "no \"" << label << "\" in:\n" << text;
        return 0;
    }
    return std::stoull(m[1]);
}

// ---- boot sectors of FAT, exFAT and NTFS ----

struct BootCase {
    const char* name;
    std::uint64_t mebibytes;
    const char* make;
    // Must equal the decoder's name() and, in the FAT rows, blkid's VERSION as well, so those are
    // spelled the way blkid spells them.
    const char* kind;
    std::int64_t backup; // the backup boot sector's offset; -1 none, 0 the volume's last sector
};

class BootSectorTest : public testing::TestWithParam<BootCase> {};

TEST_P(BootSectorTest, ReadsWhatTheToolsReport) {
    const BootCase& test = GetParam();
    const ToolImage image(test.mebibytes, test.make);
    const auto boot = decodeBootSector(image.sector(0));
    // The result is dereferenced from here on, so an empty one has to leave the test at once.
    ASSERT_TRUE(boot);
    EXPECT_EQ(boot->name(), test.kind);
    const auto blkid = image.blkid();
    EXPECT_EQ(boot->serialText(), blkid.at("UUID"));
    EXPECT_EQ(boot->bytesPerSector, 512u);
    // blkid gives the three FAT widths one TYPE, vfat, and tells them apart in VERSION. So TYPE is
    // compared for exFAT and NTFS, VERSION for FAT.
    if (boot->kind == FileSystem::ExFat || boot->kind == FileSystem::Ntfs) {
        EXPECT_EQ(blkid.at("TYPE"), boot->kind == FileSystem::Ntfs ? "ntfs" : "exfat");
    } else {
        EXPECT_EQ(blkid.at("VERSION"), test.kind);
        EXPECT_EQ(boot->label, blkid.at("LABEL"));
        const std::string fsck = commandOutput("fsck.fat -n -v img");
        EXPECT_EQ(boot->reservedSectors, numberBefore(fsck, "reserved sectors?"));
        EXPECT_EQ(boot->fatCount, numberBefore(fsck, "FATs"));
        // fsck.fat prints the size of a FAT in bytes and then, in parentheses, in sectors. Reading
        // after "(=" takes the sectors, which is what fatSectors holds.
        EXPECT_EQ(boot->fatSectors, numberAfter(fsck, "bytes per FAT (="));
        EXPECT_EQ(boot->totalSectors, numberBefore(fsck, "sectors total"));
        EXPECT_EQ(boot->clusterCount, numberBefore(fsck, "data clusters"));
    }

    const Description description = image.describe(0);
    EXPECT_FALSE(description.damaged()) << allText(description);
    const Line* backup = lineStarting(description, "Reserve-opstart");
    // FAT12 and FAT16 keep no backup boot sector: the description may not offer one, and the
    // damage check below has nothing to work on.
    if (test.backup < 0) {
        EXPECT_EQ(backup, nullptr);
        return;
    }
    ASSERT_NE(backup, nullptr) << allText(description);
    // Offset 0 is the boot sector itself and can never be its backup, which frees it to mean the
    // last sector. For the 16 MiB NTFS image that is 16 * 2048 - 1 = 32767.
    const std::uint64_t at =
        test.backup > 0 ? static_cast<std::uint64_t>(test.backup) : image.sectors() - 1;
    EXPECT_EQ(backup->jump, at);
    EXPECT_NE(backup->text.find("gelijk"), std::string::npos) << backup->text;

    Disk damaged{image.bytes};
    // The change lands in the backup, for FAT32 at byte 6 * 512 + 48 = 3120. Sector 0 stays as the
    // tool wrote it, so the damage can be noticed only by comparing the two sectors.
    damaged.flip(at * 512 + 0x30, 3);
    const Description differs = damaged.describe(0);
    EXPECT_TRUE(differs.damaged()) << allText(differs);
    EXPECT_NE(lineStarting(differs, "Reserve-opstart")->text.find("VERSCHILT"), std::string::npos);
}

// The offsets follow the formats: mkfs.fat puts the FAT32 backup in sector 6 by default, exFAT has
// its second boot region from sector 12, and NTFS uses the volume's last sector. For mkfs.ntfs, -F
// allows a plain file in place of a block device.
INSTANTIATE_TEST_SUITE_P(
    Tools, BootSectorTest,
    testing::Values(BootCase{"Fat12", 2, "mkfs.fat -F 12 -n QDM12 img >/dev/null", "FAT12", -1},
                    BootCase{"Fat16", 32, "mkfs.fat -F 16 -n QDM16 img >/dev/null", "FAT16", -1},
                    BootCase{"Fat32", 64, "mkfs.fat -F 32 -n QDM32 img >/dev/null", "FAT32", 6},
                    BootCase{"ExFat", 8, "mkfs.exfat -L QDMEX img >/dev/null", "exFAT", 12},
                    BootCase{"Ntfs", 16, "mkfs.ntfs -q -F -L QDMNT img >/dev/null 2>&1", "NTFS",
                             0}),
    CaseName());

TEST(BootSector, WithoutItsSignatureIsDamaged) {
    ToolImage image(2, "mkfs.fat -F 12 img >/dev/null");
    // Byte 511 is the second half of the 55 AA signature. The rest of the sector remains a good
    // FAT12 boot sector, so the missing signature alone must make it read as damaged.
    image.flip(511);
    EXPECT_TRUE(image.describe(0).damaged());
}

// ---- ext2/3/4 ----

class ExtSuperblockTest : public testing::TestWithParam<const char*> {};

TEST_P(ExtSuperblockTest, ReadsWhatDumpe2fsReports) {
    // The type under test goes to -t, which selects the feature set that tells ext2, ext3 and ext4
    // apart. -M fills in the last mount point without mounting anything, so that lastMounted has a
    // text to compare.
    const ToolImage image(8, std::string("mkfs.ext4 -q -t ") + GetParam() +
                                 " -L qdm-ext -M /mnt/qdm img");
    // The superblock starts at byte 1024 whatever the block size, which is sector 2 of 512 bytes.
    const auto block = decodeExtSuperblock(image.sector(2));
    ASSERT_TRUE(block);
    const std::string dump = commandOutput("dumpe2fs -h img");
    EXPECT_EQ(block->name(), GetParam());
    EXPECT_EQ(block->name(), image.blkid().at("TYPE"));
    EXPECT_EQ(block->blocks, numberAfter(dump, "Block count:"));
    EXPECT_EQ(block->freeBlocks, numberAfter(dump, "Free blocks:"));
    EXPECT_EQ(block->inodes, numberAfter(dump, "Inode count:"));
    EXPECT_EQ(block->freeInodes, numberAfter(dump, "Free inodes:"));
    EXPECT_EQ(block->blockSize, numberAfter(dump, "Block size:"));
    // Takes the rest of the line after the label and its padding, since "." stops at a line end:
    // "Last mounted on:   /mnt/qdm" gives "/mnt/qdm". A label that is not found gives "?", which
    // makes the comparison fail with a visible value.
    const auto value = [&](const std::string& label) {
        const std::regex pattern(label + ":\\s+(.*)");
        std::smatch m;
        return std::regex_search(dump, m, pattern) ? m[1].str() : std::string("?");
    };
    EXPECT_EQ(block->featureNames(), value("Filesystem features"));
    EXPECT_EQ(block->uuid, value("Filesystem UUID"));
    EXPECT_EQ(block->volumeName, value("Filesystem volume name"));
    EXPECT_EQ(block->lastMounted, value("Last mounted on"));
    // First makes sure that dumpe2fs itself calls the new file system clean; that is what
    // justifies expecting the Dutch "schoon" from the decoder.
    EXPECT_EQ(value("Filesystem state"), "clean");
    EXPECT_EQ(block->stateText(), "schoon");
    const Description description = image.describe(2, false);
    EXPECT_FALSE(description.damaged()) << allText(description);
    // The superblock lies two sectors into its partition, so found in sector 2 it must point back
    // to sector 0.
    EXPECT_EQ(lineStarting(description, "Partitie begint")->jump, 0u);
}

// The parameter doubles as the test's name, which works because googletest accepts names of
// letters and digits.
INSTANTIATE_TEST_SUITE_P(Tools, ExtSuperblockTest, testing::Values("ext2", "ext3", "ext4"),
                         [](const auto& row) { return std::string(row.param); });

// ---- swap and LUKS ----

TEST(SwapHeader, ReadsWhatBlkidReports) {
    const ToolImage image(4, "mkswap -q -L qdm-swap img");
    const auto blkid = image.blkid();
    // The swap signature fills the last ten bytes of the first 4096-byte page, and sector 7 covers
    // bytes 3584 to 4095. The UUID and label are not in that sector but in the header from byte
    // 1024, so describing it takes a read of sector 2, where the "Kop" line also jumps.
    const Description description = image.describe(7, false);
    const std::string text = allText(description);
    EXPECT_EQ(description.title, "Linux swap");
    EXPECT_NE(text.find(blkid.at("UUID")), std::string::npos) << text;
    EXPECT_NE(text.find("\"qdm-swap\""), std::string::npos) << text;
    // 4 MiB holds 4 * 256 = 1024 pages of 4 KiB; the first is taken by the header, which leaves
    // 1023.
    EXPECT_NE(text.find(std::to_string(4 * 256 - 1) + " pagina's"), std::string::npos) << text;
    EXPECT_EQ(lineStarting(description, "Kop")->jump, 2u);
    EXPECT_FALSE(description.damaged()) << text;
}

struct LuksCase {
    const char* name;
    const char* type;
    int version;
};

class LuksHeaderTest : public testing::TestWithParam<LuksCase> {};

TEST_P(LuksHeaderTest, ReadsWhatBlkidReports) {
    const LuksCase& test = GetParam();
    // The passphrase comes through the pipe, read by "--key-file -", so cryptsetup asks nothing.
    // The forced low iteration count keeps the key derivation short.
    const ToolImage image(
        8, std::string("printf pw | cryptsetup luksFormat -q --type ") + test.type +
               " --pbkdf pbkdf2 --pbkdf-force-iterations 1000 --key-file - img 2>/dev/null");
    const auto header = decodeLuksHeader(image.sector(0));
    ASSERT_TRUE(header);
    const auto blkid = image.blkid();
    EXPECT_EQ(header->version, test.version);
    EXPECT_EQ(std::to_string(header->version), blkid.at("VERSION"));
    EXPECT_EQ(header->uuid, blkid.at("UUID"));
    const Description description = image.describe(0, false);
    EXPECT_FALSE(description.damaged()) << allText(description);
    // LUKS2 keeps two copies of its header, LUKS1 one. So version 2 is followed to the second copy
    // and back, and version 1 to the start of the encrypted data.
    if (test.version == 2) {
        // The second copy names the first.
        const std::uint64_t copy = *lineStarting(description, "Reservekop")->jump;
        const Description second = image.describe(copy, false);
        EXPECT_EQ(second.title, "LUKS2-kop (reservekopie)");
        EXPECT_EQ(lineStarting(second, "Primaire kop")->jump, 0u);
    } else {
        EXPECT_EQ(lineStarting(description, "Gegevens")->jump, header->payloadSector);
    }
}

INSTANTIATE_TEST_SUITE_P(Tools, LuksHeaderTest,
                         testing::Values(LuksCase{"Luks1", "luks1", 1},
                                         LuksCase{"Luks2", "luks2", 2}),
                         CaseName());

// Names and paths from a disk may be wider than the popup: such a line goes on below, whole. The
// values are as long as their fields hold (LUKS2 keeps 47 characters of a label).
struct WideCase {
    const char* name;
    std::uint64_t mebibytes;
    const char* make;
    std::uint64_t sector;
    bool wholeDrive;
    // Looked up in text from which the spaces have been removed, so a value here may not contain a
    // space itself.
    std::vector<std::string> values;
};

class WideLines : public testing::TestWithParam<WideCase> {};

TEST_P(WideLines, FitThePopupAndLoseNothing) {
    const ToolImage image(GetParam().mebibytes, GetParam().make);
    const Description description = image.describe(GetParam().sector, GetParam().wholeDrive);
    std::string joined;
    for (const Line& line : description.lines) {
        // Counts characters, not bytes: UTF-8 continuation bytes have the form 10xxxxxx and are
        // skipped. An "é", bytes C3 A9, counts once, for C3.
        const auto characters = std::count_if(line.text.begin(), line.text.end(), [](char c) {
            return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
        });
        EXPECT_LE(static_cast<std::size_t>(characters), kLineWidth) << line.text;
        // Without spaces and line ends, a value broken over two lines is whole again, whatever
        // indentation the second line has.
        for (const char c : line.text)
            if (c != ' ') joined += c;
    }
    for (const std::string& value : GetParam().values)
        EXPECT_NE(joined.find(value), std::string::npos) << value << " in\n"
                                                         << allText(description);
}

// In the GPT row, RequiredPartition is attribute bit 0 and GUID:60 is bit 60, together hexadecimal
// 1000000000000001. Sector 2 is where sfdisk puts the partition entries, after the protective MBR
// and the GPT header.
INSTANTIATE_TEST_SUITE_P(
    Tools, WideLines,
    testing::Values(
        WideCase{"GptEntryNameAndAttributes",
                 4,
                 "printf 'label: gpt\\nsize=1024, type=L, "
                 "name=\"een-naam-van-zesendertig-tekens-lang\", "
                 "attrs=\"RequiredPartition,GUID:60\"\\n' | sfdisk -q img",
                 2,
                 true,
                 {"\"een-naam-van-zesendertig-tekens-lang\"", "1000000000000001"}},
        WideCase{"Ext4MountPoint",
                 8,
                 "mkfs.ext4 -q -M /mnt/een/heel/diep/gelegen/koppelpunt/voor/de/proef/van/64 img",
                 2,
                 false,
                 {"/mnt/een/heel/diep/gelegen/koppelpunt/voor/de/proef/van/64"}},
        WideCase{"Luks2Label",
                 8,
                 "printf pw | cryptsetup luksFormat -q --type luks2 --label "
                 "luks2-staat-zevenenveertig-tekens-toe-als-label --pbkdf pbkdf2 "
                 "--pbkdf-force-iterations 1000 --key-file - img 2>/dev/null",
                 0,
                 false,
                 {"\"luks2-staat-zevenenveertig-tekens-toe-als-label\""}}),
    CaseName());

// ---- nothing known ----

TEST(Describe, SaysWhenNothingIsKnownAndWhetherTheSignatureIsThere) {
    for (const bool signature : {false, true}) {
        // The filler is the same in both rounds, so bytes 510 and 511 are the sole difference
        // between them. The replacement is two bytes for two and keeps the length at 512.
        std::string sector(512, '\x11');
        if (signature) sector.replace(510, 2, "\x55\xAA");
        // The reader hands back an empty string for every request, so nothing outside the sector
        // itself can make it look known.
        const Description description = describeSector(
            sector, {5, true, 100, {}}, [](std::uint64_t, std::uint64_t) { return std::string(); });
        EXPECT_FALSE(description.known);
        EXPECT_TRUE(description.lines.empty()) << allText(description);
        EXPECT_EQ(description.title,
                  std::string("Geen bekende structuur gevonden; handtekening 55 AA ") +
                      (signature ? "aanwezig" : "afwezig"));
    }
}

} // namespace
