// qdm DISK...: images and block devices of any name as the editor's drives, in a /dev of the
// program's own, and the command lines it refuses.

#include "tests/e2e/DiskSteps.h"
#include "tests/harness/DiskImage.h"
#include "tests/harness/Eventually.h"
#include "tests/harness/QdmTest.h"
#include "tests/harness/ScreenChecks.h"
#include "tests/support/CaseName.h"

#include "disks/Environment.h"
#include "disks/LoopDevice.h"
#include "disks/ToolRun.h"

#include "sandbox/SandboxProcess.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace e2e {
namespace {

namespace fs = std::filesystem;

constexpr const char* kQdmProgram = QDM_PROGRAM;

std::string fileText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The loop devices whose backing file lies under `directory`.
std::vector<std::string> loopsUnder(const fs::path& directory) {
    std::vector<std::string> loops;
    for (const auto& entry : fs::directory_iterator("/sys/block"))
        if (fileText(entry.path() / "loop" / "backing_file").starts_with(directory.string()))
            loops.push_back(entry.path().filename());
    return loops;
}

// Twelve partitions, the 10th out of the keys' reach, the 11th behind "t" "1".
std::string gptScript() {
    std::string script = "label: gpt\n";
    for (int number = 1; number <= 12; ++number)
        script += "start=" + std::to_string(2048 + 300 * number + number) + ", size=300\n";
    return script;
}

std::uint64_t gptStart(int number) {
    return static_cast<std::uint64_t>(2048 + 300 * number + number);
}

// Room for each logical partition's own boot record before it.
constexpr std::uint64_t mbrLogicalStart(int number) {
    return static_cast<std::uint64_t>(2750 + 400 * (number - 5));
}

// Partition 1, the extended partition 2 with the logical partitions 5 to 11, at starts whose
// pattern bytes differ from those of every other start.
std::string mbrScript() {
    std::string script = "label: dos\n"
                         "start=2100, size=500, type=83\n"
                         "start=2700, size=5300, type=5\n";
    for (int number = 5; number <= 11; ++number)
        script += "start=" + std::to_string(mbrLogicalStart(number)) + ", size=300, type=83\n";
    return script;
}

constexpr std::uint64_t kDiskSectors = 8192;

struct KeyCase {
    const char* name;
    bool gpt;
    std::vector<const char*> keys;
    const char* device;
    std::uint64_t firstSector; // of the drive
};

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

class DiskArgumentsTest : public QdmTest {
protected:
    fs::path partitionedImage(const std::string& name, bool gpt) {
        const fs::path image = makeImage(name, kDiskSectors);
        disks::runTool({"sfdisk", "-q", image.string()}, gpt ? gptScript() : mbrScript());
        return image;
    }

    QdmRun& open(const std::vector<std::string>& arguments) {
        return start({}, {.arguments = arguments});
    }

