// The sandbox for people, qdm-sandbox-run, as a newcomer uses it: the editor on the sample
// disks, what its /dev holds, that it leaves nothing attached or mounted however it ends, and
// the choice between the machine's disks and the sample ones.

#include "tests/harness/DiskImage.h"
#include "tests/harness/Eventually.h"
#include "tests/harness/LauncherRun.h"
#include "tests/harness/Prerequisites.h"
#include "tests/harness/ScreenChecks.h"
#include "tests/support/CaseName.h"
#include "tests/support/TempDir.h"

#include "disks/LoopDevice.h"
#include "sandbox/SampleDisks.h"
#include "sandbox/SandboxProcess.h"

#include <csignal>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <set>
#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace e2e {
namespace {

namespace fs = std::filesystem;

// "" for a file that cannot be read, such as the attributes of a loop device that another test
// is detaching right now (the read then fails with ENODEV, which the stream throws).
std::string fileText(const fs::path& path) {
    try {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    } catch (const std::ios_base::failure&) {
        return "";
    }
}

// The loop devices whose image lies under `directory`.
std::vector<std::string> loopsUnder(const fs::path& directory) {
    std::vector<std::string> loops;
    for (const auto& entry : fs::directory_iterator("/sys/block")) {
        std::string backing = fileText(entry.path() / "loop" / "backing_file");
        if (backing.starts_with(directory.string())) loops.push_back(entry.path().filename());
    }
    return loops;
}

// The mounts this namespace sees that come from a sandbox or lie under `directory`.
std::vector<std::string> mountsOf(const fs::path& directory) {
    std::vector<std::string> found;
    std::ifstream in("/proc/self/mountinfo");
    for (std::string line; std::getline(in, line);)
        if (line.find(directory.string()) != std::string::npos ||
            line.find(" qdm-sandbox ") != std::string::npos)
            found.push_back(line);
    return found;
}

// The first child of `parent`, 0 while it has none.
pid_t childOf(pid_t parent) {
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        const std::string stat = fileText(entry.path() / "stat");
        const auto close = stat.rfind(')');
        if (close == std::string::npos) continue;
        int ppid = 0;
        if (std::sscanf(stat.c_str() + close + 1, " %*c %d", &ppid) == 1 && ppid == parent)
            return static_cast<pid_t>(std::stoi(name));
    }
    return 0;
}

bool ended(pid_t pid) {
    const std::string stat = fileText("/proc/" + std::to_string(pid) + "/stat");
    const auto close = stat.rfind(')');
    return stat.empty() || (close != std::string::npos && stat.substr(close + 2, 1) == "Z");
}

const sandbox::SampleDrive& sampleDrive(const std::string& name) {
    for (const sandbox::SampleDrive& drive : sandbox::sampleDrives())
        if (drive.name == name) return drive;
    throw std::invalid_argument("no sample drive " + name);
}

std::uint64_t partitionStart(const std::string& drive, int partition) {
    if (partition == 0) return 0;
    for (const sandbox::SamplePartition& p : sampleDrive(drive).partitions)
        if (p.number == partition) return p.start;
    throw std::invalid_argument("no partition " + std::to_string(partition) + " on " + drive);
}

// Bytes of the sector on screen, in hexadecimal as the dump shows them, from `offset` on.
struct Mark {
    int offset;
    const char* hex; // "55 AA"
};

// The position bar names the device on screen.
ScreenCheck showsDevice(const std::string& device) {
    return [text = " Harddisk: " + device + " "](const ScreenImage& screen) {
        return showsText(screen, 2, text);
    };
}

// The dump's first row starts at the sector's address.
ScreenCheck showsAddress(std::uint64_t sector) {
    char address[24];
    std::snprintf(address, sizeof address, "%010llX  ",
                  static_cast<unsigned long long>(sector * 512));
    return [text = std::string(address)](const ScreenImage& screen) {
        return showsText(screen, 3, text, 20);
    };
}

testing::AssertionResult showsBytes(const ScreenImage& screen, const Mark& mark) {
    const std::string hex = mark.hex;
    for (std::size_t i = 0; 3 * i < hex.size(); ++i) {
        const int at = mark.offset + static_cast<int>(i);
        if (auto shown = showsText(screen, 3 + at / 16, hex.substr(3 * i, 2), 32 + 3 * (at % 16));
            !shown)
            return shown << " (byte " << at << " of the sector)";
    }
    return testing::AssertionSuccess();
}

