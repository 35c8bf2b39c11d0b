// What sfdisk and lsblk say of disks this machine does not have: NVMe and eMMC names, mounted
// partitions, 4096-byte sectors.

#include "disks/DiskFacts.h"
#include "disks/KernelPartitions.h"
#include "disks/PartitionList.h"

#include "tests/support/TempDir.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <stdexcept>
#include <string>
#include <sys/sysmacros.h>
#include <vector>

namespace {

TEST(SizeTextTest, BinaryUnitsWithADecimalCommaWhereNotWhole) {
    struct Case {
        std::uint64_t bytes;
        const char* text;
    };
    // The largest unit that fits is used, with one decimal only when needed: 3 << 29 bytes is 1,5
    // GiB, while 16 << 20 is exactly 16 MiB. 1000204886016 bytes is about 931,51 GiB and is shown
    // as 931,5.
    for (const Case& c : {Case{512, "512 B"}, Case{1024, "1 KiB"}, Case{16 << 20, "16 MiB"},
                          Case{3ULL << 29, "1,5 GiB"}, Case{256ULL << 30, "256 GiB"},
                          Case{1000204886016ULL, "931,5 GiB"}, Case{4ULL << 40, "4 TiB"}})
        EXPECT_EQ(disks::sizeText(c.bytes), c.text) << c.bytes;
}

// sfdisk --json of an NVMe disk with 4096-byte sectors: the numbers come from the nodes, the
// bytes from the sector size; a GPT has no extended partitions to cut short.
TEST(PartitionListTest, NumbersFromTheNodesAndBytesFromTheSectorSize) {
    const std::string json = R"({"partitiontable": {"label": "gpt", "device": "/dev/nvme0n1",
        "unit": "sectors", "sectorsize": 4096, "partitions": [
        {"node": "/dev/nvme0n1p1", "start": 256, "size": 131072, "type": "C12A7328-F81F-11D2-BA4B-00A0C93EC93B"},
        {"node": "/dev/nvme0n1p3", "start": 131328, "size": 5, "type": "0FC63DAF-8483-4772-8E79-3D69D8477DE4"}]}})";
    const std::vector<disks::PartitionExtent> found = disks::partitionsOfSfdiskJson(json);
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].number, 1);
    EXPECT_EQ(found[0].start, 256u * 4096);
    EXPECT_EQ(found[0].length, 131072u * 4096);
    // The second entry is partition 3: the number follows the node name and not the position in
    // the list, so gaps in the numbering survive.
    EXPECT_EQ(found[1].number, 3);
    EXPECT_EQ(found[1].length, 5u * 4096);
}

TEST(PartitionListTest, AnExtendedPartitionIsItsFirstTwoSectors) {
    // There is no sectorsize here, so 512 bytes is assumed. Type f marks an extended partition,
    // whose 9000 sectors are cut to 2, or 1024 bytes; the logical partition with type 83 keeps its
    // own place.
    const std::string json = R"({"partitiontable": {"label": "dos", "unit": "sectors",
        "partitions": [{"node": "card.img2", "start": 2048, "size": 9000, "type": "f"},
                       {"node": "card.img5", "start": 2049, "size": 100, "type": "83"}]}})";
    const std::vector<disks::PartitionExtent> found = disks::partitionsOfSfdiskJson(json);
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].length, 2u * 512);
    EXPECT_EQ(found[1].number, 5);
    EXPECT_EQ(found[1].start, 2049u * 512);
}

TEST(PartitionListTest, TextThatIsNoTableIsRefused) {
    // Both kinds of bad input give the same exception: text that is not JSON, and valid JSON
    // without a partition table.
    EXPECT_THROW(disks::partitionsOfSfdiskJson("sfdisk: cannot open"), std::invalid_argument);
    EXPECT_THROW(disks::partitionsOfSfdiskJson(R"({"blockdevices": []})"), std::invalid_argument);
}

