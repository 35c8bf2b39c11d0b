/*
 * Checks the map of bad sectors at three levels: the blocks that marking produces, the text that
 * goes out and comes back through parse, and the files that hold one map per disk. Callers mark
 * and ask in sectors of 512 bytes, while the text gives positions and sizes in bytes, so the
 * expected values are worked out by hand from one to the other. The last test hands a map to
 * ddrescue's own tool, where that is installed, to check the text against a reader other than
 * parse.
 */
#include "host/RescueMap.h"
#include "host/DiskMaps.h"

#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

using host::loadMap;
using host::RescueMap;
using host::saveMap;

namespace {

using BadRun = std::pair<std::uint64_t, std::uint64_t>;

// The blocks of a map's text, without its comments and status line.
std::string blocksOf(const std::string& text) {
    std::string blocks;
    std::size_t lineStart = 0;
    int nonComment = 0;
    while (lineStart < text.size()) {
        const std::size_t end = text.find('\n', lineStart);
        const std::string line = text.substr(lineStart, end - lineStart);
        lineStart = end + 1;
        if (line.empty() || line[0] == '#') continue;
        // The first line that is no comment is the status line, such as "0x00010000 * 1", so the
        // count is still 0 there and it is left out.
        if (nonComment++ > 0) blocks += line + "\n";
    }
    return blocks;
}

TEST(RescueMap, MarksBadSectorsAmongUntriedOnes) {
    // 1 << 20 bytes are 2048 sectors. Sector 100 lies at 100 * 512 = 0xC800, and sectors 100 to
    // 104 together take 5 * 512 = 0xA00 bytes. The blocks follow each other without a gap, so the
    // next one begins at 0xC800 + 0xA00 = 0xD200.
    RescueMap map(1 << 20);
    map.markBad(100, 4);
    map.markBad(150);
    map.markBad(104); // joins the first run
    EXPECT_EQ(blocksOf(map.text()), "0x00000000  0x0000C800  ?\n"
                                    "0x0000C800  0x00000A00  -\n"
                                    "0x0000D200  0x00005A00  ?\n"
                                    "0x00012C00  0x00000200  -\n"
                                    "0x00012E00  0x000ED200  ?\n");
    EXPECT_EQ(map.badSectors(), 6u);
    EXPECT_TRUE(map.isBad(104));
    EXPECT_FALSE(map.isBad(105));
    // A run is its first sector and the one after its last. Asking from inside a run gives the
    // whole run, not what is left of it; asking from its end, 105, gives the next.
    EXPECT_EQ(map.nextBadRun(0), (BadRun{100, 105}));
    EXPECT_EQ(map.nextBadRun(102), (BadRun{100, 105}));
    EXPECT_EQ(map.nextBadRun(105), (BadRun{150, 151}));
    EXPECT_EQ(map.nextBadRun(151), std::nullopt);
}

TEST(RescueMap, GrowsToABadSectorPastItsEnd) {
    RescueMap map; // size not known
    map.markBad(7);
    EXPECT_EQ(blocksOf(map.text()), "0x00000000  0x00000E00  ?\n0x00000E00  0x00000200  -\n");
    // Sector 0 lies inside the map by now, so marking it splits the untried block and leaves the
    // end at 8 sectors.
    map.markBad(0);
    EXPECT_EQ(map.nextBadRun(0), (BadRun{0, 1}));
    EXPECT_EQ(map.end(), 8u * 512);
}

// What ddrescue itself wrote stays: its copied areas, its areas still to trim, its own status.
TEST(RescueMap, KeepsWhatDdrescueWrote) {
    const std::string written = "# Mapfile. Created by GNU ddrescue version 1.27\n"
                                "# Command line: ddrescue /dev/sdb out.img rsk01.map\n"
                                "# current_pos  current_status  current_pass\n"
                                "0x00010000     *               1\n"
                                "#      pos        size  status\n"
                                "0x00000000  0x00010000  +\n"
                                "0x00010000  0x00001000  *\n"
                                "0x00011000  0x000EF000  ?\n";
    auto map = RescueMap::parse(written);
    ASSERT_TRUE(map);
    // This is sector 132, in the middle of the block of 0x1000 bytes at 0x10000. The block falls
    // into 0x800 bytes before it, the 0x200 bad ones and 0x600 after it, and both outer parts keep
    // their status.
    map->markBad(0x10800 / 512); // inside ddrescue's non-trimmed block
    const std::string text = map->text();
    // The status line needs a check of its own, as blocksOf drops it.
    EXPECT_NE(text.find("0x00010000     *               1\n"), std::string::npos) << text;
    EXPECT_EQ(blocksOf(text), "0x00000000  0x00010000  +\n"
                              "0x00010000  0x00000800  *\n"
                              "0x00010800  0x00000200  -\n"
                              "0x00010A00  0x00000600  *\n"
                              "0x00011000  0x000EF000  ?\n");
    // And it reads back as it was written.
    const auto again = RescueMap::parse(text);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->text(), text);
}

