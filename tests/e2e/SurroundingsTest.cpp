// The editor in bad surroundings: a working directory it cannot write, a missing tool, a backup
// file of another size than a sector, a drive that goes away under it. Whatever fails, it keeps
// running and shows what the work files hold, and it writes to a disk only what a completed
// confirmation copies there.

#include "tests/harness/Confirmation.h"
#include "tests/harness/DiskImage.h"
#include "tests/harness/FakeTools.h"
#include "tests/harness/QdmTest.h"
#include "tests/harness/ScreenChecks.h"
#include "tests/harness/ShownSector.h"
#include "tests/support/CaseName.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>

namespace e2e {
namespace {

std::string fileBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

void writeBytes(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

SectorBytes sectorOf(const std::string& bytes) {
    SectorBytes sector{};
    bytes.copy(reinterpret_cast<char*>(sector.data()), sector.size());
    return sector;
}

std::string textOf(const SectorBytes& sector) {
    return {sector.begin(), sector.end()};
}

// The view shows `sector` of `device` with the bytes the buffer file holds (those past its end
// as zeros), or, when given, these bytes.
ScreenCheck showsBufferFile(const std::filesystem::path& workDir, const std::string& device,
                            std::uint64_t sector, std::optional<SectorBytes> bytes = {}) {
    return [=](const ScreenImage& screen) -> testing::AssertionResult {
        const auto shown = readShownSector(screen);
        if (!shown) return testing::AssertionFailure() << "the view does not read back";
        if (shown->device != device || shown->sector() != sector)
            return testing::AssertionFailure()
                   << "the view shows " << shown->device << " at " << shown->sectorField;
        const SectorBytes held = sectorOf(fileBytes(workDir / "rsk01.bin"));
        if (shown->bytes != held)
            return testing::AssertionFailure() << "the view does not show the buffer file";
        if (bytes && held != *bytes)
            return testing::AssertionFailure() << "the buffer file holds other bytes";
        return testing::AssertionSuccess();
    };
}

// The view shows `sector` of `device` as unreadable: no byte, and the key bar's row saying why
// (unless `why` is empty: another notice stands there).
ScreenCheck showsUnreadable(const std::string& device, std::uint64_t sector,
                            const std::string& why) {
    char field[16];
    std::snprintf(field, sizeof field, "%09llu", static_cast<unsigned long long>(sector));
    return [=](const ScreenImage& screen) -> testing::AssertionResult {
        if (auto name = showsText(screen, 2, " " + device + " ", 11); !name) return name;
        if (auto at = showsText(screen, 2, field, 46); !at) return at;
        if (auto cells = showsText(screen, 3, "?? ?? ?? ??", 32); !cells || why.empty())
            return cells;
        return showsText(screen, 35,
                         " Sector " + std::to_string(sector) + " van " + device +
                             " kan niet gelezen worden: " + why);
    };
}

struct ReadOnlyCase {
    std::string name;
    std::string leftover; // a buffer file of an earlier run, or "" for none
    friend std::ostream& operator<<(std::ostream& out, const ReadOnlyCase& c) {
        return out << c.name;
    }
};

class ReadOnlyDirectoryTest : public QdmTest, public testing::WithParamInterface<ReadOnlyCase> {};

// The view shows `sector` of `device` as the disk holds it.
ScreenCheck showsDisk(const std::string& device, std::uint64_t sector) {
    return [=](const ScreenImage& screen) -> testing::AssertionResult {
        const auto shown = readShownSector(screen);
        if (!shown) return testing::AssertionFailure() << "the view does not read back";
        if (shown->device != device || shown->sector() != sector)
            return testing::AssertionFailure()
                   << "the view shows " << shown->device << " at " << shown->sectorField;
        if (shown->bytes != patternSector(sector))
            return testing::AssertionFailure() << "the view shows other bytes than the disk's";
        return testing::AssertionSuccess();
    };
}

// The working directory mounted read-only in the program's namespace: the sectors are read all
// the same, in the program's own work place, and shown as the disk holds them, never as a buffer
// file an earlier run left there says; the key bar's row says that the working directory is at
// fault, and F2 writes nothing, saying why: the journal cannot be kept there.
TEST_P(ReadOnlyDirectoryTest, ShowsTheDiskAndSaysTheWorkDirectoryIsAtFault) {
    const std::string& leftover = GetParam().leftover;
    if (!leftover.empty()) writeBytes(workDir() / "rsk01.bin", leftover);
    const auto image = makeImage("hda.img");
    QdmOptions options;
    options.launcher = {"/bin/sh", "-c",
                        "mount --bind \"$1\" \"$1\" && mount -o remount,bind,ro \"$1\" && "
                        "cd \"$1\" && exec \"$2\"",
                        "sh", workDir().string()};
    QdmRun& run = start({{"hda", image}}, options);
    ASSERT_TRUE(run.waitForScreen(showsDisk("hda", 0)));
    EXPECT_TRUE(run.waitForScreen([](const ScreenImage& screen) {
        return showsText(screen, 35,
                         "Werkmap: rsk01.bin kan niet bijgehouden worden: de werkmap is "
                         "alleen-lezen",
                         2);
    }));
    run.x().tap("Next");
    ASSERT_TRUE(run.waitForScreen(showsDisk("hda", 1)));
    ASSERT_TRUE(confirm(run));
    EXPECT_TRUE(run.waitForScreen([](const ScreenImage& screen) {
        return showsText(screen, 35,
                         "Niet geschreven: het journaal rsk01.jnl kon niet bijgewerkt worden: de "
                         "werkmap is alleen-lezen",
                         2);
    }));
    run.x().tap("Next");
    EXPECT_TRUE(run.waitForScreen(showsDisk("hda", 2)));
    EXPECT_TRUE(endsWithEsc(run));

    run.syncDrives();
    EXPECT_EQ(readSector(image, 0), patternSector(0));
    EXPECT_EQ(readSector(image, 1), patternSector(1));
    EXPECT_EQ(readSector(image, 2), patternSector(2));
    EXPECT_EQ(std::filesystem::exists(workDir() / "rsk01.bin"), !leftover.empty());
    EXPECT_EQ(fileBytes(workDir() / "rsk01.bin"), leftover) << "nothing could change it";
    EXPECT_FALSE(std::filesystem::exists(workDir() / "rsk01.chs"));
}

INSTANTIATE_TEST_SUITE_P(BufferFiles, ReadOnlyDirectoryTest,
                         testing::Values(ReadOnlyCase{"None", ""},
                                         ReadOnlyCase{"LeftOver", std::string(256, '\x5A') +
                                                                      std::string(256, '\xC3')}),
                         CaseName());

struct MissingToolCase {
    std::string name;
    std::string missing;
    bool reads;  // the view can read sectors into the buffer file
    bool copies; // F3 can keep the buffer file aside
    friend std::ostream& operator<<(std::ostream& out, const MissingToolCase& c) {
        return out << c.name;
    }
};

class MissingToolTest : public QdmTest, public testing::WithParamInterface<MissingToolCase> {};

// A PATH without one of the tools: the shell says it is not found, and the editor goes on with
// what the work files hold. Without sfdisk no device is ever confirmed, so hda stays and hdb is
// never taken; without blockdev End goes by the geometry again.
TEST_P(MissingToolTest, TheEditorGoesOnWithWhatTheWorkFilesHold) {
    const MissingToolCase& test = GetParam();
    FakeTools tools(testDir() / "tools");
    for (const char* tool : {"sfdisk", "blockdev", "dd", "cp"})
        if (tool != test.missing) tools.link(tool);
    const auto hda = makeImage("hda.img");
    const auto hdb = makeImage("hdb.img");
    QdmRun& run = start({{"hda", hda}, {"hdb", hdb}}, {.path = tools.alone()});
    // Without dd no sector can be read: each is shown as unreadable, with zeros in the buffer
    // file for an edit to start from.
    const auto shows = [&](const std::string& device, std::uint64_t sector) {
        return test.reads ? showsBufferFile(workDir(), device, sector, patternSector(sector))
                          : showsUnreadable(device, sector, "leesfout (EIO)");
    };
    ASSERT_TRUE(run.waitForScreen(shows("hda", 0)));
    run.x().tap("Next");
    ASSERT_TRUE(run.waitForScreen(shows("hda", 1)));

    run.x().tap("F3");
    run.x().tap("Next");
    ASSERT_TRUE(run.waitForScreen(shows("hda", 2)));
    EXPECT_EQ(std::filesystem::exists(workDir() / "rsk01.bak"), test.copies);
    if (test.copies) {
        EXPECT_EQ(fileBytes(workDir() / "rsk01.bak"),
                  test.reads ? textOf(patternSector(1)) : std::string(512, '\0'));
    }
    // F4 brings back what F3 kept, or nothing: the view shows it, and F2 writes it to sector 2.
    run.x().tap("F4");
    const bool written = test.copies && test.reads;
    ASSERT_TRUE(run.waitForScreen(
        showsBufferFile(workDir(), "hda", 2, written ? patternSector(1) : SectorBytes{})));
    ASSERT_TRUE(confirm(run));
    // The write's outcome stands on the key bar's row.
    EXPECT_TRUE(run.waitForScreen(written ? showsBufferFile(workDir(), "hda", 2, patternSector(1))
                                  : test.reads
                                      ? showsBufferFile(workDir(), "hda", 2, patternSector(2))
                                      : showsUnreadable("hda", 2, "")));

    run.x().tap("b");
    run.x().tap("Next");
    const char* device = test.missing == "sfdisk" ? "hda" : "hdb";
    const std::uint64_t sector = test.missing == "sfdisk" ? 3 : 1;
    EXPECT_TRUE(run.waitForScreen(shows(device, sector)));
    EXPECT_TRUE(endsWithEsc(run));

    run.syncDrives();
    EXPECT_EQ(readSector(hda, 2), written ? patternSector(1) : patternSector(2));
    EXPECT_EQ(readSector(hda, 1), patternSector(1));
    EXPECT_EQ(readSector(hda, 3), patternSector(3));
    EXPECT_EQ(fileBytes(hdb), fileBytes(makeImage("pattern.img"))) << "hdb changed";
    EXPECT_NE(run.output().find(test.missing + ": not found"), std::string::npos) << run.output();
}

INSTANTIATE_TEST_SUITE_P(Tools, MissingToolTest,
                         testing::Values(MissingToolCase{"NoSfdisk", "sfdisk", true, true},
                                         MissingToolCase{"NoDd", "dd", false, true},
                                         MissingToolCase{"NoCp", "cp", true, false},
                                         MissingToolCase{"NoBlockdev", "blockdev", true, true}),
                         CaseName());

struct BackupCase {
    std::string name;
    std::string backup;
    friend std::ostream& operator<<(std::ostream& out, const BackupCase& c) {
        return out << c.name;
    }
};

class BackupSizeTest : public QdmTest, public testing::WithParamInterface<BackupCase> {};

// F4 brings back a backup file that is not one sector long, and F2 writes it: one block of at
// most 512 bytes, as dd with bs=512 count=1 copies it. A shorter one changes only its own
// length of the sector (the view showed zeros beyond it); a longer one never reaches the next
// sector.
TEST_P(BackupSizeTest, WritesAtMostTheOneSectorOnScreen) {
    const std::string& backup = GetParam().backup;
    writeBytes(workDir() / "rsk01.bak", backup);
    const auto image = makeImage("hda.img");
    QdmRun& run = start({{"hda", image}});
    ASSERT_TRUE(run.waitForScreen(showsBufferFile(workDir(), "hda", 0, patternSector(0))));
    run.x().tap("Next");
    ASSERT_TRUE(run.waitForScreen(showsBufferFile(workDir(), "hda", 1, patternSector(1))));
    run.x().tap("F4");
    ASSERT_TRUE(run.waitForScreen(showsBufferFile(workDir(), "hda", 1, sectorOf(backup))));
    ASSERT_TRUE(confirm(run));

    std::string written = textOf(patternSector(1));
    written.replace(0, std::min<std::size_t>(backup.size(), 512), backup.substr(0, 512));
    EXPECT_TRUE(run.waitForScreen(showsBufferFile(workDir(), "hda", 1, sectorOf(written))));
    run.syncDrives();
    EXPECT_EQ(readSector(image, 0), patternSector(0));
    EXPECT_EQ(textOf(readSector(image, 1)), written);
    EXPECT_EQ(readSector(image, 2), patternSector(2));
    EXPECT_EQ(fileBytes(workDir() / "rsk01.bak"), backup);
    EXPECT_TRUE(endsWithEsc(run));
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, BackupSizeTest,
    testing::Values(BackupCase{"Empty", ""}, BackupCase{"Shorter", std::string(100, '\xA5')},
                    BackupCase{"Longer", std::string(512, '\x5A') + std::string(488, '\xC3')}),
    CaseName());

struct VanishCase {
    std::string name;
    bool detach; // the loop device detached; else the node removed
    friend std::ostream& operator<<(std::ostream& out, const VanishCase& c) {
        return out << c.name;
    }
};

class VanishingDriveTest : public QdmTest, public testing::WithParamInterface<VanishCase> {};

// Holds a freed loop device's number with an empty file behind it, which reads as a detached
// device does (no size, no bytes): a test running beside this one would otherwise attach its own
// image there at once, and hda's node would show that image's sectors.
class LoopNumberHold {
public:
    LoopNumberHold(int number, const std::filesystem::path& emptyFile)
        : device_("/dev/loop" + std::to_string(number)) {
        writeBytes(emptyFile, "");
        const std::string attach = "losetup " + device_ + " " + emptyFile.string() + " 2>/dev/null";
        // The kernel lets the device go only once the editor's read of the moment has closed it.
        for (int attempt = 0; attempt < 40 && !held_; ++attempt) {
            held_ = std::system(attach.c_str()) == 0;
            if (!held_) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    LoopNumberHold(const LoopNumberHold&) = delete;
    LoopNumberHold& operator=(const LoopNumberHold&) = delete;
    ~LoopNumberHold() {
        if (held_) {
            [[maybe_unused]] const int status =
                std::system(("losetup -d " + device_ + " 2>/dev/null").c_str());
        }
    }
    bool held() const { return held_; }

private:
    std::string device_;
    bool held_ = false;
};

// The drive goes between two passes. The reads of the passes after fail, and the view says so
// rather than show a sector it did not read: neither zeros nor the last sector read.
TEST_P(VanishingDriveTest, TheEditorGoesOnSayingTheSectorsCannotBeRead) {
    const std::filesystem::path image = makeImage("hda.img");
    QdmRun& run = start({{"hda", image}, {"hdb", makeImage("hdb.img")}});
    ASSERT_TRUE(run.waitForScreen(showsBufferFile(workDir(), "hda", 0, patternSector(0))));
    std::optional<LoopNumberHold> hold;
    if (GetParam().detach) {
        const int loopNumber = run.loop(0).number();
        run.detachDrive(0);
        hold.emplace(loopNumber, image.parent_path() / "empty.img");
        if (!hold->held())
            GTEST_SKIP() << "loop" << loopNumber << " was attached again by another test at once";
    } else {
        run.removeNode("hda");
    }
    // Why, only where it is certain: a drive of no size may also be a detached loop device.
    const std::string gone = GetParam().detach ? "" : "de schijf is er niet (meer)";
    for (const std::uint64_t sector : {1, 2}) {
        run.x().tap("Next");
        EXPECT_TRUE(run.waitForScreen(showsUnreadable("hda", sector, gone)));
    }
    // An edit starts from zeros, and stays in the buffer file until a pass reads again.
    run.x().tap("e");
    run.x().type("41\r");
    SectorBytes edited{};
    edited[0] = 0x41;
    EXPECT_TRUE(run.waitForScreen(showsBufferFile(workDir(), "hda", 2, edited)));
    run.x().tap("Home");
    EXPECT_TRUE(run.waitForScreen(showsUnreadable("hda", 0, gone)));
    run.x().tap("b");
    EXPECT_TRUE(run.waitForScreen(showsBufferFile(workDir(), "hdb", 0, patternSector(0))));
    EXPECT_TRUE(endsWithEsc(run));
    EXPECT_FALSE(std::filesystem::exists(workDir() / "rsk01.bin"));
}

INSTANTIATE_TEST_SUITE_P(, VanishingDriveTest,
                         testing::Values(VanishCase{"LoopDeviceDetached", true},
                                         VanishCase{"NodeRemoved", false}),
                         CaseName());

} // namespace
} // namespace e2e
