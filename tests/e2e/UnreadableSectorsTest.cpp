// A disk with sectors that cannot be read or written, made by the tests themselves: what the
// sector view, the search, a write and the rescue map make of it. The image is compared byte
// for byte after every case.

#include "tests/harness/Confirmation.h"
#include "tests/harness/FailingDisk.h"
#include "tests/harness/QdmTest.h"
#include "tests/harness/ScreenChecks.h"

#include <cstdio>
#include <fstream>
#include <iterator>

namespace e2e {
namespace {

std::string fileText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

ScreenCheck notice(const std::string& text) {
    return [=](const ScreenImage& screen) { return showsText(screen, 35, text, 1); };
}

// The dump shows the sector at `sector` as unreadable: no byte, and a neutral mark for each.
ScreenCheck unreadableShown(std::uint64_t sector) {
    char address[16];
    std::snprintf(address, sizeof address, "%010llX",
                  static_cast<unsigned long long>(sector * 512));
    std::string row = std::string(address) + "  ";
    for (int k = 0; k < 16; ++k)
        row += "?? ";
    row += " " + std::string(16, '\xFA');
    return [=](const ScreenImage& screen) {
        for (int r = 3; r <= 34; r += 31)
            if (auto shown = showsText(screen, r, r == 3 ? row : row.substr(10), r == 3 ? 20 : 30);
                !shown)
                return shown;
        return testing::AssertionSuccess();
    };
}

// The dump's first row shows the pattern sector `sector`.
ScreenCheck readableShown(std::uint64_t sector) {
    const SectorBytes bytes = patternSector(sector);
    char row[64];
    std::snprintf(row, sizeof row, "%010llX  %02X %02X %02X %02X",
                  static_cast<unsigned long long>(sector * 512), bytes[0], bytes[1], bytes[2],
                  bytes[3]);
    return [=](const ScreenImage& screen) { return showsText(screen, 3, row, 20); };
}

void goToSector(QdmRun& run, std::uint64_t sector) {
    run.x().tap("F6");
    run.x().type(std::to_string(sector) + "\r");
}

// What ddrescuelog lists as bad in a map, one sector a line.
std::string badSectorsOf(const std::filesystem::path& map) {
    const std::filesystem::path listed = map.string() + ".listed";
    const std::string command =
        "ddrescuelog -b512 -l- '" + map.string() + "' > '" + listed.string() + "' 2>&1";
    if (std::system(command.c_str()) != 0) return "ddrescuelog refused: " + fileText(listed);
    return fileText(listed);
}

class UnreadableSectorsTest : public QdmTest {
protected:
    void SetUp() override {
        QdmTest::SetUp();
        if (IsSkipped()) return;
        if (const auto why = FailingDisk::unavailable()) {
            std::fprintf(stderr, "*** SKIPPED: no failing disk here: %s ***\n", why->c_str());
            GTEST_SKIP() << "no failing disk here: " << *why;
        }
        if (std::system("command -v ddrescuelog >/dev/null 2>&1") != 0) {
            std::fprintf(stderr, "*** SKIPPED: no ddrescuelog (package gddrescue) ***\n");
            GTEST_SKIP() << "no ddrescuelog (package gddrescue)";
        }
        original_ = makeImage("hda.img");
        disk_.emplace(original_);
    }
    void TearDown() override {
        stopProgram();
        disk_.reset();
        QdmTest::TearDown();
    }