// Entries a hostile or broken table may hold, on a disk of 1000 sectors whose GPT leaves
// sectors 34 to 966 to its partitions: none of them may become a device that reaches outside the
// disk or over its table.
TEST(PartitionListTest, OnlyEntriesInsideTheDiskAndOffItsTableAreAttached) {
    constexpr std::uint64_t kSector = 512;
    // The cases are written in sectors, while an extent holds its start and length in bytes.
    const auto at = [](int number, std::uint64_t first, std::uint64_t sectors) {
        return disks::PartitionExtent{number, first * kSector, sectors * kSector};
    };
    struct Case {
        const char* what;
        disks::PartitionExtent extent;
        const char* refused; // "" when it is attached
    };
    // The messages name the last sector itself, not the one after it: 200 sectors from 900 end at
    // 900 + 200 - 1 = 1099. Extents that only touch do not overlap, so a partition at sector 200
    // may follow partition 1, which covers 100 to 199.
    const Case cases[] = {
        {"sound", at(10, 400, 100), ""},
        {"zero-length", at(2, 300, 0), "de ingang is leeg (0 sectoren)"},
        {"past the end", at(3, 900, 200),
         "loopt voorbij het einde van de disk (sector 900 tm 1099, de disk heeft 1000 sectoren)"},
        {"beyond the end", at(4, 5000, 10),
         "begint voorbij het einde van de disk (sector 5000, de disk heeft 1000 sectoren)"},
        {"over the GPT's entries", at(5, 2, 50),
         "overlapt de GPT zelf (sector 2 tm 51; bruikbaar is sector 34 tm 966)"},
        {"over the backup GPT", at(6, 960, 30),
         "overlapt de GPT zelf (sector 960 tm 989; bruikbaar is sector 34 tm 966)"},
        {"over the MBR", at(7, 0, 10), "overlapt de partitietabel in sector 0"},
        {"over partition 1", at(8, 150, 10), "overlapt hda1 (sector 150 tm 159)"},
        {"right after partition 1", at(9, 200, 10), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        disks::PartitionTableRead table;
        // The case's wording picks the kind of table: only the one with "MBR" in it is read as a
        // table without a GPT. That case is then refused for touching sector 0, while the GPT
        // cases are measured against the usable range.
        table.gpt = std::string(c.what).find("MBR") == std::string::npos;
        table.firstUsable = 34 * kSector;
        // The end is exclusive, one past the last usable sector 966.
        table.endOfUsable = 967 * kSector;
        // Partition 1 comes first and is sound, so in an overlap it is the case's own entry that
        // is refused.
        table.partitions = {at(1, 100, 100), c.extent};
        const disks::PartitionChoice choice = disks::partitionsInside(table, 1000 * kSector, "hda");
        if (*c.refused == '\0') {
            EXPECT_EQ(choice.inside.size(), 2u);
            EXPECT_TRUE(choice.refused.empty());
        } else {
            // These are assertions that stop the test, because the next lines index the refused
            // entry.
            ASSERT_EQ(choice.inside.size(), 1u);
            ASSERT_EQ(choice.refused.size(), 1u);
            EXPECT_EQ(choice.refused[0].extent.number, c.extent.number);
            EXPECT_EQ(choice.refused[0].reason, c.refused);
        }
    }
}

// A chain of boot records that loops: sfdisk lists the same two logical partitions up to its
// limit. They are attached once, and one line names the rest; the extended partition's second
// sector is no overlap for a logical partition that starts right behind its record.
TEST(PartitionListTest, ALoopingChainIsAttachedOnceAndSaidInOneLine) {
    disks::PartitionTableRead table;
    // The fourth value marks partition 2 as extended. It covers sectors 4096 and 4097, and
    // partition 5 starts at 4097, so without the exception for extended partitions 5 would be
    // refused.
    table.partitions = {
        {1, 2048 * 512, 2048 * 512}, {2, 4096 * 512, 2 * 512, true}, {5, 4097 * 512, 2047 * 512}};
    // Odd numbers repeat the extent of partition 5, and even ones all take sectors 8192 to 9215.
    // Partition 6 is the first with that second extent and is accepted; 7 to 60 then each overlap
    // 5 or 6.
    for (int number = 6; number <= 60; ++number)
        table.partitions.push_back(
            {number, (number % 2 ? 4097u : 8192u) * 512, (number % 2 ? 2047u : 1024u) * 512});
    // The disk has 16384 sectors, so every extent fits on it and overlap is the only ground for
    // refusal.
    const disks::PartitionChoice choice = disks::partitionsInside(table, 16384 * 512, "sdb");
    std::vector<int> inside;
    for (const disks::PartitionExtent& extent : choice.inside)
        inside.push_back(extent.number);
    EXPECT_EQ(inside, (std::vector<int>{1, 2, 5, 6}));
    // The 54 refusals are folded into one line that gives the range of numbers and the partitions
    // they collide with.
    EXPECT_EQ(disks::refusedLines("sdb", choice.refused),
              (std::vector<std::string>{"sdb7 tm sdb60 worden niet gekoppeld: ze overlappen sdb5, "
                                        "sdb6 (loopt de keten van bootrecords rond?)"}));
}

TEST(PartitionListTest, TheGptsUsablePartComesFromSfdisk) {
    // lastlba is the last usable sector itself, so the exclusive end is (966 + 1) * 512. The empty
    // partition is kept with length 0 at this stage; refusing it is left to partitionsInside.
    const disks::PartitionTableRead table = disks::tableOfSfdiskJson(
        R"({"partitiontable": {"label": "gpt", "firstlba": 34, "lastlba": 966, "sectorsize": 512,
            "partitions": [{"node": "x1", "start": 100, "size": 0, "type": "0FC63DAF-8483-4772-8E79-3D69D8477DE4"}]}})");
    EXPECT_TRUE(table.gpt);
    EXPECT_EQ(table.firstUsable, 34u * 512);
    EXPECT_EQ(table.endOfUsable, 967u * 512);
    ASSERT_EQ(table.partitions.size(), 1u);
    EXPECT_EQ(table.partitions[0].length, 0u);
}