    // Esc, and of the loop devices over the test's images only the test's own, `kept`, are left.
    void end(QdmRun& run, std::size_t kept = 0) {
        run.x().tap("Escape");
        const auto status = run.waitForExit();
        ASSERT_TRUE(status) << "qdm still runs";
        EXPECT_EQ(status->text(), "exit status 0");
        EXPECT_TRUE(eventually([&] { return loopsUnder(testDir()).size() == kept; }))
            << "loop devices are left attached";
    }
};

class DiskKeysTest : public DiskArgumentsTest, public testing::WithParamInterface<KeyCase> {};

TEST_P(DiskKeysTest, TheKeysReachTheDriveAndItsPartitionsByTheirNumbers) {
    const KeyCase& test = GetParam();
    const fs::path image = partitionedImage("disk.img", test.gpt);
    QdmRun& run = open({image.string()});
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
    expected[mbrLogicalStart(5) * 512] = 0x41;
    QdmRun& run = open({image.string()});
    ASSERT_TRUE(run.waitForScreen(showing("hda", firstRowOf(readSector(image, 0)))));
    run.x().tap("5");
    editAndWrite(run, "hda5", patternSector(mbrLogicalStart(5)));
    EXPECT_TRUE(run.waitForScreen([](const ScreenImage& screen) {
        return showsText(screen, 35, "Geschreven en gecontroleerd: sector 0 van hda5", 2);
    }));
    EXPECT_TRUE(run.waitForScreen(showing("hda5", "0000000000  41")));
    end(run);
    const std::string after = fileText(image);
    EXPECT_EQ(after.size(), kDiskSectors * 512) << "the image changed its size";
    EXPECT_TRUE(after == expected) << "the image differs elsewhere than at byte 0 of hda5";
}

// After `qdm IMAGE`, the way back names the image as the start did: its records only, and a
// record of another disk is refused.
TEST_F(DiskArgumentsTest, TheWayBackNamesTheDisksItGoesTo) {
    const fs::path image = partitionedImage("disk.img", false);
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
    ASSERT_FALSE(fileText(image) == before);

    struct Step {
        std::vector<std::string> arguments;
        int status;
        std::vector<std::string> says;
    };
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
        EXPECT_TRUE(status.exited() && status.code == step.status) << status.text() << printed;
        for (const std::string& text : step.says)
            EXPECT_NE(printed.find(text), std::string::npos) << printed;
    }
    EXPECT_TRUE(fileText(image) == before) << "the undo did not bring the image back whole";
    EXPECT_TRUE(eventually([&] { return loopsUnder(testDir()).empty(); }))
        << "loop devices are left attached";
}

TEST_F(DiskArgumentsTest, ReadOnlyTheConfirmedWriteFailsOnScreenAndLeavesTheImageAsItWas) {
    const fs::path image = partitionedImage("disk.img", true);
    const std::string before = fileText(image);
    QdmRun& run = open({"--read-only", image.string()});
    ASSERT_TRUE(run.waitForScreen(showing("hda", firstRowOf(readSector(image, 0)))));
    run.x().tap("1");
    editAndWrite(run, "hda1", patternSector(gptStart(1)));
    // The refusal is said in the key bar's row, over the sector as the disk still holds it.
    EXPECT_TRUE(run.waitForScreen([](const ScreenImage& screen) {
        return showsText(screen, 35, "Niet geschreven: hda1 is alleen-lezen (read-only)", 2);
    }));
    EXPECT_TRUE(run.waitForScreen(showing("hda1", firstRowOf(patternSector(gptStart(1))))));
    end(run);
    EXPECT_TRUE(fileText(image) == before) << "the read-only image changed";
    EXPECT_NE(run.output().find("hda = " + image.string() + ", 4 MiB, disk-image, alleen lezen"),
              std::string::npos)
        << run.output();
}

TEST_F(DiskArgumentsTest, TwoDisksBecomeHdaAndHdb) {
    const fs::path first = makeImage("first.img", 1024);
    const fs::path second = makeImage("second.img", 2048);
    {
        std::fstream file(second, std::ios::binary | std::ios::in | std::ios::out);
        file.put('\xEE');
    }
    QdmRun& run = open({first.string(), second.string()});
    ASSERT_TRUE(run.waitForScreen(showing("hda", firstRowOf(patternSector(0)))));
    run.x().tap("b");
    EXPECT_TRUE(run.waitForScreen(showing("hdb", "0000000000  EE 01")));
    const std::string output = run.output();
    EXPECT_NE(output.find("hda = " + first.string() + ", 512 KiB, disk-image"), std::string::npos)
        << output;
    EXPECT_NE(output.find("hdb = " + second.string() + ", 1 MiB, disk-image"), std::string::npos)
        << output;
}