    FailingDisk& disk() { return *disk_; }
    const std::filesystem::path& original() const { return original_; }
    // Starts the program on the disk as the image now is: what it holds then is what it must
    // still hold after a case that writes nothing.
    QdmRun& startOnDisk() {
        before_ = fileText(disk_->image());
        return start({{"hda", disk_->file(), {.directIo = true}}});
    }
    void expectImageUnchanged() {
        EXPECT_TRUE(fileText(disk_->image()) == before_) << "the image changed";
    }

private:
    std::filesystem::path original_;
    std::optional<FailingDisk> disk_;
    std::string before_;
};

TEST_F(UnreadableSectorsTest, AnUnreadableSectorIsShownAsUnreadableAndPagingGoesOn) {
    disk().failReads({{100, 103}, {150, 150}});
    QdmRun& run = startOnDisk();
    ASSERT_TRUE(run.waitForScreen(readableShown(0)));
    goToSector(run, 99);
    ASSERT_TRUE(run.waitForScreen(readableShown(99)));
    run.x().tap("Next");
    EXPECT_TRUE(run.waitForScreen(unreadableShown(100)));
    EXPECT_TRUE(run.waitForScreen(
        notice(" Sector 100 van hda kan niet gelezen worden: leesfout (EIO); ?? = onleesbaar")));
    for (std::uint64_t s = 101; s <= 103; ++s) {
        run.x().tap("Next");
        EXPECT_TRUE(run.waitForScreen(unreadableShown(s))) << s;
    }
    run.x().tap("Next");
    EXPECT_TRUE(run.waitForScreen(readableShown(104)));
    EXPECT_TRUE(run.waitForScreen(notice(" F1=Help")));
    // Asked for again, it is tried again, and said to be known.
    goToSector(run, 100);
    EXPECT_TRUE(run.waitForScreen(unreadableShown(100)));
    EXPECT_TRUE(run.waitForScreen(
        notice(" Sector 100 van hda kan niet gelezen worden: leesfout (EIO); al eerder "
               "onleesbaar (rsk01.map)")));
    EXPECT_EQ(badSectorsOf(workDir() / "rsk01.map"), "100\n101\n102\n103\n");
    // qdm --list in the work directory names the disk's map below the disk.
    const std::filesystem::path listed = testDir() / "list.txt";
    ASSERT_EQ(std::system(("cd '" + workDir().string() + "' && " + QDM_PROGRAM + " --list > '" +
                           listed.string() + "'")
                              .c_str()),
              0);
    // A line of its own, the first one too.
    const std::string list = "\n" + fileText(listed);
    const std::size_t disk = list.find("\n" + run.loop(0).path() + " ");
    ASSERT_NE(disk, std::string::npos) << list;
    const std::size_t next = list.find('\n', disk + 1) + 1;
    EXPECT_EQ(list.substr(next, list.find('\n', next) - next),
              "  rsk01.map: 4 onleesbare sectoren van deze disk (GNU ddrescue-kaart)")
        << list;
    EXPECT_TRUE(endsWithEsc(run));
    expectImageUnchanged();
}

// A sector that cannot be read is written all the same, as a drive is made to remap it; a drive
// that refuses the write is said to have, and the screen then shows what the disk holds.
TEST_F(UnreadableSectorsTest, AWriteOntoAnUnreadableSectorGoesAheadOrSaysWhyNot) {
    disk().failReads({{300, 300}});
    disk().failWrites({{300, 300}});
    QdmRun& run = startOnDisk();
    goToSector(run, 300);
    ASSERT_TRUE(run.waitForScreen(unreadableShown(300)));
    run.x().tap("e");
    EXPECT_TRUE(run.waitForScreen(
        notice(" Sector 300 kon niet gelezen worden: bewerken begint met nullen")));
    run.x().type("41\r");
    ASSERT_TRUE(confirm(run));
    EXPECT_TRUE(
        run.waitForScreen(notice(" Niet geschreven: hda weigerde het schrijven van sector 300")));
    EXPECT_TRUE(run.waitForScreen(unreadableShown(300)));
    run.syncDrives();
    expectImageUnchanged();

    // Now the drive takes it, but still cannot read it back.
    disk().failWrites({});
    run.x().tap("e");
    run.x().type("42\r");
    ASSERT_TRUE(confirm(run));
    EXPECT_TRUE(run.waitForScreen(
        notice(" Geschreven, maar sector 300 van hda kan nog steeds niet gelezen worden")));
    EXPECT_TRUE(endsWithEsc(run));
    std::string expected = fileText(original());
    expected.replace(300 * 512, 512, std::string(512, '\0'));
    expected[300 * 512] = '\x42';
    EXPECT_TRUE(fileText(disk().image()) == expected) << "not the one sector written";
}

// The drive goes while a search reads it, as a pulled USB disk goes: its node goes, and what
// still has it open gets errors. The search stops and says so.
TEST_F(UnreadableSectorsTest, ADriveThatGoesMidSearchEndsTheSearch) {
    disk().delayReads(0.2);
    QdmRun& run = startOnDisk();
    ASSERT_TRUE(run.waitForScreen(readableShown(0), std::chrono::seconds(30)));
    run.x().tap("F10");
    run.x().type("\"nergens\"\r");
    EXPECT_TRUE(run.waitForScreen(notice(" Zoeken op hda: ")));
    run.removeNode("hda");
    disk().failReads({{0, kImageSectors}});
    EXPECT_TRUE(run.waitForScreen(
        [](const ScreenImage& screen) {
            if (auto start = showsText(screen, 35, " Zoeken afgebroken bij byte "); !start)
                return start;
            for (int column = 30; column < 50; ++column)
                if (showsText(screen, 35, ": hda is weg, kleiner of antwoordt niet meer", column))
                    return testing::AssertionSuccess();
            return testing::AssertionFailure() << "no word of the drive";
        },
        std::chrono::seconds(60)));
    EXPECT_TRUE(endsWithEsc(run));
    EXPECT_FALSE(std::filesystem::exists(workDir() / "rsk01.map"))
        << "a drive that went is no bad sector";
    expectImageUnchanged();
}

// The image is cut to half its size while a sector past the new end is shown: that sector and
// those after it are unreadable and said to be, those before it still read.
TEST_F(UnreadableSectorsTest, AnImageCutShortWhileShown) {
    QdmRun& run = startOnDisk();
    goToSector(run, 3000);
    ASSERT_TRUE(run.waitForScreen(readableShown(3000)));
    disk().cutTo(kImageSectors / 2 * 512);
    run.x().tap("Next");
    EXPECT_TRUE(run.waitForScreen(unreadableShown(3001)));
    EXPECT_TRUE(
        run.waitForScreen(notice(" Sector 3001 van hda kan niet gelezen worden: leesfout (EIO)")));
    goToSector(run, kImageSectors / 2 - 1);
    EXPECT_TRUE(run.waitForScreen(readableShown(kImageSectors / 2 - 1)));
    run.x().tap("Next");
    EXPECT_TRUE(run.waitForScreen(unreadableShown(kImageSectors / 2)));
    EXPECT_TRUE(endsWithEsc(run));
    EXPECT_TRUE(fileText(disk().image()) == fileText(original()).substr(0, kImageSectors / 2 * 512))
        << "not the image's first half";
}

void plant(const std::filesystem::path& image, std::uint64_t at, const std::string& bytes) {
    std::fstream file(image, std::ios::binary | std::ios::in | std::ios::out);
    file.seekp(static_cast<std::streamoff>(at));
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

struct SearchCase {
    const char* name;
    FailingDisk::Sectors bad;
    std::uint64_t from;    // the sector the search starts in
    std::uint64_t needle;  // the sector the needle is planted in, after the bad ones
    const char* badListed; // what ddrescuelog then lists from the map
    const char* skipped;   // how many the result says it skipped
};

class SearchPastBadSectorsTest : public UnreadableSectorsTest,
                                 public testing::WithParamInterface<SearchCase> {};

// The search goes on past the unreadable sectors, finds the needle behind them, says how many
// it skipped, and keeps them in the map; a second search skips them without reading them.
TEST_P(SearchPastBadSectorsTest, FindsTheNeedleBehindThemAndSaysHowManyItSkipped) {
    const SearchCase& c = GetParam();
    plant(disk().image(), c.needle * 512 + 7, "QDM-NAALD");
    disk().failReads(c.bad);
    QdmRun& run = startOnDisk();
    ASSERT_TRUE(run.waitForScreen(readableShown(0)));
    const std::uint64_t at = c.needle * 512 + 7;
    const std::string found = " Gevonden op byte " + std::to_string(at) + ", sector " +
                              std::to_string(c.needle) + " van hda; ";
    goToSector(run, c.from);
    run.x().tap("F10");
    run.x().type("\"QDM-NAALD\"\r");
    EXPECT_TRUE(run.waitForScreen(
        notice(found + c.skipped + " onleesbaar overgeslagen; F10 Enter zoekt verder"),
        std::chrono::seconds(60)));
    EXPECT_EQ(badSectorsOf(workDir() / "rsk01.map"), c.badListed);
    // Again from the start: the known sectors are skipped without a read reaching the disk.
    goToSector(run, c.from);
    ASSERT_TRUE(run.waitForScreen(c.from == c.bad.front().first ? unreadableShown(c.from)
                                                                : readableShown(c.from)));
    disk().logReads();
    run.x().tap("F10");
    run.x().type("\r");
    EXPECT_TRUE(
        run.waitForScreen(notice(found + c.skipped + " onleesbaar"), std::chrono::seconds(60)));
    for (const auto& [offset, length] : disk().readsLogged())
        for (const auto& [first, last] : c.bad)
            EXPECT_FALSE(offset < (last + 1) * 512 && offset + length > first * 512)
                << "read of " << length << " bytes at " << offset;
    EXPECT_TRUE(endsWithEsc(run));
    expectImageUnchanged();
}

INSTANTIATE_TEST_SUITE_P(
    Ranges, SearchPastBadSectorsTest,
    testing::Values(
        // The first bulk read fails at once: the search starts in the first bad sector.
        SearchCase{"AtTheStartOfARead", {{600, 602}}, 600, 640, "600\n601\n602\n", "3"},
        SearchCase{"InTheMiddleOfARead",
                   {{100, 103}, {150, 150}},
                   0,
                   200,
                   "100\n101\n102\n103\n150\n",
                   "5"},
        // The last sectors of a 128 KiB block, and the first of the next.
        SearchCase{"AtTheEndOfARead", {{254, 256}}, 0, 300, "254\n255\n256\n", "3"}),
    [](const testing::TestParamInfo<SearchCase>& row) { return row.param.name; });

} // namespace
} // namespace e2e