// Shared by the start line and machine list tests. It holds the awkward values: a null in
// mountpoints for a disk that isn't mounted, null models, and a second partition mounted in two
// places.
const char* const kMmcDisk = R"({"blockdevices": [
    {"name": "mmcblk0", "path": "/dev/mmcblk0", "type": "disk", "size": 31914983424,
     "model": null, "serial": "0x1234abcd", "mountpoints": [null], "children": [
        {"name": "mmcblk0p1", "path": "/dev/mmcblk0p1", "type": "part", "size": 268435456,
         "model": null, "serial": null, "mountpoints": ["/boot/firmware"]},
        {"name": "mmcblk0p2", "path": "/dev/mmcblk0p2", "type": "part", "size": 31645499392,
         "model": null, "serial": null, "mountpoints": ["/", "/var/snap"]}]}]})";

TEST(DiskFactsTest, MountedPartitionsKeepTheirNumbersUnderTheNewName) {
    const disks::DiskFacts facts = disks::factsOfLsblkJson(kMmcDisk);
    EXPECT_EQ(facts.bytes, 31914983424u);
    EXPECT_EQ(facts.serial, "0x1234abcd");
    // The partition number is carried over from the node to the new name, so mmcblk0p2 becomes
    // hdb2. Each mount point gets an entry of its own here, which is why hdb2 appears twice, and
    // the null model is left out.
    EXPECT_EQ(disks::startLine("hdb", "/dev/mmcblk0", facts, false),
              "hdb = /dev/mmcblk0, 29,7 GiB, serienummer 0x1234abcd; hdb1 gekoppeld op "
              "/boot/firmware, hdb2 gekoppeld op /, hdb2 gekoppeld op /var/snap");
}

