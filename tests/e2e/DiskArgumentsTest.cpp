// qdm DISK...: images and block devices of any name as the editor's drives, in a /dev of the
// program's own, and the command lines it refuses.

#include "tests/e2e/DiskArguments.h"
#include "tests/e2e/DiskSteps.h"
#include "tests/harness/DiskImage.h"
#include "tests/harness/ScreenChecks.h"
#include "tests/support/CaseName.h"

#include "disks/LoopDevice.h"
#include "disks/ToolRun.h"

#include "sandbox/SandboxProcess.h"

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace e2e {
namespace {

namespace fs = std::filesystem;

// One way from the drive shown at start to a drive or partition. The device's sector 0 must then
// show the same first row as sector firstSector of the whole image.
struct KeyCase {
    const char* name;
    bool gpt;
    // Tapped in this order once hda is on screen; an empty list stays on the drive itself.
    std::vector<const char*> keys;
    const char* device;
    std::uint64_t firstSector; // of the drive
};

// The MBR logical partitions start at 2750 + 400 * (number - 5), so hda11 is expected to show
// image sector 5150. The GPT ones start at 2048 + 301 * number, so hda11 is sector 5359 there.
// Numbers above 9 take two keys, "t" and then the last digit.
const std::vector<KeyCase> kKeyCases = {
    {"MbrDrive", false, {}, "hda", 0},
    {"MbrPrimary", false, {"1"}, "hda1", 2100},
    {"MbrLogical", false, {"5"}, "hda5", mbrLogicalStart(5)},
    {"MbrSecondLogical", false, {"6"}, "hda6", mbrLogicalStart(6)},
    {"MbrLogical11", false, {"t", "1"}, "hda11", mbrLogicalStart(11)},
    {"GptDrive", true, {}, "hda", 0},
    {"GptPartition1", true, {"1"}, "hda1", gptStart(1)},
    {"GptPartition5", true, {"5"}, "hda5", gptStart(5)},
    {"GptPartition11", true, {"t", "1"}, "hda11", gptStart(11)},
    {"GptPartition12", true, {"t", "2"}, "hda12", gptStart(12)},
};

class DiskKeysTest : public DiskArgumentsTest, public testing::WithParamInterface<KeyCase> {};

TEST_P(DiskKeysTest, TheKeysReachTheDriveAndItsPartitionsByTheirNumbers) {
    const KeyCase& test = GetParam();
    // Both sorts of image get the same file name, so the partition table inside is what tells the
    // cases apart.
    const fs::path image = partitionedImage("disk.img", test.gpt);
    QdmRun& run = open({image.string()});
    // The expected row is read from the image and not computed with patternSector, because sfdisk
    // has written its table there. Waiting for the drive first also keeps the keys from being sent
    // before the program shows its start screen.
    ASSERT_TRUE(run.waitForScreen(showing("hda", firstRowOf(readSector(image, 0)))));
    for (const char* key : test.keys)
        run.x().tap(key);
    EXPECT_TRUE(
        run.waitForScreen(showing(test.device, firstRowOf(readSector(image, test.firstSector)))));
}

INSTANTIATE_TEST_SUITE_P(Images, DiskKeysTest, testing::ValuesIn(kKeyCases), CaseName());

TEST_F(DiskArgumentsTest, AWriteToALogicalPartitionChangesThoseBytesOfTheImageAlone) {
    const fs::path image = partitionedImage("disk.img", false);
    std::string expected = fileText(image);
    // Byte 0 of hda5 is byte 2750 * 512 = 1408000 of the image. The pattern holds 2750 mod 256 =
    // 0xBE there, so 0x41 is a real change.
    expected[mbrLogicalStart(5) * 512] = 0x41;
    QdmRun& run = open({image.string()});
    ASSERT_TRUE(run.waitForScreen(showing("hda", firstRowOf(readSector(image, 0)))));
    run.x().tap("5");
    // Sector 0 of hda5 is sector 2750 of the image, and the pattern follows the image's numbering,
    // not the partition's.
    editAndWrite(run, "hda5", patternSector(mbrLogicalStart(5)));
    EXPECT_TRUE(run.waitForScreen([](const ScreenImage& screen) {
        return showsText(screen, 35, "Geschreven en gecontroleerd: sector 0 van hda5", 2);
    }));
    EXPECT_TRUE(run.waitForScreen(showing("hda5", "0000000000  41")));
    // The run ends before the image is read again, so the comparison sees the file after the loop
    // devices over it are gone.
    end(run);
    const std::string after = fileText(image);
    EXPECT_EQ(after.size(), kDiskSectors * 512) << "the image changed its size";
    // Comparing to a bool keeps two strings of 4 MiB out of the failure message.
    EXPECT_TRUE(after == expected) << "the image differs elsewhere than at byte 0 of hda5";
}

// After `qdm IMAGE`, the way back names the image as the start did: its records only, and a
// record of another disk is refused.
TEST_F(DiskArgumentsTest, TheWayBackNamesTheDisksItGoesTo) {
    const fs::path image = partitionedImage("disk.img", false);
    // A second disk that qdm never wrote to: it has no journal records, and naming it must not
    // give access to those of disk.img.
    const fs::path other = makeImage("other.img", 1024);
    const std::string before = fileText(image);
    QdmRun& run = open({image.string()});
    ASSERT_TRUE(run.waitForScreen(showing("hda", firstRowOf(readSector(image, 0)))));
    run.x().tap("5");
    editAndWrite(run, "hda5", patternSector(mbrLogicalStart(5)));
    ASSERT_TRUE(run.waitForScreen([](const ScreenImage& screen) {
        return showsText(screen, 35, "Geschreven en gecontroleerd: sector 0 van hda5", 2);
    }));
    end(run);
    // Without this check the last comparison with `before` would also hold if the edit had never
    // reached the image.
    ASSERT_FALSE(fileText(image) == before);

    // One later command line of qdm: its arguments, the exit code it must end with, and texts that
    // must all occur in what it prints.
    struct Step {
        std::vector<std::string> arguments;
        int status;
        std::vector<std::string> says;
    };
    // The order matters. The edit above left record 1. The undo that names the other disk is
    // refused and must leave that record usable, the undo that names the image then writes record
    // 2, and the last listing shows the two records pointing at each other.
    const Step steps[] = {
        {{"--journal", image.string()}, 0, {"1  ", "  hda5 (", "sector 0"}},
        {{"--journal", "--", other.string()},
         0,
         {"geen records van de genoemde disks", "1 record van andere disks staat er niet bij"}},
        {{"--undo", "1", other.string()},
         1,
         {"record 1 is niet van de genoemde disks: het hoort bij hda5 ("}},
        {{"--undo", "1", image.string()}, 0, {"Geschreven en gecontroleerd: sector 0 van hda5"}},
        {{"--journal", image.string()}, 0, {"teruggezet door record 2", "zet record 1 terug"}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.arguments[0] + " " + step.arguments.back());
        std::string printed;
        const sandbox::ExitStatus status = run.runCommandLine(step.arguments, "ja\n", printed);
        // A process ended by a signal fails here too, as both a normal exit and the code are asked
        // for.
        EXPECT_TRUE(status.exited() && status.code == step.status) << status.text() << printed;
        for (const std::string& text : step.says)
            EXPECT_NE(printed.find(text), std::string::npos) << printed;
    }
    EXPECT_TRUE(fileText(image) == before) << "the undo did not bring the image back whole";
    // The run's own devices were checked by end; this covers the ones the command lines of the
    // steps may have attached.
    EXPECT_TRUE(eventually([&] { return loopsUnder(testDir()).empty(); }))
        << "loop devices are left attached";
}

TEST_F(DiskArgumentsTest, ReadOnlyTheConfirmedWriteFailsOnScreenAndLeavesTheImageAsItWas) {
    const fs::path image = partitionedImage("disk.img", true);
    const std::string before = fileText(image);
    QdmRun& run = open({"--read-only", image.string()});
    ASSERT_TRUE(run.waitForScreen(showing("hda", firstRowOf(readSector(image, 0)))));
    run.x().tap("1");
    // The edit goes through the same steps as on a writable disk, so the refusal is tested at the
    // write itself and not at an earlier key.
    editAndWrite(run, "hda1", patternSector(gptStart(1)));
    // The refusal is said in the key bar's row, over the sector as the disk still holds it.
    EXPECT_TRUE(run.waitForScreen([](const ScreenImage& screen) {
        return showsText(screen, 35, "Niet geschreven: hda1 is alleen-lezen (read-only)", 2);
    }));
    // The partition's first sector is image sector 2349. Its untouched pattern must be back on
    // screen, without the edited byte.
    EXPECT_TRUE(run.waitForScreen(showing("hda1", firstRowOf(patternSector(gptStart(1))))));
    end(run);
    EXPECT_TRUE(fileText(image) == before) << "the read-only image changed";
    // The 8192 sectors of 512 bytes make the 4 MiB of the start line.
    EXPECT_NE(run.output().find("hda = " + image.string() + ", 4 MiB, disk-image, alleen lezen"),
              std::string::npos)
        << run.output();
}

TEST_F(DiskArgumentsTest, TwoDisksBecomeHdaAndHdb) {
    const fs::path first = makeImage("first.img", 1024);
    const fs::path second = makeImage("second.img", 2048);
    {
        // Opening with both in and out keeps the file's content, where out alone would empty it.
        // The put then replaces byte 0. Both images start with the same pattern sector, so without
        // this mark hdb could not be told from hda by its bytes.
        std::fstream file(second, std::ios::binary | std::ios::in | std::ios::out);
        file.put('\xEE');
    }
    // The order on the command line decides the letters: the first disk is hda, the second hdb.
    QdmRun& run = open({first.string(), second.string()});
    ASSERT_TRUE(run.waitForScreen(showing("hda", firstRowOf(patternSector(0)))));
    run.x().tap("b");
    // EE is the mark; the 01 after it is still the pattern's second byte.
    EXPECT_TRUE(run.waitForScreen(showing("hdb", "0000000000  EE 01")));
    const std::string output = run.output();
    // 1024 sectors are 512 KiB and 2048 are 1 MiB, so the sizes also show that each drive is tied
    // to the right file.
    EXPECT_NE(output.find("hda = " + first.string() + ", 512 KiB, disk-image"), std::string::npos)
        << output;
    EXPECT_NE(output.find("hdb = " + second.string() + ", 1 MiB, disk-image"), std::string::npos)
        << output;
}

TEST_F(DiskArgumentsTest, ALoopDeviceGivenByItsPathIsADiskLikeAnyOther) {
    const fs::path image = makeImage("backing.img", 2048);
    // The device starts 100 sectors into the file, so its sector 0 holds pattern sector 100. A
    // program that went to the backing file instead of the device would show sector 0.
    const disks::LoopDevice loop = disks::LoopDevice::attach(image, {.offset = 100 * 512});
    QdmRun& run = open({loop.path()});
    EXPECT_TRUE(run.waitForScreen(showing("hda", firstRowOf(patternSector(100)))));
    // The offset is missing from the size: (2048 - 100) * 512 bytes are 974 KiB.
    EXPECT_NE(run.output().find("hda = " + loop.path() + ", 974 KiB"), std::string::npos)
        << run.output();
}

// The loop devices whose backing file is `path` itself.
std::vector<std::string> loopsOver(const std::string& path) {
    std::vector<std::string> loops;
    for (const auto& entry : fs::directory_iterator("/sys/block")) {
        // The kernel ends this value with a newline. It must go before the comparison, which has
        // to be exact: as a prefix, /dev/loop1 would also match /dev/loop10. In loopsUnder a
        // prefix is enough and the newline does no harm.
        std::string backing = fileText(entry.path() / "loop" / "backing_file");
        while (!backing.empty() && backing.back() == '\n')
            backing.pop_back();
        if (backing == path) loops.push_back(entry.path().filename());
    }
    return loops;
}

// No second cache stands between the editor and a block device: the drive is the device, and
// the write and its check reach the device itself.
TEST_F(DiskArgumentsTest, ABlockDeviceIsItsOwnDriveWithNoLoopDeviceOverIt) {
    const fs::path image = makeImage("backing.img", 2048);
    std::string expected = fileText(image);
    expected[0] = 0x41;
    // The test's own loop device plays the block device here. Its backing file lies under the
    // test's directory, so loopsUnder counts it.
    const disks::LoopDevice loop = disks::LoopDevice::attach(image, {.directIo = true});
    QdmRun& run = open({loop.path()});
    editAndWrite(run, "hda", patternSector(0));
    EXPECT_TRUE(run.waitForScreen([](const ScreenImage& screen) {
        return showsText(screen, 35, "Geschreven en gecontroleerd: sector 0 van hda", 2);
    }));
    // Asked while qdm still runs, as a device it had attached could be gone after the exit.
    // loopsUnder would not find one, because its backing file would be /dev/loopN and not a file
    // in the test's directory.
    EXPECT_EQ(loopsOver(loop.path()), std::vector<std::string>{}) << "a loop device over it";
    // One device may remain: the test's own, which lives until `loop` goes out of scope.
    end(run, 1);
    // Comes before the read of the image, so that the comparison is made on the file after the
    // device has been synced.
    loop.sync();
    EXPECT_TRUE(fileText(image) == expected) << "the device differs elsewhere than at byte 0";
}

// With --read-only the device is reached through a read-only loop device: nothing can write it.
TEST_F(DiskArgumentsTest, ABlockDeviceReadOnlyIsReachedThroughAReadOnlyLoopDevice) {
    const fs::path image = makeImage("backing.img", 2048);
    const std::string before = fileText(image);
    const disks::LoopDevice loop = disks::LoopDevice::attach(image);
    // The same kind of device as in the test before; the option alone makes the difference between
    // no loop device over it and one.
    QdmRun& run = open({"--read-only", loop.path()});
    editAndWrite(run, "hda", patternSector(0));
    EXPECT_TRUE(run.waitForScreen([](const ScreenImage& screen) {
        return showsText(screen, 35, "Niet geschreven: hda is alleen-lezen (read-only)", 2);
    }));
    // Exactly one, and again asked before the end of the run. It does not count towards the 1
    // given to end, since its backing file is the device and not the image.
    EXPECT_EQ(loopsOver(loop.path()).size(), 1u);
    end(run, 1);
    loop.sync();
    EXPECT_TRUE(fileText(image) == before) << "the read-only device changed";
}

// Writing to a mounted file system's sectors is the user's call, but never a surprise.
TEST_F(DiskArgumentsTest, AMountedDiskIsSaidToBeMountedAtStart) {
    const fs::path image = makeImage("ext2.img", 2048);
    // The image is a plain file and not a block device, which -F makes mke2fs accept.
    disks::runTool({"mke2fs", "-q", "-F", "-t", "ext2", image.string()});
    const disks::LoopDevice loop = disks::LoopDevice::attach(image);
    const fs::path mountPoint = testDir() / "mounted";
    // The directory must exist before the launcher's shell mounts on it. That shell then execs the
    // arguments after its script, so qdm takes the shell's place inside the new mount namespace.
    // The last "sh" of the launcher is only the script's $0.
    fs::create_directory(mountPoint);
    // Mounted in a mount namespace of the program's own, so that nothing outlives the test.
    QdmRun& run = start(
        {},
        {.launcher = {"unshare", "--mount", "--propagation", "private", "sh", "-c",
                      "mount -o ro " + loop.path() + " " + mountPoint.string() + " && exec \"$@\"",
                      "sh"},
         .arguments = {loop.path()}});
    // The row is read from the image, as mke2fs has worked on the file since the pattern was
    // written.
    ASSERT_TRUE(run.waitForScreen(showing("hda", firstRowOf(readSector(image, 0)))));
    EXPECT_NE(run.output().find("qdm: hda = " + loop.path() + ", 1 MiB; hda gekoppeld op " +
                                mountPoint.string() + "\n"),
              std::string::npos)
        << run.output();
}

// The advice followed as a user would: the command it names gives the partition as a disk.
TEST_F(DiskArgumentsTest, PartitionsOutOfTheKeysReachAreNamedAtStartWithTheWayToOpenThem) {
    // The GPT image has twelve partitions, and number 10 has no keys: "1" is partition 1, and "t"
    // with a digit is tested from 11 on.
    const fs::path image = partitionedImage("disk.img", true);
    QdmRun& run = open({image.string()});
    ASSERT_TRUE(run.waitForScreen(showing("hda", firstRowOf(readSector(image, 0)))));
    const std::string output = run.output();
    EXPECT_NE(output.find("hda: partitie hda10 van " + image.string() +
                          " is met de toetsen niet te bereiken"),
              std::string::npos)
        << output;
    // The advice is cut out of the running text, from "losetup " up to " geeft", and run by a
    // shell just as printed. A change to either word in the program's message breaks this test.
    const std::size_t command = output.find("losetup ");
    ASSERT_NE(command, std::string::npos) << output;
    const std::string advice = output.substr(command, output.find(" geeft", command) - command);
    // The command's output is taken as the path of the device it made, once the newline is cut
    // off.
    std::string loopPath = disks::runTool({"sh", "-c", advice});
    while (!loopPath.empty() && loopPath.back() == '\n')
        loopPath.pop_back();
    const std::string partition = fileText(loopPath);
    // Detached before the expectations, so a failed one does not leave the device behind.
    disks::runTool({"losetup", "-d", loopPath});
    // Reading the whole device gives its length: 300 sectors, 153600 bytes. A command with an
    // offset but no size limit would fail here.
    EXPECT_EQ(partition.size(), 300u * 512) << advice;
    // Partition 10 starts at sector 5058, which shows that the offset in the advice is right.
    EXPECT_TRUE(partition.starts_with(
        std::string(reinterpret_cast<const char*>(patternSector(gptStart(10)).data()), 512)))
        << advice;
}

TEST_F(DiskArgumentsTest, KilledItLeavesNoLoopDeviceAttached) {
    const fs::path image = partitionedImage("disk.img", false);
    QdmRun& run = open({image.string()});
    ASSERT_TRUE(run.waitForScreen(showing("hda", firstRowOf(readSector(image, 0)))));
    // One for the drive, two for partitions 1 and 2, five for 5 to 9 and one for 11 make nine. The
    // count also gives the check after the kill its meaning, as it proves there were devices to
    // lose.
    EXPECT_EQ(loopsUnder(testDir()).size(), 9u)
        << "the drive and partitions 1, 2 and 5 to 11 but 10, which no key reaches";
    // SIGKILL cannot be caught, so no cleanup code of the killed process runs. The devices have to
    // go by other means, perhaps a moment later, hence the repeated check.
    run.signal(SIGKILL);
    ASSERT_TRUE(run.waitForExit());
    EXPECT_TRUE(eventually([&] { return loopsUnder(testDir()).empty(); }))
        << "loop devices are left attached";
}

} // namespace
} // namespace e2e
