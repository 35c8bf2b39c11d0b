// Loop devices over test images: what they show of the image, and that they go away.

#include "tests/harness/DiskImage.h"
#include "tests/harness/Eventually.h"
#include "tests/harness/RootTest.h"
#include "tests/harness/Timeouts.h"

#include "disks/AttachedDisk.h"
#include "disks/Error.h"
#include "disks/LoopDevice.h"
#include "disks/ToolRun.h"

#include <fcntl.h>
#include <fstream>
#include <set>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace e2e {
namespace {

using disks::LoopDevice;
using disks::LoopOptions;

constexpr std::uint64_t kSectors = 256;

SectorBytes readDeviceSector(const std::string& devicePath, std::uint64_t sector) {
    SectorBytes bytes{};
    const int fd = ::open(devicePath.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) ADD_FAILURE() << "cannot open " << devicePath;
    const ssize_t got = ::pread(fd, bytes.data(), bytes.size(), static_cast<off_t>(sector * 512));
    ::close(fd);
    EXPECT_EQ(got, 512) << "reading sector " << sector << " of " << devicePath;
    return bytes;
}

std::string backingFile(int number) {
    std::ifstream in("/sys/block/loop" + std::to_string(number) + "/loop/backing_file");
    std::string path;
    std::getline(in, path);
    return path;
}

struct TableEntry {
    std::uint8_t type;
    std::uint32_t start; // in sectors, as the table holds it
    std::uint32_t sectors;
};

// Writes a partition table (an MBR, or the table of a logical partition) into one sector.
void writeTable(const std::filesystem::path& image, std::uint64_t sector,
                const std::vector<TableEntry>& entries) {
    std::uint8_t table[66] = {};
    for (std::size_t i = 0; i < entries.size(); ++i) {
        std::uint8_t* entry = table + 16 * i;
        entry[4] = entries[i].type;
        for (int b = 0; b < 4; ++b) {
            entry[8 + b] = static_cast<std::uint8_t>(entries[i].start >> (8 * b));
            entry[12 + b] = static_cast<std::uint8_t>(entries[i].sectors >> (8 * b));
        }
    }
    table[64] = 0x55;
    table[65] = 0xAA;
    std::fstream file(image, std::ios::binary | std::ios::in | std::ios::out);
    file.seekp(static_cast<std::streamoff>(sector * 512 + 446));
    file.write(reinterpret_cast<const char*>(table), sizeof table);
}

class LoopDeviceTest : public RootTest {
protected:
    std::filesystem::path image() {
        const std::filesystem::path path = dir() / "drive.img";
        if (!std::filesystem::exists(path)) writePatternImage(path, kSectors);
        return path;
    }
};

TEST_F(LoopDeviceTest, ShowsTheImageUntilItIsDetached) {
    std::optional<LoopDevice> loop = LoopDevice::attach(image());
    const int number = loop->number();
    EXPECT_EQ(backingFile(number), image().string());
    EXPECT_EQ(loop->size(), kSectors * 512);
    EXPECT_EQ(readDeviceSector(loop->path(), 3), patternSector(3));
    struct stat status {};
    ASSERT_EQ(::stat(loop->path().c_str(), &status), 0);
    EXPECT_EQ(status.st_rdev, loop->device());

    // Another process trying the device for itself at this moment delays the detach until it
    // lets go.
    loop.reset();
    EXPECT_TRUE(eventually([&] { return backingFile(number).empty(); }))
        << "/dev/loop" << number << " is still attached";
}

TEST_F(LoopDeviceTest, OffsetAndSizeLimitCutAPartitionOutOfTheImage) {
    const LoopDevice loop = LoopDevice::attach(image(), LoopOptions{64 * 512, 16 * 512});
    EXPECT_EQ(loop.size(), 16u * 512);
    EXPECT_EQ(readDeviceSector(loop.path(), 0), patternSector(64));
    EXPECT_EQ(readDeviceSector(loop.path(), 15), patternSector(79));
}

// A drive as a PC partitions it: primary partition 1, extended partition 2 with the logical
// partitions 5 and 6 in it, each logical one behind a table of its own.
TEST_F(LoopDeviceTest, AttachingADiskMakesThePrimaryAndLogicalPartitions) {
    writeTable(image(), 0, {{0x83, 32, 64}, {0x05, 100, 100}});
    writeTable(image(), 100, {{0x83, 2, 20}, {0x05, 30, 40}});
    writeTable(image(), 130, {{0x83, 2, 10}});
    const disks::AttachedDisk disk = disks::attachDisk(image(), false);
    EXPECT_EQ(disk.whole.size(), kSectors * 512);

    // The extended partition is only its first two sectors, as the kernel's own scan makes it.
    struct Expected {
        int number;
        std::uint64_t firstSector;
        std::uint64_t sectors;
    };
    const std::vector<Expected> expected = {{1, 32, 64}, {2, 100, 2}, {5, 102, 20}, {6, 132, 10}};
    ASSERT_EQ(disk.partitions.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const disks::AttachedPartition& partition = disk.partitions[i];
        SCOPED_TRACE("partition " + std::to_string(expected[i].number));
        EXPECT_EQ(partition.number, expected[i].number);
        EXPECT_EQ(partition.loop.size(), expected[i].sectors * 512);
        if (partition.number != 2) {
            EXPECT_EQ(readDeviceSector(partition.loop.path(), 0),
                      patternSector(expected[i].firstSector));
        }
    }
    EXPECT_TRUE(disk.unreachable.empty());
}

// GPT numbers its partitions by their entries; 10 and those above 19 are out of the keys' reach.
TEST_F(LoopDeviceTest, AttachingAGptDiskLeavesOutThePartitionsTheKeysCannotReach) {
    const std::filesystem::path gpt = dir() / "gpt.img";
    writePatternImage(gpt, 2048);
    std::string script = "label: gpt\n";
    for (int number = 1; number <= 21; ++number)
        script += "start=" + std::to_string(40 + 64 * number) + ", size=64\n";
    disks::runTool({"sfdisk", "-q", gpt.string()}, script);

    const disks::AttachedDisk disk = disks::attachDisk(gpt, false);
    std::vector<int> numbers;
    for (const disks::AttachedPartition& partition : disk.partitions) {
        numbers.push_back(partition.number);
        EXPECT_EQ(readDeviceSector(partition.loop.path(), 0),
                  patternSector(40 + 64 * static_cast<std::uint64_t>(partition.number)));
    }
    EXPECT_EQ(numbers,
              (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 11, 12, 13, 14, 15, 16, 17, 18, 19}));
    std::vector<int> unreachable;
    for (const disks::PartitionExtent& partition : disk.unreachable) {
        unreachable.push_back(partition.number);
        EXPECT_EQ(partition.start, (40 + 64 * static_cast<std::uint64_t>(partition.number)) * 512);
        EXPECT_EQ(partition.length, 64u * 512);
    }
    EXPECT_EQ(unreachable, (std::vector<int>{10, 20, 21}));
}

