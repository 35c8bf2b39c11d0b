// A confirmed write lands where the user thinks, is read back from the device, and one line
// says how it went; a device that cannot take it is left alone and named as the reason.

#include "tests/harness/Confirmation.h"
#include "tests/harness/DiskImage.h"
#include "tests/harness/QdmTest.h"
#include "tests/harness/ScreenChecks.h"
#include "tests/harness/ShownSector.h"
#include "tests/support/CaseName.h"

#include "host/Journal.h"

#include <cstdlib>
#include <filesystem>
#include <string>

using host::appendJournal;
using host::identifyDevice;
using host::JournalRecord;

namespace e2e {
namespace {

// The view shows `sector` of `device`, its first byte `first` and the rest as the pattern of
// the image's sector `imageSector` (the same but on a partition).
ScreenCheck shows(const std::string& device, std::uint64_t sector, std::uint8_t first,
                  std::uint64_t imageSector = ~0ull) {
    return [=](const ScreenImage& screen) -> testing::AssertionResult {
        const auto shown = readShownSector(screen);
        if (!shown) return testing::AssertionFailure() << "the view does not read back";
        if (shown->device != device || shown->sector() != sector)
            return testing::AssertionFailure()
                   << "the view shows " << shown->device << " at " << shown->sectorField;
        SectorBytes expected = patternSector(imageSector == ~0ull ? sector : imageSector);
        expected[0] = first;
        if (shown->bytes != expected) return testing::AssertionFailure() << "other bytes";
        return testing::AssertionSuccess();
    };
}

ScreenCheck notice(const std::string& text) {
    return [=](const ScreenImage& screen) { return showsText(screen, 35, text, 2); };
}

// Edit mode: the first byte of the sector on screen becomes `hex`.
void editFirstByte(QdmRun& run, const std::string& hex) {
    run.x().tap("e");
    run.x().type(hex + "\r");
}

void goToSector(QdmRun& run, const std::string& decimal) {
    run.x().tap("F6");
    run.x().type(decimal + "\r");
}

struct FailureCase {
    const char* name;
    bool readOnly;   // the loop device is attached read-only
    bool removeNode; // /dev/hda goes after the drive was selected
    const char* says;
};

class FailedWriteTest : public QdmTest, public testing::WithParamInterface<FailureCase> {};

TEST_P(FailedWriteTest, ChangesNothingAndSaysWhy) {
    const FailureCase& c = GetParam();
    const auto image = makeImage("hda.img");
    QdmRun& run = start({{"hda", image, {.readOnly = c.readOnly}}});
    const auto firstByte = [](const std::string& hex) {
        return [=](const ScreenImage& screen) {
            return showsText(screen, 3, "0000000000  " + hex + " ", 20);
        };
    };
    ASSERT_TRUE(run.waitForScreen(firstByte("00")));
    run.x().tap("e");
    run.x().type("41\r");
    ASSERT_TRUE(run.waitForScreen(firstByte("41")));
    ASSERT_TRUE(run.waitForScreen(shows("hda", 0, 0x41)));
    if (c.removeNode) run.removeNode("hda");
    ASSERT_TRUE(confirm(run));
    EXPECT_TRUE(run.waitForScreen(notice(c.says)));
    // The node stays missing: no regular file in its place for a later probe to take as a drive.
    if (c.removeNode) {
        EXPECT_FALSE(
            std::filesystem::exists("/proc/" + std::to_string(run.pid()) + "/root/dev/hda"));
    }
    run.x().tap("Next");
    EXPECT_TRUE(run.waitForScreen([](const ScreenImage& screen) -> testing::AssertionResult {
        if (showsText(screen, 35, "Niet geschreven", 2))
            return testing::AssertionFailure() << "the notice outlived the next key";
        return testing::AssertionSuccess();
    }));
    EXPECT_TRUE(endsWithEsc(run));
    EXPECT_EQ(readSector(image, 0), patternSector(0));
}

INSTANTIATE_TEST_SUITE_P(Devices, FailedWriteTest,
                         testing::Values(FailureCase{"ReadOnlyLoopDevice", true, false,
                                                     "Niet geschreven: hda is alleen-lezen"},
                                         FailureCase{
                                             "NodeRemoved", false, true,
                                             "Niet geschreven: /dev/hda bestaat niet (meer)"}),
                         CaseName());

constexpr std::uint64_t kPartitionStart = 2048; // hda1: the second half of the image

class DriveAndPartitionTest : public QdmTest, public testing::WithParamInterface<std::uint32_t> {};

// hda and hda1 are two block devices with caches of their own over the same bytes. A write
// through either is seen through the other at once, and all are in the image at the end: on
// disks of 512-byte sectors, written past the caches, and on disks of 4096-byte ones, which
// refuse that and are written through a cache dropped first.
TEST_P(DriveAndPartitionTest, AWriteThroughEitherIsSeenThroughTheOtherAndKept) {
    const auto image = makeImage("hda.img");
    const std::uint64_t half = kImageSectors / 2 * 512;
    const std::uint32_t sectorBytes = GetParam();
    QdmRun& run =
        start({{"hda", image, {.sectorBytes = sectorBytes}},
               {"hda1", image, {.offset = half, .sizeLimit = half, .sectorBytes = sectorBytes}}});
    ASSERT_TRUE(run.waitForScreen(shows("hda", 0, 0x00)));

    goToSector(run, std::to_string(kPartitionStart + 5));
    ASSERT_TRUE(run.waitForScreen(shows("hda", kPartitionStart + 5, 5)));
    editFirstByte(run, "41");
    ASSERT_TRUE(confirm(run));
    ASSERT_TRUE(run.waitForScreen(notice("Geschreven en gecontroleerd: sector 2053 van hda")));
    run.x().tap("1");
    goToSector(run, "5");
    EXPECT_TRUE(run.waitForScreen(shows("hda1", 5, 0x41, kPartitionStart + 5)));

    run.x().tap("Next");
    ASSERT_TRUE(run.waitForScreen(shows("hda1", 6, 6, kPartitionStart + 6)));
    editFirstByte(run, "42");
    ASSERT_TRUE(confirm(run));
    ASSERT_TRUE(run.waitForScreen(notice("Geschreven en gecontroleerd: sector 6 van hda1")));
    run.x().tap("0");
    goToSector(run, std::to_string(kPartitionStart + 6));
    EXPECT_TRUE(run.waitForScreen(shows("hda", kPartitionStart + 6, 0x42)));

    // A write through the drive next to it: the drive's cache of that block, older than the
    // partition's write, must not go to the disk with it.
    run.x().tap("Next");
    ASSERT_TRUE(run.waitForScreen(shows("hda", kPartitionStart + 7, 7)));
    editFirstByte(run, "43");
    ASSERT_TRUE(confirm(run));
    ASSERT_TRUE(run.waitForScreen(notice("Geschreven en gecontroleerd: sector 2055 van hda")));
    run.x().tap("Prior");
    EXPECT_TRUE(run.waitForScreen(shows("hda", kPartitionStart + 6, 0x42)));
    EXPECT_TRUE(endsWithEsc(run));

    run.syncDrives();
    for (const auto& [sector, first] : {std::pair{kPartitionStart + 5, 0x41},
                                        {kPartitionStart + 6, 0x42},
                                        {kPartitionStart + 7, 0x43}}) {
        SectorBytes expected = patternSector(sector);
        expected[0] = static_cast<std::uint8_t>(first);
        EXPECT_EQ(readSector(image, sector), expected) << "sector " << sector;
    }
}

INSTANTIATE_TEST_SUITE_P(SectorSizes, DriveAndPartitionTest, testing::Values(512u, 4096u),
                         [](const testing::TestParamInfo<std::uint32_t>& sectorSize) {
                             return "Sectors" + std::to_string(sectorSize.param);
                         });

} // namespace
} // namespace e2e