class SampleSandboxTest : public testing::Test {
protected:
    void SetUp() override {
        if (const auto reason = endToEndUnavailable()) {
            std::fprintf(stderr, "*** SKIPPED: end-to-end test cannot run here: %s ***\n",
                         reason->c_str());
            GTEST_SKIP() << "end-to-end test cannot run here: " << *reason;
        }
        dir_.emplace();
    }
    void TearDown() override {
        run_.reset();
        dir_.reset();
    }

    fs::path disks() const { return dir_->path() / "disks"; }
    fs::path work() const { return dir_->path() / "work"; }
    const fs::path& dir() const { return dir_->path(); }

    LauncherRun& start() {
        run_ = std::make_unique<LauncherRun>(
            dir(),
            LauncherSetup{.arguments = {"--disks", disks().string(), "--work", work().string()}});
        return *run_;
    }

private:
    std::optional<TempDir> dir_;
    std::unique_ptr<LauncherRun> run_;
};

struct ViewCase {
    const char* name;
    std::vector<const char*> keys;
    const char* device; // as the position bar names it
    const char* drive;
    int partition; // 0 for the whole drive
    std::uint64_t sector;
    std::vector<Mark> marks; // what the tools put there
};

const std::vector<ViewCase> kViewCases = {
    {"StartsOnTheIdeDrivesPartitionTable",
     {},
     "hda",
     "hda",
     0,
     0,
     // entry 1 bootable, FAT12, from sector 2048; entry 2 Linux; the signature
     {{0x1BE, "80"}, {0x1C2, "01"}, {0x1C6, "00 08 00 00"}, {0x1D2, "83"}, {0x1FE, "55 AA"}}},
    {"OneShowsTheFatBootSector",
     {"1"},
     "hda1",
     "hda",
     1,
     0,
     {{0x00, "EB 3C 90"}, {0x03, "6D 6B 66 73 2E 66 61 74"}, {0x1FE, "55 AA"}}}, // mkfs.fat
    {"TwoShowsTheExt2Superblock", {"2", "Next", "Next"}, "hda2", "hda", 2, 2, {{0x38, "53 EF"}}},
    {"SShowsTheScsiDrivesTable",
     {"s"},
     "sda",
     "sda",
     0,
     0,
     {{0x1D2, "82"}, {0x1E2, "05"}, {0x1FE, "55 AA"}}}, // swap, extended
    {"FiveShowsALogicalPartition",
     {"s", "5"},
     "sda5",
     "sda",
     5,
     0,
     {{0x36, "46 41 54 31 32"}}}, // FAT12
    {"HbShowsTheGptDrivesProtectiveMbr",
     {"h", "b"},
     "hdb",
     "hdb",
     0,
     0,
     {{0x1C2, "EE"}, {0x1FE, "55 AA"}}},
    {"HbOneShowsTheFat32BootSector",
     {"h", "b", "1"},
     "hdb1",
     "hdb",
     1,
     0,
     {{0x52, "46 41 54 33 32"}, {0x1FE, "55 AA"}}}, // FAT32
    {"TOneShowsPartitionEleven",
     {"s", "t", "1"},
     "sda11",
     "sda",
     11,
     0,
     {{0, "54 68 69 73 20 69 73 20 2F 64 65 76 2F 73 64 61 31 31"}}}, // This is /dev/sda11
};

class SampleSandboxViewTest : public SampleSandboxTest,
                              public testing::WithParamInterface<ViewCase> {};

TEST_P(SampleSandboxViewTest, ShowsTheSampleSectorTheKeysLeadTo) {
    const ViewCase& view = GetParam();
    LauncherRun& run = start();
    ASSERT_TRUE(run.waitForScreen(showsDevice("hda")));
    for (const char* key : view.keys)
        run.x().tap(key);

    const std::uint64_t sector = partitionStart(view.drive, view.partition) + view.sector;
    const SectorBytes bytes = readSector(disks() / (std::string(view.drive) + ".img"), sector);
    EXPECT_TRUE(run.waitForScreen([&](const ScreenImage& screen) {
        if (auto shown = showsText(screen, 2, " Harddisk: " + std::string(view.device) + " ");
            !shown)
            return shown;
        for (const Mark& mark : view.marks)
            if (auto shown = showsBytes(screen, mark); !shown) return shown;
        return showsCells(screen, dumpCells(bytes, view.sector * 512), {}, {3, 34, 20, 100});
    }));
}