TEST_F(LoopDeviceTest, ADiskWithoutATableHasNoPartitions) {
    const disks::AttachedDisk disk = disks::attachDisk(image(), false);
    EXPECT_TRUE(disk.partitions.empty());
    EXPECT_TRUE(disk.unreachable.empty());
}

// Several processes (here threads) asking for a free device at once must each end up with one
// of their own, whoever wins the race for a number.
TEST_F(LoopDeviceTest, SimultaneousAttachesGetDistinctDevices) {
    constexpr int kAttaches = 8;
    std::vector<std::optional<LoopDevice>> loops(kAttaches);
    std::vector<std::string> errors(kAttaches);
    {
        std::vector<std::jthread> threads;
        for (int i = 0; i < kAttaches; ++i)
            threads.emplace_back([&, i, path = image()] {
                try {
                    loops[static_cast<std::size_t>(i)] = LoopDevice::attach(path);
                } catch (const std::exception& error) {
                    errors[static_cast<std::size_t>(i)] = error.what();
                }
            });
    }
    std::set<int> numbers;
    for (int i = 0; i < kAttaches; ++i) {
        EXPECT_EQ(errors[static_cast<std::size_t>(i)], "");
        if (loops[static_cast<std::size_t>(i)])
            numbers.insert(loops[static_cast<std::size_t>(i)]->number());
    }
    EXPECT_EQ(numbers.size(), static_cast<std::size_t>(kAttaches));
}

} // namespace
} // namespace e2e
