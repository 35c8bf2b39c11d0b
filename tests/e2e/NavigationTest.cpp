// Choosing where to look with the real keyboard: drives and partitions, End, a typed position,
// and the sector kept aside with F3 and brought back with F4, across two runs.

#include "tests/harness/DiskImage.h"
#include "tests/harness/QdmTest.h"
#include "tests/harness/ScreenChecks.h"

#include <cstdio>
#include <string>

namespace e2e {
namespace {

// The position bar names `device` and shows `sector` in decimal, and the dump's last row carries
// the tag of the image sector `imageSector` (the same unless a partition or a restored copy
// shifts it).
ScreenCheck shows(const std::string& device, std::uint64_t sector, std::uint64_t imageSector) {
    char fields[16];
    std::snprintf(fields, sizeof fields, "%09llu", static_cast<unsigned long long>(sector));
    char tag[24];
    std::snprintf(tag, sizeof tag, "qdm sector %05llu",
                  static_cast<unsigned long long>(imageSector % 100000));
    return [=](const ScreenImage& screen) {
        if (auto name = showsText(screen, 2, " Harddisk: " + device + " ", 1); !name) return name;
        if (auto field = showsText(screen, 2, fields, 46); !field) return field;
        return showsText(screen, 34, tag, 81);
    };
}

class NavigationTest : public QdmTest {};

TEST_F(NavigationTest, DriveThatAnswersIsShownAtSectorZero) {
    QdmRun& run = start({{"hda", makeImage("hda.img")}, {"hdb", makeImage("hdb.img")}});
    ASSERT_TRUE(run.waitForScreen(shows("hda", 0, 0)));
    run.x().tap("Next");
    ASSERT_TRUE(run.waitForScreen(shows("hda", 1, 1)));
    run.x().tap("b");
    EXPECT_TRUE(run.waitForScreen(shows("hdb", 0, 0)));
}

TEST_F(NavigationTest, DriveThatDoesNotAnswerLeavesTheViewWhereItWas) {
    QdmRun& run = start({{"hda", makeImage("hda.img")}});
    ASSERT_TRUE(run.waitForScreen(shows("hda", 0, 0)));
    run.x().tap("Next");
    run.x().tap("Next");
    ASSERT_TRUE(run.waitForScreen(shows("hda", 2, 2)));
    run.x().tap("c");
    run.x().tap("Next"); // had "c" moved anything, this would not land on sector 3 of hda
    EXPECT_TRUE(run.waitForScreen(shows("hda", 3, 3)));
}

TEST_F(NavigationTest, PartitionElevenToNineteenThroughT) {
    const auto image = makeImage("hda.img");
    disks::LoopOptions partition;
    partition.offset = 100 * 512;
    partition.sizeLimit = 1000 * 512;
    QdmRun& run = start({{"hda", image}, {"hda12", image, partition}});
    ASSERT_TRUE(run.waitForScreen(shows("hda", 0, 0)));
    run.x().tap("t");
    run.x().tap("2");
    EXPECT_TRUE(run.waitForScreen(shows("hda12", 0, 100)));
}

TEST_F(NavigationTest, EndGoesToTheLastSectorOfTheDevice) {
    // One cylinder of 255 heads and 63 sectors, and a little more that the geometry leaves out.
    QdmRun& run = start({{"hda", makeImage("hda.img", 16065 + 100)}});
    ASSERT_TRUE(run.waitForScreen(shows("hda", 0, 0)));
    run.x().tap("End");
    ASSERT_TRUE(run.waitForScreen(shows("hda", 16164, 16164)));
    run.x().tap("Prior");
    EXPECT_TRUE(run.waitForScreen(shows("hda", 16163, 16163)));
}

// sfdisk reports no whole cylinder here, so only the device's size can tell where it ends.
TEST_F(NavigationTest, EndOnADeviceSmallerThanOneCylinderAndANoticePastIt) {
    QdmRun& run = start({{"hda", makeImage("hda.img", 100)}});
    ASSERT_TRUE(run.waitForScreen(shows("hda", 0, 0)));
    run.x().tap("End");
    ASSERT_TRUE(run.waitForScreen(shows("hda", 99, 99)));
    EXPECT_TRUE(run.waitForScreen(
        [](const ScreenImage& screen) { return showsText(screen, 35, " F1=Help"); }));
    run.x().tap("Next");
    EXPECT_TRUE(run.waitForScreen([](const ScreenImage& screen) {
        if (auto field = showsText(screen, 2, "000000100", 46); !field) return field;
        if (auto zeros = showsText(screen, 34, std::string(16, ' '), 81); !zeros) return zeros;
        if (auto notice = showsText(
                screen, 35, " Sector 100 ligt voorbij het einde van hda: de laatste sector is 99.");
            !notice)
            return notice;
        return hasColours(screen, 35, 1, 100, 14, 4);
    }));
    run.x().tap("Prior");
    EXPECT_TRUE(run.waitForScreen(
        [](const ScreenImage& screen) { return showsText(screen, 35, " F1=Help"); }));
}

TEST_F(NavigationTest, PositionTypedIntoTheBar) {
    QdmRun& run = start({{"hda", makeImage("hda.img")}});
    ASSERT_TRUE(run.waitForScreen(shows("hda", 0, 0)));
    run.x().tap("F6");
    ASSERT_TRUE(run.waitForScreen([](const ScreenImage& screen) {
        if (auto prompt = showsText(screen, 2, "? ", 46); !prompt) return prompt;
        return hasColours(screen, 2, 46, 47, 0, 7);
    }));
    run.x().type("33\r");
    ASSERT_TRUE(run.waitForScreen(shows("hda", 33, 33)));
    run.x().tap("F7");
    run.x().type("1FFF\r"); // a byte address inside sector 15
    EXPECT_TRUE(run.waitForScreen(shows("hda", 15, 15)));
}

TEST_F(NavigationTest, SavedSectorComesBackInALaterRunAtAnotherSector) {
    {
        QdmRun& first = start({{"hda", makeImage("hda.img")}});
        ASSERT_TRUE(first.waitForScreen(shows("hda", 0, 0)));
        first.x().tap("Next");
        first.x().tap("Next");
        ASSERT_TRUE(first.waitForScreen(shows("hda", 2, 2)));
        first.x().tap("F3");
        first.x().tap("Escape");
        ASSERT_TRUE(first.waitForExit());
    }
    ASSERT_EQ(std::filesystem::file_size(workDir() / "rsk01.bak"), 512u);

    QdmRun& second = start({{"hda", makeImage("hda2.img")}});
    ASSERT_TRUE(second.waitForScreen(shows("hda", 0, 0)));
    for (int i = 0; i < 5; ++i)
        second.x().tap("Next");
    ASSERT_TRUE(second.waitForScreen(shows("hda", 5, 5)));
    second.x().tap("F4");
    EXPECT_TRUE(second.waitForScreen(shows("hda", 5, 2)));
}

} // namespace
} // namespace e2e