INSTANTIATE_TEST_SUITE_P(, SampleSandboxViewTest, testing::ValuesIn(kViewCases), CaseName());

// F9 from the GPT drive's sector 0 through its header to its first partition, by the popup's
// own jump keys.
TEST_F(SampleSandboxTest, StructureViewLeadsThroughTheGptDrive) {
    LauncherRun& run = start();
    ASSERT_TRUE(run.waitForScreen(showsDevice("hda")));
    run.x().tap("h");
    run.x().tap("b");
    ASSERT_TRUE(run.waitForScreen(showsDevice("hdb")));
    run.x().tap("F9");
    ASSERT_TRUE(run.waitForScreen(popupHolds("Beschermende MBR: de drive heeft een GPT")));
    run.x().tap("1");
    ASSERT_TRUE(run.waitForScreen(showsAddress(1)));
    run.x().tap("F9");
    ASSERT_TRUE(run.waitForScreen(popupHolds("GPT-kop (primair)")));
    ASSERT_TRUE(run.waitForScreen(popupHolds("CRC32 ingangen")));
    ASSERT_TRUE(run.waitForScreen(noCheckFails()));
    ASSERT_TRUE(run.waitForScreen(popupHolds("[3] Partitie 1: EFI-systeempartitie, sector 2048")));
    run.x().tap("3");
    ASSERT_TRUE(run.waitForScreen(showsAddress(2048)));
    run.x().tap("F9");
    EXPECT_TRUE(run.waitForScreen(popupHolds("FAT32-opstartsector")));
    EXPECT_TRUE(run.waitForScreen(popupHolds("sector 2054, gelijk")));
}

// F9 on the extended partition sda3 as its own device: its first boot record checks out, CHS
// counted from where the drive's table puts sda3, and its jumps lead on along the chain on sda.
TEST_F(SampleSandboxTest, StructureViewFollowsTheExtendedPartitionsRecordsToTheDrive) {
    LauncherRun& run = start();
    ASSERT_TRUE(run.waitForScreen(showsDevice("hda")));
    run.x().tap("s");
    run.x().tap("3");
    ASSERT_TRUE(run.waitForScreen(showsDevice("sda3")));
    run.x().tap("F9");
    ASSERT_TRUE(run.waitForScreen(popupHolds("Uitgebreide partitietabel (EBR)")));
    EXPECT_TRUE(run.waitForScreen(popupHolds("    CHS klopt (")));
    EXPECT_TRUE(run.waitForScreen(noCheckFails()));
    EXPECT_TRUE(run.waitForScreen(popupHolds("[1] Logische partitie: type 01h")));
    ASSERT_TRUE(run.waitForScreen(popupHolds("[2] Volgende EBR")));
    run.x().tap("2");
    ASSERT_TRUE(run.waitForScreen(showsDevice("sda")));
    // sfdisk puts the second record in the sector before the second logical partition.
    ASSERT_TRUE(run.waitForScreen(showsAddress(partitionStart("sda", 6) - 1)));
    run.x().tap("F9");
    ASSERT_TRUE(run.waitForScreen(popupHolds("Uitgebreide partitietabel (EBR)")));
    ASSERT_TRUE(run.waitForScreen(popupHolds("[1] Logische partitie")));
    run.x().tap("1");
    EXPECT_TRUE(run.waitForScreen(showsAddress(partitionStart("sda", 6))));
}

