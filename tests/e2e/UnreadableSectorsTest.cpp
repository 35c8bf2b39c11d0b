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
    QdmRun& startOnDisk() { return start({{"hda", disk_->file(), {.directIo = true}}}); }
    // The served image still holds every byte it was made with.
    void expectImageUnchanged() {
        EXPECT_TRUE(fileText(disk_->image()) == fileText(original_)) << "the image changed";
    }

private:
    std::filesystem::path original_;
    std::optional<FailingDisk> disk_;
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
    EXPECT_TRUE(endsWithEsc(run));
    EXPECT_EQ(badSectorsOf(workDir() / "rsk01.map"), "100\n101\n102\n103\n");
    expectImageUnchanged();
}

} // namespace
} // namespace e2e
