// The sandbox for people, qdm-sandbox-run, as a newcomer uses it: the editor on the sample
// disks and what its /dev holds.

#include "tests/sandbox/SampleSandbox.h"

namespace e2e {
namespace {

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

} // namespace
} // namespace e2e