TEST(DiskFactsTest, ADiskThatIsMountedItself) {
    // The model is padded with spaces that must not reach the line, and the null serial number
    // leaves no empty field. The mount point belongs to the disk itself, so it is reported under
    // hda without a number.
    const disks::DiskFacts facts = disks::factsOfLsblkJson(R"({"blockdevices": [
        {"name": "sdb", "path": "/dev/sdb", "type": "disk", "size": 1024,
         "model": "Flash Disk      ", "serial": null, "mountpoints": ["/media/stick"]}]})");
    EXPECT_EQ(
        disks::startLine("hda", "/dev/sdb", facts, true),
        "hda = /dev/sdb, 1 KiB, model Flash Disk, alleen lezen; hda gekoppeld op /media/stick");
}

TEST(DiskFactsTest, UnreachablePartitionsAreNamedWithTheWayToOpenThem) {
    // An extent is given as number, start and length in bytes. Both numbers fall outside 1-9 and
    // 11-19, the ones the keys can select.
    const disks::PartitionExtent tenth{10, 1048576, 153600};
    const disks::PartitionExtent twentyFirst{21, 2097152, 512};
    // The example at the end uses the first partition in the list. A disk name that ends in a
    // digit takes a p before the number, as in nvme0n1p10, while vda gives vda10.
    EXPECT_EQ(disks::unreachableLine("sda", "/dev/nvme0n1", false, {tenth, twentyFirst}),
              "sda: partities sda10, sda21 van /dev/nvme0n1 zijn met de toetsen niet te bereiken "
              "(alleen 1-9 en 11-19); open de partitie zelf als DISK, zoals /dev/nvme0n1p10");
    EXPECT_EQ(disks::unreachableLine("hda", "/dev/vda", false, {tenth}),
              "hda: partitie hda10 van /dev/vda is met de toetsen niet te bereiken (alleen 1-9 en "
              "11-19); open de partitie zelf als DISK, zoals /dev/vda10");
    // An image file has no partition nodes, so the advice is a losetup command with the start and
    // length of the first listed partition, here 21 and not the lower 10. The file name is quoted
    // because of its space.
    EXPECT_EQ(disks::unreachableLine("hdb", "my disk.img", true, {twentyFirst, tenth}),
              "hdb: partities hdb21, hdb10 van my disk.img zijn met de toetsen niet te bereiken "
              "(alleen 1-9 en 11-19); open de partitie zelf als DISK: losetup -f --show -o "
              "2097152 --sizelimit 512 'my disk.img' geeft het loop device van hdb21");
    // With no unreachable partitions the text is empty, so there is no line to show.
    EXPECT_EQ(disks::unreachableLine("hda", "/dev/vda", false, {}), "");
}

TEST(MachineListTest, EachDeviceWithItsCommandLineAndPartitionsIndented) {
    const std::string list = disks::machineListOfLsblkJson("qdm", kMmcDisk);
    const std::vector<std::string> expected = {
        "/dev/mmcblk0        29,7 GiB   schijf, serienummer 0x1234abcd ",
        "  /dev/mmcblk0p1    256 MiB    partitie, gekoppeld op /boot/firmware ",
        "  /dev/mmcblk0p2    29,5 GiB   partitie, gekoppeld op /, /var/snap ",
    };
    std::vector<std::string> lines;
    // Every line ends in a newline, so stepping one past it brings at to the size of the list
    // after the last line.
    for (std::size_t at = 0; at < list.size();) {
        const std::size_t end = list.find('\n', at);
        lines.push_back(list.substr(at, end - at));
        at = end + 1;
    }
    ASSERT_EQ(lines.size(), expected.size()) << list;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        // Only the two ends of each line are compared, which leaves the padding before the command
        // free.
        EXPECT_TRUE(lines[i].starts_with(expected[i])) << lines[i];
        EXPECT_TRUE(lines[i].ends_with(i == 0 ? "qdm /dev/mmcblk0"
                                              : "qdm /dev/mmcblk0p" + std::to_string(i)))
            << lines[i];
    }
}