TEST_F(DiskArgumentsTest, ALoopDeviceGivenByItsPathIsADiskLikeAnyOther) {
    const fs::path image = makeImage("backing.img", 2048);
    const disks::LoopDevice loop = disks::LoopDevice::attach(image, {.offset = 100 * 512});
    QdmRun& run = open({loop.path()});
    EXPECT_TRUE(run.waitForScreen(showing("hda", firstRowOf(patternSector(100)))));
    EXPECT_NE(run.output().find("hda = " + loop.path() + ", 974 KiB"), std::string::npos)
        << run.output();
}

// The loop devices whose backing file is `path` itself.
std::vector<std::string> loopsOver(const std::string& path) {
    std::vector<std::string> loops;
    for (const auto& entry : fs::directory_iterator("/sys/block")) {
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
    const disks::LoopDevice loop = disks::LoopDevice::attach(image, {.directIo = true});
    QdmRun& run = open({loop.path()});
    editAndWrite(run, "hda", patternSector(0));
    EXPECT_TRUE(run.waitForScreen([](const ScreenImage& screen) {
        return showsText(screen, 35, "Geschreven en gecontroleerd: sector 0 van hda", 2);
    }));
    EXPECT_EQ(loopsOver(loop.path()), std::vector<std::string>{}) << "a loop device over it";
    end(run, 1);
    loop.sync();
    EXPECT_TRUE(fileText(image) == expected) << "the device differs elsewhere than at byte 0";
}

// With --read-only the device is reached through a read-only loop device: nothing can write it.
TEST_F(DiskArgumentsTest, ABlockDeviceReadOnlyIsReachedThroughAReadOnlyLoopDevice) {
    const fs::path image = makeImage("backing.img", 2048);
    const std::string before = fileText(image);
    const disks::LoopDevice loop = disks::LoopDevice::attach(image);
    QdmRun& run = open({"--read-only", loop.path()});
    editAndWrite(run, "hda", patternSector(0));
    EXPECT_TRUE(run.waitForScreen([](const ScreenImage& screen) {
        return showsText(screen, 35, "Niet geschreven: hda is alleen-lezen (read-only)", 2);
    }));
    EXPECT_EQ(loopsOver(loop.path()).size(), 1u);
    end(run, 1);
    loop.sync();
    EXPECT_TRUE(fileText(image) == before) << "the read-only device changed";
}

// Writing to a mounted file system's sectors is the user's call, but never a surprise.
TEST_F(DiskArgumentsTest, AMountedDiskIsSaidToBeMountedAtStart) {
    const fs::path image = makeImage("ext2.img", 2048);
    disks::runTool({"mke2fs", "-q", "-F", "-t", "ext2", image.string()});
    const disks::LoopDevice loop = disks::LoopDevice::attach(image);
    const fs::path mountPoint = testDir() / "mounted";
    fs::create_directory(mountPoint);
    // Mounted in a mount namespace of the program's own, so that nothing outlives the test.
    QdmRun& run = start(
        {},
        {.launcher = {"unshare", "--mount", "--propagation", "private", "sh", "-c",
                      "mount -o ro " + loop.path() + " " + mountPoint.string() + " && exec \"$@\"",
                      "sh"},
         .arguments = {loop.path()}});
    ASSERT_TRUE(run.waitForScreen(showing("hda", firstRowOf(readSector(image, 0)))));
    EXPECT_NE(run.output().find("qdm: hda = " + loop.path() + ", 1 MiB; hda gekoppeld op " +
                                mountPoint.string() + "\n"),
              std::string::npos)
        << run.output();
}

// The advice followed as a user would: the command it names gives the partition as a disk.
TEST_F(DiskArgumentsTest, PartitionsOutOfTheKeysReachAreNamedAtStartWithTheWayToOpenThem) {
    const fs::path image = partitionedImage("disk.img", true);
    QdmRun& run = open({image.string()});
    ASSERT_TRUE(run.waitForScreen(showing("hda", firstRowOf(readSector(image, 0)))));
    const std::string output = run.output();
    EXPECT_NE(output.find("hda: partitie hda10 van " + image.string() +
                          " is met de toetsen niet te bereiken"),
              std::string::npos)
        << output;
    const std::size_t command = output.find("losetup ");
    ASSERT_NE(command, std::string::npos) << output;
    const std::string advice = output.substr(command, output.find(" geeft", command) - command);
    std::string loopPath = disks::runTool({"sh", "-c", advice});
    while (!loopPath.empty() && loopPath.back() == '\n')
        loopPath.pop_back();
    const std::string partition = fileText(loopPath);
    disks::runTool({"losetup", "-d", loopPath});
    EXPECT_EQ(partition.size(), 300u * 512) << advice;
    EXPECT_TRUE(partition.starts_with(
        std::string(reinterpret_cast<const char*>(patternSector(gptStart(10)).data()), 512)))
        << advice;
}

TEST_F(DiskArgumentsTest, KilledItLeavesNoLoopDeviceAttached) {
    const fs::path image = partitionedImage("disk.img", false);
    QdmRun& run = open({image.string()});
    ASSERT_TRUE(run.waitForScreen(showing("hda", firstRowOf(readSector(image, 0)))));
    EXPECT_EQ(loopsUnder(testDir()).size(), 9u)
        << "the drive and partitions 1, 2 and 5 to 11 but 10, which no key reaches";
    run.signal(SIGKILL);
    ASSERT_TRUE(run.waitForExit());
    EXPECT_TRUE(eventually([&] { return loopsUnder(testDir()).empty(); }))
        << "loop devices are left attached";
}

// A command line qdm refuses: the message, status 2, and nothing attached or mounted.
struct RefusalCase {
    const char* name;
    std::vector<std::string> arguments; // relative to the test's directory
    const char* message;
    std::vector<std::string> prefix = {}; // runs qdm, as another user for one
};

const std::vector<RefusalCase> kRefusalCases = {
    {"Missing", {"missing.img"}, "missing.img bestaat niet"},
    {"Directory", {"work"}, "work is een map, geen disk of disk-image"},
    {"CharacterDevice", {"/dev/null"}, "/dev/null is een tekenapparaat"},
    {"NotWholeSectors", {"odd.img"}, "odd.img is 1000 bytes lang, geen veelvoud van 512"},
    {"Empty", {"empty.img"}, "empty.img is leeg"},
    {"SameDiskTwice", {"disk.img", "link.img"}, "link.img is dezelfde disk als disk.img"},
    {"NineDisks",
     {"disk.img", "disk.img", "disk.img", "disk.img", "disk.img", "disk.img", "disk.img",
      "disk.img", "disk.img"},
     "te veel disks: ten hoogste 8"},
    {"NotRoot",
     {"disk.img"},
     "disks openen kan alleen als root",
     {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"}},
};

class DiskRefusalTest : public DiskArgumentsTest,
                        public testing::WithParamInterface<RefusalCase> {};

// The mount points of the machine's namespace where a private /dev or an image's mount that
// escaped would show: /dev and anything under the test's directory.
std::vector<std::string> mountsWhereQdmCouldLeaveThem(const fs::path& testDir) {
    std::vector<std::string> points;
    std::istringstream table(fileText("/proc/self/mountinfo"));
    for (std::string line; std::getline(table, line);) {
        std::istringstream fields(line);
        std::string id, parent, numbers, root, point;
        fields >> id >> parent >> numbers >> root >> point;
        if (point == "/dev" || point.starts_with(testDir.string())) points.push_back(line);
    }
    return points;
}

TEST_P(DiskRefusalTest, SaysWhyWithStatus2AndLeavesNothingBehind) {
    const RefusalCase& test = GetParam();
    partitionedImage("disk.img", false);
    fs::create_symlink("disk.img", testDir() / "link.img");
    fs::resize_file(makeImage("odd.img", 2), 1000);
    makeImage("empty.img", 0);
    fs::permissions(testDir(), fs::perms::all, fs::perm_options::add);
    const std::vector<std::string> mountsBefore = mountsWhereQdmCouldLeaveThem(testDir());

    sandbox::SandboxOptions options;
    options.argv = test.prefix;
    options.argv.push_back(kQdmProgram);
    options.argv.insert(options.argv.end(), test.arguments.begin(), test.arguments.end());
    options.machineDev = true;
    options.workingDirectory = testDir();
    options.environment = {"PATH=/usr/sbin:/usr/bin:/sbin:/bin", "LC_ALL=C"};
    options.inputFile = "/dev/null";
    options.outputFile = testDir() / "qdm.log";
    sandbox::SandboxProcess qdm = sandbox::SandboxProcess::start(options);
    const auto status = qdm.wait(kExitTimeout);
    ASSERT_TRUE(status) << "qdm still runs";
    EXPECT_EQ(status->text(), "exit status 2");
    const std::string output = fileText(testDir() / "qdm.log");
    EXPECT_NE(output.find(std::string("qdm: ") + test.message), std::string::npos) << output;
    EXPECT_TRUE(loopsUnder(testDir()).empty()) << "a loop device is attached";
    EXPECT_EQ(mountsWhereQdmCouldLeaveThem(testDir()), mountsBefore) << "a mount is left";
}

INSTANTIATE_TEST_SUITE_P(CommandLines, DiskRefusalTest, testing::ValuesIn(kRefusalCases),
                         CaseName());

TEST_F(DiskArgumentsTest, ListNamesEachDiskWithItsSizeAndTheCommandThatOpensIt) {
    const fs::path image = makeImage("listed.img", 6144);
    const disks::LoopDevice loop = disks::LoopDevice::attach(image);
    const std::string list = disks::runTool({kQdmProgram, "--list"});
    std::string line;
    for (std::size_t at = 0; at < list.size();) {
        const std::size_t end = list.find('\n', at);
        const std::string candidate = list.substr(at, end - at);
        if (candidate.starts_with(loop.path() + " ")) line = candidate;
        at = end == std::string::npos ? list.size() : end + 1;
    }
    ASSERT_FALSE(line.empty()) << list;
    EXPECT_NE(line.find(" 3 MiB "), std::string::npos) << line;
    EXPECT_NE(line.find(" loop device"), std::string::npos) << line;
    EXPECT_TRUE(line.ends_with("qdm " + loop.path())) << line;
}

// The kinds of DISK besides the machine's own, each with the packages it needs: those missing in
// the PATH qdm finds its tools in are named.
TEST_F(DiskArgumentsTest, ListNamesEveryKindOfDiskAndThePackagesMissingForIt) {
    const fs::path empty = testDir() / "no-tools";
    fs::create_directory(empty);
    struct Case {
        const char* path;
        std::vector<std::string> lines;
    };
    const std::vector<Case> cases = {
        {disks::kStandardPath,
         {"  device  qdm /dev/sdb\n", "  raw     qdm schijf.img", "  qcow2   qdm vm.qcow2",
          "  E01     qdm bewijs.E01", "  nbd     qdm nbd://HOST[:POORT]/EXPORT",
          "  ssh     qdm ssh://[GEBRUIKER@]HOST[:POORT]/PAD"}},
        {empty.c_str(),
         {"  device  qdm /dev/sdb\n", "pakket qemu-utils (ontbreekt: qemu-utils)\n",
          "pakket ewf-tools, fuse3 (ontbreekt: ewf-tools, fuse3)\n",
          "pakket nbdkit, libnbd-bin, fuse3 (ontbreekt: nbdkit, libnbd-bin, fuse3)\n"}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.path);
        const std::string list =
            disks::runTool({kQdmProgram, "--list"}, "", {std::string("PATH=") + test.path});
        for (const std::string& line : test.lines)
            EXPECT_NE(list.find(line), std::string::npos) << line << " in:\n" << list;
    }
}

} // namespace
} // namespace e2e
