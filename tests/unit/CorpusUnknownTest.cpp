// The corpus: formats F9 does not know, where wipefs finds their signatures.

#include "tests/unit/StructureImages.h"

#include "tests/support/CaseName.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace structure;

// ---- formats F9 does not know: it says so, and guesses nothing ----

using UnknownCase = CorpusCase;

class CorpusUnknown : public testing::TestWithParam<UnknownCase> {};

// Each image is described at sector 0 and at each sector where wipefs reports a signature, and
// none of these may come back as known. The wipefs options keep the run read-only (-n) and reduce
// its output to one column of offsets, so the stream can be read word by word.
TEST_P(CorpusUnknown, AtEverySignatureWipefsFindsItSaysItKnowsNone) {
    const CorpusImage image(GetParam().file);
    SKIP_WITHOUT(image);
    std::istringstream lines(image.tool("wipefs -n --noheadings -O OFFSET"));
    // Sector 0 is in the list from the start, so an image in which wipefs finds nothing still gets
    // one check.
    std::vector<std::uint64_t> sectors = {0};
    // Offsets come as hexadecimal byte positions, and base 16 lets stoull accept their 0x prefix.
    // Dividing rounds down to the sector that holds the signature: 0x10040 is 65600, which gives
    // sector 128. Two signatures in one sector only mean that it is described twice.
    for (std::string offset; lines >> offset;)
        sectors.push_back(std::stoull(offset, nullptr, 16) / 512);
    for (const std::uint64_t sector : sectors) {
        const Description description = image.describe(sector, false);
        EXPECT_FALSE(description.known) << sector << ": " << allText(description);
        // Searching backwards from position 0 can match only at the very start, so this is a
        // prefix test and the title may go on after these words.
        EXPECT_EQ(description.title.rfind("Geen bekende structuur gevonden", 0), 0u) << sector;
    }
}

// GoogleTest needs the case names to be unique within the suite.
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

} // namespace
