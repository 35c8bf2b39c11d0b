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
#include <functional>
#include <iterator>
#include <set>
#include <sys/stat.h>
#include <thread>
#include <tuple>
#include <unistd.h>
#include <vector>
#include <zlib.h>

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

std::string imageBytes(const std::filesystem::path& image) {
    std::ifstream in(image, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Every loop device of `image` that the kernel has: where it starts in the image and how long
// it is, in bytes.
std::vector<std::pair<std::uint64_t, std::uint64_t>> loopsOver(const std::filesystem::path& image) {
    std::vector<std::pair<std::uint64_t, std::uint64_t>> loops;
    for (const auto& entry : std::filesystem::directory_iterator("/sys/block")) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("loop", 0) != 0 || backingFile(std::stoi(name.substr(4))) != image.string())
            continue;
        std::uint64_t offset = 0;
        std::uint64_t sectors = 0;
        std::ifstream(entry.path() / "loop" / "offset") >> offset;
        std::ifstream(entry.path() / "size") >> sectors;
        loops.emplace_back(offset, sectors * 512);
    }
    return loops;
}

// A GPT as sfdisk makes it, then entries set as a hostile table would have them, with both
// headers' CRCs made right again so that sfdisk takes the table as it is.
void setGptEntries(const std::filesystem::path& image,
                   const std::vector<std::tuple<int, std::uint64_t, std::uint64_t>>& entries) {
    std::fstream file(image, std::ios::binary | std::ios::in | std::ios::out);
    std::string bytes((std::istreambuf_iterator<char>(file)), {});
    const auto le = [&](std::size_t at, int width) {
        std::uint64_t value = 0;
        for (int i = width - 1; i >= 0; --i)
            value = value << 8 | static_cast<std::uint8_t>(bytes[at + static_cast<std::size_t>(i)]);
        return value;
    };
    const auto put = [&](std::size_t at, std::uint64_t value, int width) {
        for (int i = 0; i < width; ++i)
            bytes[at + static_cast<std::size_t>(i)] = static_cast<char>(value >> (8 * i));
    };
    const auto crc = [&](std::size_t at, std::size_t length) {
        return ::crc32(0L, reinterpret_cast<const Bytef*>(bytes.data() + at),
                       static_cast<uInt>(length));
    };
    for (std::size_t header : {std::size_t{512}, std::size_t{0}}) {
        if (header == 0) header = le(512 + 32, 8) * 512; // the backup, which the primary names
        const std::size_t table = le(header + 72, 8) * 512;
        const std::size_t size = le(header + 84, 4);
        for (const auto& [slot, first, last] : entries) {
            put(table + static_cast<std::size_t>(slot) * size + 32, first, 8);
            put(table + static_cast<std::size_t>(slot) * size + 40, last, 8);
        }
        put(header + 88, crc(table, le(header + 80, 4) * size), 4);
        put(header + 16, 0, 4);
        put(header + 16, crc(header, le(header + 12, 4)), 4);
    }
    file.seekp(0);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Tables that name sectors outside the disk or over the table itself: no loop device reaches
// there, and each such entry is said, with why.
TEST_F(LoopDeviceTest, HostileTablesMakeNoDeviceOutsideTheDisk) {
    struct Case {
        const char* what;
        std::function<void(const std::filesystem::path&)> make;
        std::vector<int> attached;
        std::vector<std::string> refused; // the start of each reason, in order
    };
    const Case cases[] = {
        {"zero-length and past-the-end GPT entries",
         [](const std::filesystem::path& image) {
             disks::runTool({"sfdisk", "-q", image.string()},
                            "label: gpt\nstart=40, size=50\nstart=90, size=50\n"
                            "start=140, size=50\n");
             setGptEntries(image, {{1, 90, 89}, {2, 140, 100000}});
         },
         {1},
         {"de ingang is leeg", "loopt voorbij het einde van de disk"}},
        {"a looping chain of boot records",
         [](const std::filesystem::path& image) {
             writeTable(image, 0, {{0x83, 32, 64}, {0x05, 100, 100}});
             writeTable(image, 100, {{0x83, 2, 20}, {0x05, 30, 40}});
             writeTable(image, 130, {{0x83, 2, 10}, {0x05, 0, 30}}); // back to the first record
         },
         {1, 2, 5, 6},
         std::vector<std::string>(54, "overlapt sda")},
        {"an entry over the MBR",
         [](const std::filesystem::path& image) {
             writeTable(image, 0, {{0x83, 0, 64}});
         },
         {},
         {"overlapt de partitietabel in sector 0"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::filesystem::path image = dir() / "hostile.img";
        std::filesystem::remove(image);
        writePatternImage(image, kSectors);
        c.make(image);
        const std::string before = imageBytes(image);
        {
            const disks::AttachedDisk disk = disks::attachDisk(image, false, "sda");
            std::vector<int> attached;
            for (const disks::AttachedPartition& partition : disk.partitions)
                attached.push_back(partition.number);
            EXPECT_EQ(attached, c.attached);
            ASSERT_EQ(disk.refused.size(), c.refused.size());
            for (std::size_t i = 0; i < c.refused.size(); ++i)
                EXPECT_EQ(disk.refused[i].reason.rfind(c.refused[i], 0), 0u)
                    << disk.refused[i].reason;
            for (const auto& [offset, length] : loopsOver(image))
                EXPECT_LE(offset + length, kSectors * 512) << "a loop device at " << offset;
        }
        EXPECT_EQ(imageBytes(image), before);
    }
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
