// The corpus: ext, LUKS and swap, as blkid, dumpe2fs and wipefs read them.

#include "tests/unit/StructureImages.h"

#include "tests/support/CaseName.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace structure;

// ---- swap of every page size and byte order, and version 0 ----

using SwapCase = CorpusCase;

// Each row of the table below runs as a test of its own. The fixture keeps no state: the image is
// unpacked inside the test body, so rows share nothing.
class CorpusSwap : public testing::TestWithParam<SwapCase> {};

// wipefs says where the signature is and blkid what the area holds, and the description of that
// one sector must agree with both. A version 0 area returns halfway, as it has no header with a
// UUID, label or page size to compare.
TEST_P(CorpusSwap, ReadsWhatBlkidReportsAtTheSignatureWipefsNames) {
    const CorpusImage image(GetParam().file);
    SKIP_WITHOUT(image);
    const std::uint64_t signature = image.wipefsOffsets("swap").at(0);
    // Bytes become sectors, rounded down. With 4096-byte pages the ten-byte signature starts at
    // byte 4086, so sector 7 is described; with 8192-byte pages it starts at byte 8182, in sector
    // 15.
    const Description description = image.describe(signature / 512, false);
    const std::string text = allText(description);
    EXPECT_EQ(description.title, "Linux swap");
    EXPECT_FALSE(description.damaged()) << text;
    // The signature ends the first page, which begins the area.
    const std::uint64_t page = signature + 10;
    EXPECT_EQ(jumpOf(description, "Begin"), 0u);
    EXPECT_EQ(lineStarting(description, "Versie")->text.substr(20, 1), image.blkid("VERSION"));
    if (image.blkid("VERSION") == "0") return;
    // The version 1 header lies 1024 bytes into the area, behind the room kept for boot code. That
    // is sector 2 whatever the page size is.
    EXPECT_EQ(jumpOf(description, "Kop"), 2u);
    EXPECT_NE(text.find(image.blkid("UUID")), std::string::npos) << text;
    EXPECT_NE(text.find("\"" + image.blkid("LABEL") + "\""), std::string::npos) << text;
    const Line* size = lineStarting(description, "Paginagrootte");
    // A page of 4096 bytes gets no line at all, so the pointer must be null. Another size must
    // stand in the value column: the name's 13 letters and 7 blanks make 20, and then comes, say,
    // "8192 bytes".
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
    // journal_dev is the feature that sets a journal device apart from a file system. The tool's
    // output is searched for it as well, so that the comparison still rests on what dumpe2fs says
    // of this image.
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
    EXPECT_NE(image.tool("cryptsetup luksDump", true).find("not a valid LUKS device"),
              std::string::npos);
    // The lines below dereference this pointer, so its check is an ASSERT, which ends the test
    // when the line is absent.
    const Line* primary = lineStarting(description, "Primaire kop");
    ASSERT_NE(primary, nullptr) << allText(description);
    EXPECT_TRUE(primary->damaged) << allText(description);
    EXPECT_NE(primary->text.find("ONTBREEKT"), std::string::npos) << primary->text;
    // And the swap made over it is still found at its own signature.
    EXPECT_EQ(image.describe(image.wipefsOffsets("swap").at(0) / 512, false).title, "Linux swap");
}

// ---- what F9 decoded before, on images nobody here made ----

using ExtCase = CorpusCase;

class CorpusExtSuperblock : public testing::TestWithParam<ExtCase> {};

// blkid names the type, wipefs the sector of that type's signature, and dumpe2fs the fields. The
// ext magic lies at byte 1080 of the file system, so for one that starts at byte 0 the sector is
// 1080 / 512 = 2, where the superblock begins.
TEST_P(CorpusExtSuperblock, IsWhatDumpe2fsReports) {
    const CorpusImage image(GetParam().file);
    SKIP_WITHOUT(image);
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
    // The feature list can be longer than one line of the view, so its continuation lines are
    // joined again before the comparison with the tool's single line.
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
using LuksCase = CorpusCase;

class CorpusLuksHeader : public testing::TestWithParam<LuksCase> {};

// The header is at the start of the image, so sector 0 is described without asking wipefs. The
// label is compared for version 2 alone, since a LUKS1 header has no field for one.
TEST_P(CorpusLuksHeader, IsWhatBlkidReports) {
    const CorpusImage image(GetParam().file);
    SKIP_WITHOUT(image);
    const Description description = image.describe(0, false);
    EXPECT_EQ(description.title, "LUKS" + image.blkid("VERSION") + "-kop");
    EXPECT_FALSE(description.damaged()) << allText(description);
    EXPECT_EQ(valueOf(description, "UUID"), image.blkid("UUID"));
    if (image.blkid("VERSION") == "2") {
        EXPECT_EQ(valueOf(description, "Naam"), "\"" + image.blkid("LABEL") + "\"");
    }
}

INSTANTIATE_TEST_SUITE_P(Images, CorpusLuksHeader,
                         testing::Values(LuksCase{"Luks1", "util-linux/fs/luks1.img.xz"},
                                         LuksCase{"Luks2", "util-linux/fs/luks2.img.xz"}),
                         CaseName());

} // namespace