namespace e2e {
namespace {

// The program in a directory of an ext4 file system on hda itself.
class JournalOnDiskTest : public QdmTest {
protected:
    std::filesystem::path ext4Image() {
        const auto image = makeImage("hda.img");
        EXPECT_EQ(std::system(("mkfs.ext4 -q -F " + image.string() + " >/dev/null 2>&1").c_str()),
                  0);
        return image;
    }
    // Before it starts, a journal put at `seed` by then is copied there.
    QdmRun& startOnHda(const std::filesystem::path& image,
                       const std::filesystem::path& seed = "/nonexistent") {
        QdmOptions options;
        options.launcher = {"/bin/sh", "-c",
                            "mkdir -p on-hda && mount /dev/hda on-hda && cd on-hda && "
                            "{ [ ! -f '" +
                                seed.string() + "' ] || cp '" + seed.string() +
                                "' rsk01.jnl; } && exec \"$@\"",
                            "sh"};
        return start({{"hda", image}}, options);
    }
};

// The working directory is a file system on hda itself: a crash of hda would take the journal
// with it, and the editor says so once, as the first write to hda is asked for.
TEST_F(JournalOnDiskTest, SaysOnceThatTheJournalLiesOnTheDiskWritten) {
    QdmRun& run = startOnHda(ext4Image());
    const std::string warning = "Let op: het journaal rsk01.jnl staat op hda zelf";
    ASSERT_TRUE(run.waitForScreen(
        [](const ScreenImage& screen) { return showsText(screen, 2, "hda ", 12); }));
    run.x().tap("F2");
    EXPECT_TRUE(run.waitForScreen(notice(warning)));
    // The first popup gone before the second F2: else the wait below may see the first one,
    // with its warning still standing.
    const auto popup = [](const ScreenImage& screen) {
        return showsText(screen, 15, "    Type Shift-J en Shift-A    ", 35);
    };
    run.x().tap("Escape");
    ASSERT_TRUE(run.waitForScreen([&](const ScreenImage& screen) { return !popup(screen); }));
    run.x().tap("F2");
    ASSERT_TRUE(run.waitForScreen(popup));
    const auto screen = run.capture();
    ASSERT_TRUE(screen);
    EXPECT_FALSE(showsText(*screen, 35, warning, 2)) << "said a second time";
    run.x().tap("Escape");
    EXPECT_TRUE(endsWithEsc(run));
}

// The undo writes as F2 does, so it says the same, in the editor and on the terminal. The
// kernel refuses writes to a mounted ext4 device, so the journal's record is put there.
TEST_F(JournalOnDiskTest, SaysItForAnUndoTooInTheEditorAndOnTheCommandLine) {
    const auto image = ext4Image();
    const std::filesystem::path seed = testDir() / "seed.jnl";
    QdmRun& run = startOnHda(image, seed);
    ASSERT_TRUE(run.waitForScreen(
        [](const ScreenImage& screen) { return showsText(screen, 2, "hda ", 12); }));
    EXPECT_TRUE(endsWithEsc(run));
    JournalRecord record;
    record.device = "hda";
    record.identity = identifyDevice(run.loop(0).path().substr(5)).value();
    record.sector = "0";
    const SectorBytes now = readSector(image, 0);
    record.written = std::string(now.begin(), now.end());
    record.former = std::string(512, 'x');
    ASSERT_TRUE(appendJournal(seed, record));

    const std::string warning = "Let op: het journaal rsk01.jnl staat op hda zelf";
    run.restart();
    ASSERT_TRUE(run.waitForScreen(
        [](const ScreenImage& screen) { return showsText(screen, 2, "hda ", 12); }));
    run.x().tap("u");
    EXPECT_TRUE(run.waitForScreen(notice(warning)));
    run.x().tap("Escape");
    EXPECT_TRUE(endsWithEsc(run));

    std::string printed;
    const sandbox::ExitStatus status = run.runCommandLine({"--undo", "1"}, "nee\n", printed);
    EXPECT_TRUE(status.exited() && status.code == 1) << printed;
    EXPECT_NE(printed.find(warning), std::string::npos) << printed;
    EXPECT_NE(printed.find("niets teruggezet"), std::string::npos) << printed;
    EXPECT_EQ(readSector(image, 0), now);
}

} // namespace
} // namespace e2e
