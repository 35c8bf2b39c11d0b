// A run of sectors saved from a disk whose chosen sectors cannot be read: the rest is saved, the
// unreadable ones as zeros named in a ddrescue map.

#include "tests/e2e/RangeSteps.h"
#include "tests/harness/DiskImage.h"
#include "tests/harness/QdmTest.h"
#include "tests/harness/ScreenChecks.h"
#include "tests/support/CommandOutput.h"
#include "tests/support/TempDir.h"

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

namespace e2e {
namespace {

namespace fs = std::filesystem;

// A disk whose chosen sectors cannot be read, as a dying one: nbdkit's sh plugin serves an image
// and fails every read that touches them with EIO; nbdfuse makes the export a file, and a loop
// device without a cache over it a block device whose reads fail at exactly those sectors.
class FailingDisk {
public:
    FailingDisk(const fs::path& image, std::uint64_t badFirst, std::uint64_t badCount) {
        const fs::path script = dir_.path() / "disk.sh";
        std::ofstream(script) << "#!/bin/sh\n"
                                 "image="
                              << image.string() << "\nbad=$((" << badFirst << " * 512)); end=$(("
                              << badFirst + badCount
                              << " * 512))\n"
                                 "case \"$1\" in\n"
                                 "get_size) stat -c %s \"$image\" ;;\n"
                                 "pread) if [ $(($4 + $3)) -gt $bad ] && [ $4 -lt $end ]; then\n"
                                 "    echo 'EIO unreadable sector' >&2; exit 1; fi\n"
                                 "  dd if=\"$image\" iflag=skip_bytes,count_bytes skip=$4 "
                                 "count=$3 status=none ;;\n"
                                 "pwrite) dd of=\"$image\" iflag=fullblock,count_bytes count=$3 "
                                 "oflag=seek_bytes seek=$4 conv=notrunc status=none ;;\n"
                                 "can_write) exit 0 ;;\n"
                                 "*) exit 2 ;;\n"
                                 "esac\n";
        fs::permissions(script, fs::perms::owner_all);
        fs::create_directory(dir_.path() / "mnt");
        const std::string socket = (dir_.path() / "k.sock").string();
        up_ = std::system(("nbdkit -U " + socket + " -P " + (dir_.path() / "k.pid").string() +
                           " sh " + script.string() + " >/dev/null 2>&1 && (nbdfuse " +
                           file().string() + " 'nbd+unix:///?socket=" + socket +
                           "' >/dev/null 2>&1 &) && for i in $(seq 100); do [ -e " +
                           file().string() + " ] && exit 0; sleep 0.05; done; exit 1")
                              .c_str()) == 0;
    }
    ~FailingDisk() {
        std::system(("fusermount3 -u " + (dir_.path() / "mnt").string() + " 2>/dev/null; kill " +
                     "$(cat " + (dir_.path() / "k.pid").string() + ") 2>/dev/null")
                        .c_str());
    }
    FailingDisk(const FailingDisk&) = delete;
    FailingDisk& operator=(const FailingDisk&) = delete;

    bool up() const { return up_; }
    fs::path file() const { return dir_.path() / "mnt" / "disk"; }

private:
    TempDir dir_;
    bool up_ = false;
};

class FailingDiskTest : public QdmTest {
protected:
    void TearDown() override {
        QdmTest::TearDown(); // the editor and its loop devices first: they hold the file open
        disk_.reset();
    }
    std::optional<FailingDisk> disk_;
};

TEST_F(FailingDiskTest, SaveSkipsTheUnreadableSectorsAsZerosNamedInTheMap) {
    for (const char* tool : {"nbdkit", "nbdfuse", "fusermount3", "ddrescuelog"})
        if (std::system(("command -v " + std::string(tool) + " >/dev/null").c_str()) != 0)
            GTEST_SKIP() << tool << " is not installed (nbdkit, libnbd-bin, fuse3, gddrescue)";
    const fs::path image = makeImage("hda.img");
    disk_.emplace(image, 1500, 3);
    ASSERT_TRUE(disk_->up()) << "nbdkit and nbdfuse did not come up";
    QdmRun& run = start({{"hda", disk_->file(), {.directIo = true}}});
    ASSERT_TRUE(run.waitForScreen(dumpStartsWith("0000000000  00 01")));

    const Printed saved = commandLine(run, {"--save", "1000", "1000", "run.bin", "hda"});
    ASSERT_TRUE(saved.status.exited() && saved.status.code == 0) << saved.text;
    EXPECT_TRUE(says(saved, "1000 sectoren bewaard in run.bin, 3 onleesbaar")) << saved.text;
    std::string expected = patternDisk(2000).substr(1000 * 512);
    expected.replace(500 * 512, 3 * 512, std::string(3 * 512, '\0'));
    EXPECT_TRUE(fileBytes(workDir() / "run.bin") == expected);
    EXPECT_TRUE(says(saved, "SHA-256 " + sha256Of(expected))) << saved.text;
    const std::string map = (workDir() / "run.bin.map").string();
    EXPECT_EQ(commandOutput("ddrescuelog -b 512 -l- " + map), "1500\n1501\n1502\n");

    // A write onto the run is refused before anything is written: its former bytes cannot all
    // be kept.
    putFile(workDir() / "new.bin", newSectors(1000, 6));
    const Printed loaded = commandLine(run, {"--load", "new.bin", "1000", "hda", "--yes"});
    EXPECT_TRUE(loaded.status.exited() && loaded.status.code == 2) << loaded.text;
    EXPECT_TRUE(says(loaded, "kon niet helemaal gelezen worden")) << loaded.text;
    run.syncDrives();
    EXPECT_TRUE(fileBytes(image) == patternDisk(kImageSectors));
}

} // namespace
} // namespace e2e