TEST(RescueMap, NamesItsDisk) {
    RescueMap map(4096);
    map.setDisk("hda = 2097152 bytes, bestand /srv/disk.img");
    const auto again = RescueMap::parse(map.text());
    ASSERT_TRUE(again);
    EXPECT_EQ(again->disk(), "hda = 2097152 bytes, bestand /srv/disk.img");
}

TEST(RescueMap, RefusesWhatIsNoMap) {
    // In turn: nothing at all, no status line, a status line without a position, an unknown block
    // status, a block that lies before the one above it, a block without a status, and a size that
    // is no number. Each gives no map at all, not the part that could be read.
    for (const std::string& text :
         {std::string(""), std::string("# only a comment\n"), std::string("hello world\n"),
          std::string("0x0 ?\n0x0 0x200 x\n"), std::string("0x0 ?\n0x200 0x200 -\n0x0 0x200 +\n"),
          std::string("0x0 ?\n0x0 0x200\n"), std::string("0x0 ?\n0x0 zz -\n")})
        EXPECT_FALSE(RescueMap::parse(text)) << text;
}

// One map per disk in a work directory: the second disk gets a file of its own, and each disk
// finds its own map again in a later run.
TEST(DiskMaps, OneFilePerDisk) {
    TempDir dir;
    const std::string work = dir.path().string();
    EXPECT_EQ(loadMap("file /a.img", work), std::nullopt);
    RescueMap first(1 << 20);
    // The name has to be set before saving: it is what loadMap looks for in the work directory.
    first.setDisk("file /a.img");
    first.markBad(5);
    ASSERT_TRUE(saveMap(first, work));
    RescueMap second(1 << 20);
    second.setDisk("model X, serial 7");
    second.markBad(9, 2);
    ASSERT_TRUE(saveMap(second, work));
    EXPECT_TRUE(std::filesystem::exists(dir.path() / "rsk01.map"));
    EXPECT_TRUE(std::filesystem::exists(dir.path() / "rsk01.2.map"));

    // Saving the same disk again must replace its own file, which now holds sectors 5 and 6, and
    // not take a third name.
    first.markBad(6);
    ASSERT_TRUE(saveMap(first, work));
    const auto a = loadMap("file /a.img", work);
    const auto b = loadMap("model X, serial 7", work);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->badSectors(), 2u);
    EXPECT_EQ(b->nextBadRun(0), (BadRun{9, 11}));
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "rsk01.3.map"));
}

// GNU ddrescue's own reader takes the map, and counts the bad sectors as the editor marked them.
TEST(RescueMap, DdrescuelogReadsIt) {
    if (std::system("command -v ddrescuelog >/dev/null 2>&1") != 0) {
        std::fprintf(stderr, "*** SKIPPED: ddrescuelog (package gddrescue) is not installed ***\n");
        GTEST_SKIP() << "ddrescuelog (package gddrescue) is not installed";
    }
    TempDir dir;
    RescueMap map(1 << 20);
    map.setDisk("hda = test");
    map.markBad(100, 4);
    map.markBad(150);
    const auto path = dir.path() / "rsk01.map";
    // The temporary stream closes here, before the tool opens the file.
    std::ofstream(path) << map.text();
    // With blocks of 512 bytes the numbers listed are sectors. Error output goes to the same file,
    // so a complaint from the tool would show up as a difference in the list.
    const std::string command =
        "ddrescuelog -b512 -l- " + path.string() + " > " + (dir.path() / "bad").string() + " 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0);
    std::ifstream in(dir.path() / "bad");
    const std::string listed((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(listed, "100\n101\n102\n103\n150\n");
    EXPECT_EQ(std::system(("ddrescuelog -t " + path.string() + " >/dev/null 2>&1").c_str()), 0);
}

} // namespace