// sysfs as the kernel lays it out for an NVMe disk with partitions 1, 2 and 10: a directory per
// partition beside the disk's own attributes, reached from /sys/dev/block/MAJ:MIN.
class KernelPartitionsTest : public testing::Test {
protected:
    // The partitions are made in the order 2, 10, 1, and number 10 lies before 1 on the disk, so
    // neither creation order nor start sector gives the expected order by number. The queue
    // directory is there as a subdirectory that is no partition and must not be counted.
    void SetUp() override {
        disk_ = sys_.path() / "devices" / "nvme0n1";
        std::filesystem::create_directories(disk_ / "queue");
        write(disk_ / "dev", "259:0");
        partition("nvme0n1p2", "259:2", 2, 411648, 1024);
        partition("nvme0n1p10", "259:3", 10, 2048, 2048);
        partition("nvme0n1p1", "259:1", 1, 4096, 407552);
        std::filesystem::create_directories(sys_.path() / "dev" / "block");
        std::filesystem::create_directory_symlink(disk_, sys_.path() / "dev/block/259:0");
        // Gives partition 1 an entry of its own, so a lookup of 259:1 finds a device that exists
        // but has no partitions below it.
        std::filesystem::create_directory_symlink(disk_ / "nvme0n1p1",
                                                  sys_.path() / "dev/block/259:1");
    }

    static void write(const std::filesystem::path& file, const std::string& text) {
        // The stream is a temporary and closes at the end of the statement, so the text is on disk
        // before anything reads it. The newline matches how sysfs ends its attributes.
        std::ofstream(file) << text << "\n";
    }
    void partition(const std::string& name, const std::string& dev, int number, std::uint64_t start,
                   std::uint64_t size) {
        const std::filesystem::path dir = disk_ / name;
        std::filesystem::create_directory(dir);
        write(dir / "dev", dev);
        write(dir / "partition", std::to_string(number));
        // sysfs counts start and size in units of 512 bytes, whatever the disk's own sector size,
        // and the tests convert with that factor.
        write(dir / "start", std::to_string(start));
        write(dir / "size", std::to_string(size));
    }

    TempDir sys_;
    std::filesystem::path disk_;
};

TEST_F(KernelPartitionsTest, ADiskHasItsPartitionsInTheOrderOfTheirNumbersWithTheirNodes) {
    // The tree's root is passed in, so the lookup reads this directory instead of the machine's
    // own /sys.
    const auto partitions = disks::kernelPartitions(makedev(259, 0), sys_.path());
    ASSERT_EQ(partitions.size(), 3u);
    EXPECT_EQ(partitions[0].extent.number, 1);
    EXPECT_EQ(partitions[0].extent.start, 4096u * 512);
    EXPECT_EQ(partitions[0].extent.length, 407552u * 512);
    EXPECT_EQ(partitions[0].device, makedev(259, 1));
    EXPECT_EQ(partitions[1].extent.number, 2);
    EXPECT_EQ(partitions[1].device, makedev(259, 2));
    EXPECT_EQ(partitions[2].extent.number, 10);
    EXPECT_EQ(partitions[2].extent.start, 2048u * 512);
}

// One device is present but is itself a partition; the other, 7:3, has no link at all. Both give
// an empty list and not an error.
TEST_F(KernelPartitionsTest, APartitionOrADeviceSysfsDoesNotKnowHasNone) {
    EXPECT_TRUE(disks::kernelPartitions(makedev(259, 1), sys_.path()).empty());
    EXPECT_TRUE(disks::kernelPartitions(makedev(7, 3), sys_.path()).empty());
}

} // namespace