TEST_F(SampleSandboxTest, DevHoldsOnlyTheSampleDrivesAndTheyAreLoopDevices) {
    LauncherRun& run = start();
    ASSERT_TRUE(run.waitForScreen(showsDevice("hda")));
    const pid_t editor = childOf(run.pid());
    ASSERT_NE(editor, 0) << "the launcher has no child";
    EXPECT_EQ(fileText("/proc/" + std::to_string(editor) + "/comm"), "qdm-sandbox\n");

    // The editor's own view of /dev, through its root in its mount namespace.
    const fs::path dev = "/proc/" + std::to_string(editor) + "/root/dev";
    std::set<std::string> names;
    std::set<dev_t> nodes;
    for (const auto& entry : fs::directory_iterator(dev)) {
        names.insert(entry.path().filename());
        struct stat status {};
        ASSERT_EQ(::lstat(entry.path().c_str(), &status), 0) << entry.path();
        if (S_ISBLK(status.st_mode)) nodes.insert(status.st_rdev);
    }
    const std::set<std::string> expected = {
        "fd",   "null", "stderr", "stdin", "stdout", "tty",  "urandom", "zero", "hda",  "hda1",
        "hda2", "hdb",  "hdb1",   "hdb2",  "hdb3",   "hdb4", "hdb5",    "sda",  "sda1", "sda2",
        "sda3", "sda5", "sda6",   "sda7",  "sda8",   "sda9", "sda11",   "sda12"};
    EXPECT_EQ(names, expected);
    EXPECT_EQ(nodes.size(), 20u) << "a block node for each drive and each partition the keys reach";

    // Every block device of the machine that is not a loop device is a disk of its own.
    for (const auto& entry : fs::directory_iterator("/sys/class/block")) {
        const std::string name = entry.path().filename();
        unsigned major = 0;
        unsigned minor = 0;
        if (std::sscanf(fileText(entry.path() / "dev").c_str(), "%u:%u", &major, &minor) != 2)
            continue;
        const dev_t device = makedev(major, minor);
        if (fs::canonical(entry.path()).string().find("/block/loop") == std::string::npos)
            EXPECT_FALSE(nodes.contains(device))
                << "the sandbox's /dev holds the machine's " << name;
        else
            nodes.erase(device);
    }
    EXPECT_TRUE(nodes.empty()) << nodes.size() << " block nodes are no loop device";
}

struct EndCase {
    const char* name;
    const char* key; // typed in the window, or
    int signal;      // sent to the launcher (or, with toEditor, to the editor)
    bool toEditor;
    int signalled; // the signal the launcher itself ends by, or 0 and then
    int code;      // its exit status
};

const std::vector<EndCase> kEndCases = {
    {"Escape", "Escape", 0, false, 0, 0},
    {"CtrlCOfTheLauncher", nullptr, SIGINT, false, 0, 128 + SIGINT},
    {"TerminatedLauncher", nullptr, SIGTERM, false, 0, 128 + SIGTERM},
    {"KilledLauncher", nullptr, SIGKILL, false, SIGKILL, 0},
    {"KilledEditor", nullptr, SIGKILL, true, 0, 128 + SIGKILL},
};

class SampleSandboxEndTest : public SampleSandboxTest,
                             public testing::WithParamInterface<EndCase> {};

// Before it ends, the first byte of hda's sector 0 is written: what the editor wrote stays in the
// image however it ends.
TEST_P(SampleSandboxEndTest, LeavesNoLoopDeviceMountOrProcessAndKeepsTheWrite) {
    const EndCase& end = GetParam();
    LauncherRun& run = start();
    ASSERT_TRUE(run.waitForScreen(showsDevice("hda")));
    run.x().tap("e");
    run.x().type("41\r");
    ASSERT_TRUE(run.waitForScreen(
        [](const ScreenImage& screen) { return showsText(screen, 3, "41", 32); }));
    run.x().tap("F2");
    run.x().press("Shift_L");
    run.x().tap("j");
    run.x().tap("a");
    run.x().release("Shift_L");
    ASSERT_TRUE(run.waitForScreen([](const ScreenImage& screen) {
        return showsText(screen, 35, "Geschreven en gecontroleerd: sector 0 van hda", 2);
    }));
    const pid_t editor = childOf(run.pid());
    ASSERT_NE(editor, 0);
    ASSERT_EQ(loopsUnder(dir()).size(), 20u)
        << "the sample drives and their partitions the keys reach are attached";

    if (end.key) run.x().tap(end.key);
    if (end.signal && end.toEditor) ::kill(editor, end.signal);
    if (end.signal && !end.toEditor) run.signal(end.signal);

    const auto status = run.waitForExit();
    ASSERT_TRUE(status) << "the launcher still runs";
    EXPECT_EQ(status->signal, end.signalled) << status->text();
    if (!end.signalled) {
        EXPECT_EQ(status->code, end.code) << run.output();
    }
    EXPECT_TRUE(eventually([&] { return ended(editor); })) << "the editor still runs";
    EXPECT_TRUE(eventually([&] { return loopsUnder(dir()).empty(); }))
        << "left attached: " << testing::PrintToString(loopsUnder(dir()));
    EXPECT_EQ(mountsOf(dir()), std::vector<std::string>{});
    EXPECT_EQ(readSector(disks() / "hda.img", 0)[0], 0x41) << "the write is lost";
}

