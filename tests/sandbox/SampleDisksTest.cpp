// The sample disks of the sandbox: the images hold the layout's partition tables and the
// structures the tools make, they are made once and then kept, and which drives of a machine
// send the launcher to them.

#include "tests/harness/DiskImage.h"
#include "tests/support/CaseName.h"
#include "tests/support/TempDir.h"

#include "disks/PartitionList.h"

#include "sandbox/MachineDrives.h"
#include "sandbox/SampleDisks.h"

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <unistd.h>

namespace e2e {
namespace {

namespace fs = std::filesystem;

// The name must be one of the layout's, since the search result is dereferenced without a check.
const sandbox::SampleDrive& sampleDrive(const std::string& name) {
    const auto& drives = sandbox::sampleDrives();
    return *std::find_if(drives.begin(), drives.end(),
                         [&](const sandbox::SampleDrive& drive) { return drive.name == name; });
}

// Searches by partition number, not by position: numbers may have gaps, as on a drive with logical
// partitions. The number must exist on that drive.
const sandbox::SamplePartition& samplePartition(const std::string& drive, int number) {
    const auto& partitions = sampleDrive(drive).partitions;
    return *std::find_if(
        partitions.begin(), partitions.end(),
        [&](const sandbox::SamplePartition& partition) { return partition.number == number; });
}

// The result has `length` bytes in every case; whatever lies past the end of the file stays zero.
std::string bytesAt(const fs::path& image, std::uint64_t offset, std::size_t length) {
    std::ifstream in(image, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(offset));
    std::string bytes(length, '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(length));
    return bytes;
}

// Gives each test its own temporary directory and skips it when a formatting tool is missing.
// disks() only names a subdirectory and does not create it, so makeSampleDisks has to run before a
// test reads an image.
class SampleDisksTest : public testing::Test {
protected:
    void SetUp() override {
        for (const char* tool :
             {"sfdisk", "mkfs.fat", "mke2fs", "mkswap", "mkfs.ntfs", "mkfs.exfat", "cryptsetup"}) {
            if (!toolThere(tool)) {
                std::fprintf(stderr, "*** SKIPPED: no %s to make the sample disks with ***\n",
                             tool);
                // This returns from SetUp with dir_ still empty. googletest then leaves out the
                // test body, so disks() and image() are not called without a directory.
                GTEST_SKIP() << "no " << tool << " (scripts/setup.sh installs it)";
            }
        }
        dir_.emplace();
    }

    fs::path disks() const { return dir_->path() / "disks"; }
    fs::path image(const std::string& drive) const {
        return disks() / sampleDrive(drive).imageFile();
    }

private:
    static bool toolThere(const std::string& tool) {
        // Looks in fixed directories instead of PATH, because an ordinary user's PATH often lacks
        // the sbin ones where such tools live.
        for (const char* directory : {"/usr/sbin", "/sbin", "/usr/bin", "/bin"})
            if (::access((std::string(directory) + "/" + tool).c_str(), X_OK) == 0) return true;
        return false;
    }

    // Optional so that it can be filled in SetUp, after the tool check, and removed with the
    // fixture.
    std::optional<TempDir> dir_;
};

// Reads the tables back with the same reader the program uses for disks and compares them with the
// layout. Both sides become lines of number, start and length in sectors, so a mismatch prints
// readably and a missing, extra or reordered partition fails too.
TEST_F(SampleDisksTest, TheImagesHoldTheLayoutsPartitionTables) {
    ASSERT_TRUE(sandbox::makeSampleDisks(disks()));
    for (const sandbox::SampleDrive& drive : sandbox::sampleDrives()) {
        const std::vector<disks::PartitionExtent> found = disks::readPartitions(image(drive.name));
        std::vector<std::string> expected;
        for (const sandbox::SamplePartition& partition : drive.partitions) {
            // The extended one counts as its first two sectors, as the kernel makes it.
            const std::uint64_t sectors =
                partition.content == sandbox::SampleContent::Extended ? 2 : partition.sectors;
            expected.push_back(std::to_string(partition.number) + " at " +
                               std::to_string(partition.start) + " for " + std::to_string(sectors));
        }
        // The reader reports bytes while the layout counts sectors: a start of 1048576 bytes is
        // sector 2048.
        std::vector<std::string> actual;
        for (const disks::PartitionExtent& extent : found)
            actual.push_back(std::to_string(extent.number) + " at " +
                             std::to_string(extent.start / 512) + " for " +
                             std::to_string(extent.length / 512));
        EXPECT_EQ(actual, expected) << drive.name;
        // The image must span the whole drive, including the sectors after the last partition.
        EXPECT_EQ(fs::file_size(image(drive.name)), drive.sectors * 512);
    }
}

// One recognisable byte sequence that a formatted partition, or the drive itself, must hold at a
// fixed place.
struct StructureCase {
    const char* name;
    const char* drive;
    int partition;        // 0 for the drive's sector 0
    std::uint64_t offset; // in bytes from the partition's start
    // A std::string carries its own length, so it can hold zero bytes. A literal that contains
    // them needs that length given, or it would end at the first one.
    std::string bytes;
};

// Offsets are written as the formats define them. The ext superblock starts 1024 bytes in, hence
// 1024 + 0x38 for its magic and 1024 + 0x78 for its label. The swap signature fills the last ten
// bytes of the first 4096, from 4086 on. FAT32 keeps a backup boot sector in sector 6, so its type
// string is expected again at 6 * 512 + 0x52 = 3154. Multi-byte numbers are little-endian: the
// hidden sectors 00 08 00 00 are 2048.
const std::vector<StructureCase> kStructureCases = {
    {"IdeMbrSignature", "hda", 0, 510, "\x55\xAA"},
    {"IdeFatOemName", "hda", 1, 3, "mkfs.fat"},
    {"IdeFatType", "hda", 1, 0x36, "FAT12   "},
    {"IdeFatHiddenSectorsAreItsStart", "hda", 1, 0x1C, std::string("\x00\x08\x00\x00", 4)},
    {"IdeFatSignature", "hda", 1, 510, "\x55\xAA"},
    {"IdeExt2Magic", "hda", 2, 1024 + 0x38, "\x53\xEF"},
    {"IdeExt2Label", "hda", 2, 1024 + 0x78, "qdm-hda2"},
    {"GptHeaderSignature", "hdb", 0, 512, "EFI PART"},
    {"GptFat32Type", "hdb", 1, 0x52, "FAT32   "},
    {"GptFat32BackupBootSector", "hdb", 1, 6 * 512 + 0x52, "FAT32   "},
    {"GptNtfsName", "hdb", 2, 3, "NTFS    "},
    {"GptExFatName", "hdb", 3, 3, "EXFAT   "},
    {"GptExt4Magic", "hdb", 4, 1024 + 0x38, "\x53\xEF"},
    {"GptLuksMagic", "hdb", 5, 0, "LUKS\xBA\xBE"},
    {"ScsiExt2Magic", "sda", 1, 1024 + 0x38, "\x53\xEF"},
    {"ScsiSwapSignature", "sda", 2, 4096 - 10, "SWAPSPACE2"},
    {"ScsiLogicalFatType", "sda", 5, 0x36, "FAT12   "},
    {"ScsiLogicalNote", "sda", 12, 0, "This is /dev/sda12, a logical partition"},
};

// Inherits the tool check and the directory from SampleDisksTest, so every case is skipped or set
// up in the same way.
class SampleStructureTest : public SampleDisksTest,
                            public testing::WithParamInterface<StructureCase> {};

TEST_P(SampleStructureTest, IsWhereItsFormatPutsIt) {
    const StructureCase& structure = GetParam();
    ASSERT_TRUE(sandbox::makeSampleDisks(disks()));
    // In sectors. Partition 0 stands for the drive, so the offset then counts from the start of
    // the image.
    const std::uint64_t start =
        structure.partition ? samplePartition(structure.drive, structure.partition).start : 0;
    // With hda's partition 1 at sector 2048, its type string at 0x36 is read from 2048 * 512 + 54
    // = 1048630.
    EXPECT_EQ(
        bytesAt(image(structure.drive), start * 512 + structure.offset, structure.bytes.size()),
        structure.bytes);
}

INSTANTIATE_TEST_SUITE_P(Formats, SampleStructureTest, testing::ValuesIn(kStructureCases),
                         CaseName());

// The return value tells the two outcomes apart: true when the images were made, false when those
// already there were kept.
TEST_F(SampleDisksTest, AreMadeOnceAndKeptWithWhatWasWrittenToThem) {
    ASSERT_TRUE(sandbox::makeSampleDisks(disks()));
    const std::string written = "written in an earlier run";
    {
        // Opening for both reading and writing keeps the image's content; writing alone would
        // truncate it. The surrounding block closes the stream, so the text is in the file before
        // the next call looks at it.
        std::fstream out(image("hda"), std::ios::in | std::ios::out | std::ios::binary);
        // Sector 1 of hda lies behind the partition table and before the first partition at sector
        // 2048, so the text damages neither.
        out.seekp(512);
        out << written;
    }
    EXPECT_FALSE(sandbox::makeSampleDisks(disks())) << "made again";
    EXPECT_EQ(bytesAt(image("hda"), 512, written.size()), written);

    // A directory whose images are not all there, or of another layout, is made again.
    fs::remove(image("sda"));
    // Losing one image is enough to have the whole set made again.
    EXPECT_TRUE(sandbox::makeSampleDisks(disks()));
    EXPECT_TRUE(fs::exists(image("sda")));
    // hda was still there, yet it was replaced as well: the earlier text has given way to zeros.
    EXPECT_EQ(bytesAt(image("hda"), 512, written.size()), std::string(written.size(), '\0'));
}

// `drives` is compared in order, so it lists the expected names as machineDrives returns them, hd
// before sd.
struct MachineCase {
    const char* name;
    std::vector<const char*> files; // in the directory that plays /dev
    std::vector<std::string> drives;
};

// The cases sit on the borders of the accepted names: a to d count and e does not, "sdaa" is not
// taken for "sda", and a partition's node neither counts as a drive nor implies one.
const std::vector<MachineCase> kMachineCases = {
    {"Nothing", {}, {}},
    {"OtherKindsOfDisks", {"vda", "nvme0n1", "xvda", "mmcblk0"}, {}},
    {"DrivesPastD", {"hde", "sde", "sdaa"}, {}},
    {"APartitionWithoutItsDrive", {"sda1", "hdc5"}, {}},
    {"FirstAndLastOfEach", {"hda", "hdd", "sda", "sdd", "vda"}, {"hda", "hdd", "sda", "sdd"}},
    {"OneScsiDrive", {"sdb", "sdb1", "sdb2"}, {"sdb"}},
};

class MachineDrivesTest : public testing::TestWithParam<MachineCase> {};

TEST_P(MachineDrivesTest, AreTheHdAndSdDrivesTheEditorKnows) {
    const TempDir dev;
    // Ordinary one-byte files stand in for device nodes, so the test needs no root. It therefore
    // relies on drives being recognised by name and not by file type.
    for (const char* file : GetParam().files)
        std::ofstream(dev.path() / file).put('\0');
    EXPECT_EQ(sandbox::machineDrives(dev.path()), GetParam().drives);
}

INSTANTIATE_TEST_SUITE_P(Devs, MachineDrivesTest, testing::ValuesIn(kMachineCases), CaseName());

} // namespace
} // namespace e2e