INSTANTIATE_TEST_SUITE_P(, SampleSandboxEndTest, testing::ValuesIn(kEndCases), CaseName());

// A machine of the test's own: a private /dev whose drives are a loop device over a pattern
// image, in which the launcher chooses between the machine's disks and the sample ones.
class LauncherChoiceTest : public SampleSandboxTest {
protected:
    void SetUp() override {
        SampleSandboxTest::SetUp();
        if (IsSkipped()) return;
        writePatternImage(dir() / "machine.img", 4096);
        loop_ = disks::LoopDevice::attach(dir() / "machine.img");
        fs::create_directory(work());
    }
    void TearDown() override {
        loop_.reset();
        SampleSandboxTest::TearDown();
    }
    const disks::LoopDevice& loop() const { return *loop_; }

private:
    std::optional<disks::LoopDevice> loop_;
};

TEST_F(LauncherChoiceTest, OnAMachineWithDisksTheEditorStartsOnThemInTheCurrentDirectory) {
    disks::DriveMap machine;
    machine.add("vda", loop()).add("sda", loop());
    LauncherRun run(dir(), {.arguments = {"--if-no-disks"},
                            .windowName = "qdm",
                            .machine = machine,
                            .workingDirectory = work()});
    EXPECT_TRUE(run.waitForScreen([](const ScreenImage& screen) {
        if (auto shown = showsText(screen, 2, " Harddisk: sda "); !shown) return shown;
        return showsCells(screen, dumpCells(patternSector(0), 0), {}, {3, 34, 20, 100});
    }));
    EXPECT_TRUE(fs::exists(work() / "rsk01.bin"));
    run.x().tap("Escape");
    const auto status = run.waitForExit();
    ASSERT_TRUE(status);
    EXPECT_EQ(status->code, 0);
    EXPECT_EQ(run.output().find("sample disks"), std::string::npos) << run.output();
}

TEST_F(LauncherChoiceTest, WithoutHdOrSdDrivesItSaysWhyAndGoesForTheSampleDisks) {
    sandbox::SandboxOptions options;
    options.argv = {launcherProgram(), "--if-no-disks"};
    options.workingDirectory = work().string();
    options.environment = {"PATH=/usr/sbin:/usr/bin:/sbin:/bin"};
    // Drives the editor does not know, and a partition without its drive.
    options.drives.add("vda", loop()).add("nvme0n1", loop()).add("sde", loop()).add("sda1", loop());
    options.inputFile = "/dev/null";
    options.outputFile = (dir() / "output").string();
    sandbox::SandboxProcess launcher = sandbox::SandboxProcess::start(options);
    const auto status = launcher.wait(kExitTimeout);
    ASSERT_TRUE(status);
    const std::string output = fileText(dir() / "output");
    EXPECT_TRUE(output.starts_with("qdm-sandbox-run: deze machine heeft geen van /dev/hda-hdd en "
                                   "/dev/sda-sdd, de drives die qdm kent, dus start het op "
                                   "sample disks; de eigen disks open je met qdm /dev/... (qdm "
                                   "--list zegt welke er zijn)\n"))
        << output;
    // A private /dev has no loop devices to make the sandbox with.
    EXPECT_NE(output.find("de sandbox kan hier niet draaien"), std::string::npos) << output;
    EXPECT_EQ(status->code, 1);
}

} // namespace
} // namespace e2e
