#include "sandbox/SampleDisks.h"

#include "disks/Error.h"
#include "disks/ToolRun.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/file.h>
#include <unistd.h>

namespace sandbox {

namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t kSector = 512;
constexpr std::uint64_t kDriveSectors = 32768; // 16 MiB: two cylinders of 255 heads, 63 sectors

// Names the layout below; a directory whose stamp says otherwise is made again. The stamp also
// marks the directory as made here: it is written, as unfinished, before anything else is, and
// a directory without it that holds anything else is the user's, never written to.
constexpr const char* kRecipe = "qdm sample disks 2\n";
constexpr const char* kUnfinished = "qdm sample disks, unfinished\n";
constexpr const char* kStampFile = "layout";
constexpr const char* kLockFile = ".lock"; // only locked, never written

// The file systems' times, names and numbers are fixed, so that the same sectors come out
// every time (mke2fs still stamps its inodes' change times; --invariant of mkfs.fat fixes the
// volume serial number at 1234-ABCD).
constexpr const char* kFixedTime = "946684800"; // 2000-01-01

std::vector<SamplePartition> scsiPartitions() {
    std::vector<SamplePartition> partitions = {
        {1, 2048, 6144, 0x83, SampleContent::Ext2},
        {2, 8192, 2048, 0x82, SampleContent::Swap},
        {3, 10240, 22528, 0x05, SampleContent::Extended},
    };
    // The logical partitions lie in 1 MiB slots of the extended one, each from one track (63
    // sectors) into its slot. sfdisk puts the first one's table at the start of the extended
    // partition and every other one's in the sector just before it.
    for (int number = 5; number <= 12; ++number) {
        const std::uint64_t table = 10240 + 2048 * static_cast<std::uint64_t>(number - 5);
        partitions.push_back({number, table + 63, 2048 - 63,
                              number == 5 ? std::uint8_t{0x01} : std::uint8_t{0x83},
                              number == 5 ? SampleContent::Fat : SampleContent::Note});
    }
    return partitions;
}

// 72 MiB: the FAT32 partition needs 65525 clusters at the least.
constexpr std::uint64_t kGptDriveSectors = 147456;

std::vector<SamplePartition> gptPartitions() {
    return {
        {1, 2048, 69632, 0, SampleContent::Fat32, "C12A7328-F81F-11D2-BA4B-00A0C93EC93B"},
        {2, 71680, 16384, 0, SampleContent::Ntfs, "EBD0A0A2-B9E5-4433-87C0-68B6B72699C7"},
        {3, 88064, 16384, 0, SampleContent::ExFat, "EBD0A0A2-B9E5-4433-87C0-68B6B72699C7"},
        {4, 104448, 16384, 0, SampleContent::Ext4, "0FC63DAF-8483-4772-8E79-3D69D8477DE4"},
        {5, 120832, 16384, 0, SampleContent::Luks, "CA7D7CCB-63ED-4C53-861C-1742536059CC"},
    };
}

std::string hex(std::uint64_t value) {
    char text[24];
    std::snprintf(text, sizeof text, "%llx", static_cast<unsigned long long>(value));
    return text;
}

// A GUID of its own for the drive (partition 0) and each partition: the disk's id and the
// number, so that the same tables come out every time.
std::string sampleGuid(const SampleDrive& drive, int number) {
    char text[40];
    std::snprintf(text, sizeof text, "%08X-0000-4000-8000-0000000000%02d", drive.diskId, number);
    return text;
}

std::string sfdiskScript(const SampleDrive& drive) {
    std::ostringstream script;
    if (drive.gpt)
        script << "label: gpt\nlabel-id: " << sampleGuid(drive, 0) << "\nunit: sectors\n\n";
    else
        script << "label: dos\nlabel-id: 0x" << hex(drive.diskId) << "\nunit: sectors\n\n";
    for (const SamplePartition& partition : drive.partitions) {
        script << "start=" << partition.start << ", size=" << partition.sectors;
        if (drive.gpt) {
            script << ", type=" << partition.gptType
                   << ", uuid=" << sampleGuid(drive, partition.number) << ", name=\"qdm-"
                   << drive.name << partition.number << "\"";
        } else {
            script << ", type=" << hex(partition.type);
            if (partition.number == 1) script << ", bootable";
        }
        script << "\n";
    }
    return script.str();
}

std::string partitionName(const SampleDrive& drive, const SamplePartition& partition) {
    return drive.name + std::to_string(partition.number);
}

// A UUID that tells the sample file systems apart: the disk's id and the partition number.
std::string fileSystemId(const SampleDrive& drive, const SamplePartition& partition) {
    char text[40];
    std::snprintf(text, sizeof text, "%08x-0000-4000-8000-0000000000%02d", drive.diskId,
                  partition.number);
    return text;
}

std::string welcomeText(const SampleDrive& drive, const SamplePartition& partition) {
    return "Welcome to /dev/" + partitionName(drive, partition) +
           ", an ext2 file system on the sample " + drive.kind +
           " drive of qdm.\nIts superblock is in sector 2 of the partition; the sectors of this "
           "file are somewhere after the inode table. Edit them, write them back with F2, and "
           "see what e2fsck says about it.\n";
}

void writeFile(const fs::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out.flush()) throw disks::SystemError("kan " + path.string() + " niet schrijven", errno);
}

void makeEmptyFile(const fs::path& path, std::uint64_t bytes) {
    fs::remove(path);
    writeFile(path, "");
    fs::resize_file(path, bytes);
}

std::string fatLabel(const std::string& partitionName) {
    std::string label = "QDM " + partitionName;
    for (char& c : label)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return label;
}

void makeContent(const fs::path& file, const SampleDrive& drive, const SamplePartition& partition,
                 const fs::path& scratch) {
    makeEmptyFile(file, partition.sectors * kSector);
    const std::string name = partitionName(drive, partition);
    const std::string id = fileSystemId(drive, partition);
    switch (partition.content) {
    case SampleContent::Fat:
        // The hidden sectors are the partition's start, as DOS's FORMAT writes them.
        disks::runTool({"mkfs.fat", "-F", "12", "-n", fatLabel(name), "-h",
                        std::to_string(partition.start), "-g", "255/63", "--invariant",
                        file.string()});
        break;
    case SampleContent::Fat32:
        // One sector per cluster, so that the small partition still counts enough clusters.
        disks::runTool({"mkfs.fat", "-F", "32", "-s", "1", "-n", fatLabel(name), "-h",
                        std::to_string(partition.start), "-g", "255/63", "--invariant",
                        file.string()});
        break;
    case SampleContent::Ntfs:
        disks::runTool({"mkfs.ntfs", "-q", "-F", "-L", "qdm-" + name, "-p",
                        std::to_string(partition.start), "-H", "255", "-S", "63", file.string()});
        break;
    case SampleContent::ExFat:
        disks::runTool({"mkfs.exfat", "-L", "qdm-" + name, file.string()});
        break;
    case SampleContent::Ext4:
        disks::runTool({"mke2fs", "-q", "-F", "-t", "ext4", "-L", "qdm-" + name, "-U", id, "-E",
                        "hash_seed=" + id + ",root_owner=0:0", file.string()},
                       {}, {std::string("E2FSPROGS_FAKE_TIME=") + kFixedTime});
        break;
    case SampleContent::Luks:
        // The data from 2 MiB on, so that the header and its copy fit the small partition.
        disks::runTool({"cryptsetup", "luksFormat", "-q", "--type", "luks2", "--offset", "4096",
                        "--pbkdf", "pbkdf2", "--pbkdf-force-iterations", "1000", "--uuid", id,
                        "--label", "qdm-" + name, "--key-file", "-", file.string()},
                       "qdm");
        break;
    case SampleContent::Ext2: {
        const fs::path root = scratch / (name + ".root");
        fs::remove_all(root);
        fs::create_directory(root);
        writeFile(root / "welcome.txt", welcomeText(drive, partition));
        disks::runTool({"mke2fs", "-q", "-F", "-t", "ext2", "-b", "1024", "-L", "qdm-" + name, "-U",
                        id, "-E", "hash_seed=" + id + ",root_owner=0:0", "-d", root.string(),
                        file.string()},
                       {}, {std::string("E2FSPROGS_FAKE_TIME=") + kFixedTime});
        fs::remove_all(root);
        break;
    }
    case SampleContent::Swap:
        disks::runTool({"mkswap", "-q", "-L", "qdm-" + name, "-U", id, file.string()});
        break;
    case SampleContent::Note: writeFile(file, partitionNote(drive, partition)); break;
    case SampleContent::Extended: break;
    }
}

class File {
public:
    File(const fs::path& path, int flags)
        : fd_(::open(path.c_str(), flags | O_CLOEXEC, 0644)) {
        if (fd_ < 0) disks::throwSystemError("kan " + path.string() + " niet openen");
    }
    ~File() { ::close(fd_); }
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    int fd() const { return fd_; }

private:
    int fd_;
};

// Copies `content` into the image from byte `offset` on, leaving its zero blocks out so that
// the image stays sparse.
void copyInto(const File& image, const fs::path& content, std::uint64_t offset) {
    const File in(content, O_RDONLY);
    std::array<char, 4096> block{};
    const std::array<char, 4096> zeros{};
    for (std::uint64_t at = 0;; at += block.size()) {
        const ssize_t got = ::pread(in.fd(), block.data(), block.size(), static_cast<off_t>(at));
        if (got < 0) disks::throwSystemError("kan " + content.string() + " niet lezen");
        if (got == 0) return;
        const auto length = static_cast<std::size_t>(got);
        if (std::equal(block.begin(), block.begin() + got, zeros.begin())) continue;
        if (::pwrite(image.fd(), block.data(), length, static_cast<off_t>(offset + at)) != got)
            disks::throwSystemError("kan het image niet schrijven");
    }
}

void makeDrive(const SampleDrive& drive, const fs::path& directory) {
    const fs::path image = directory / (drive.imageFile() + ".new");
    makeEmptyFile(image, drive.sectors * kSector);
    disks::runTool({"sfdisk", "--no-reread", "--no-tell-kernel", "-q", image.string()},
                   sfdiskScript(drive));
    {
        const File out(image, O_WRONLY);
        for (const SamplePartition& partition : drive.partitions) {
            if (partition.content == SampleContent::Extended) continue;
            const fs::path content = directory / (partitionName(drive, partition) + ".new");
            makeContent(content, drive, partition, directory);
            copyInto(out, content, partition.start * kSector);
            fs::remove(content);
        }
        if (::fsync(out.fd()) < 0)
            disks::throwSystemError("kan " + image.string() + " niet schrijven");
    }
    fs::rename(image, directory / drive.imageFile());
}

std::string fileText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Whether everything in `directory` is of our making: it holds our stamp, or nothing at all.
bool ours(const fs::path& directory) {
    if (fileText(directory / kStampFile).starts_with("qdm sample disks")) return true;
    for (const auto& entry : fs::directory_iterator(directory))
        if (entry.path().filename() != kLockFile) return false;
    return true;
}

bool upToDate(const fs::path& directory) {
    if (fileText(directory / kStampFile) != kRecipe) return false;
    for (const SampleDrive& drive : sampleDrives())
        if (!fs::exists(directory / drive.imageFile())) return false;
    return true;
}

} // namespace

const std::vector<SampleDrive>& sampleDrives() {
    static const std::vector<SampleDrive> drives = {
        {"hda",
         "IDE",
         kDriveSectors,
         0x71D0DA7A,
         {{1, 2048, 12288, 0x01, SampleContent::Fat},
          {2, 14336, kDriveSectors - 14336, 0x83, SampleContent::Ext2}}},
        {"hdb", "IDE", kGptDriveSectors, 0x71D0DB0B, gptPartitions(), true},
        {"sda", "SCSI", kDriveSectors, 0x71D05C51, scsiPartitions()},
    };
    return drives;
}

std::string partitionNote(const SampleDrive& drive, const SamplePartition& partition) {
    std::string note = "This is /dev/" + partitionName(drive, partition) +
                       ", a logical partition of the sample " + drive.kind +
                       " drive of qdm, sectors " + std::to_string(partition.start) + " to " +
                       std::to_string(partition.start + partition.sectors - 1) +
                       " of the drive. It holds nothing but this note.";
    note.resize(kSector, '\0');
    return note;
}

bool makeSampleDisks(const fs::path& directory) {
    fs::create_directories(directory);
    // Before the lock, which would be a file of ours in a directory of the user's. Another
    // launcher at work here only ever leaves what passes the check.
    if (!ours(directory))
        throw disks::SystemError(
            directory.string() + " bevat bestanden die qdm-sandbox-run niet zelf maakte; het "
                                 "overschrijft ze niet: kies met --disks een lege of nieuwe map",
            0);
    const File lock(directory / kLockFile, O_RDWR | O_CREAT);
    while (::flock(lock.fd(), LOCK_EX) < 0)
        if (errno != EINTR)
            disks::throwSystemError("kan " + directory.string() + " niet vergrendelen");
    if (upToDate(directory)) return false;
    writeFile(directory / kStampFile, kUnfinished);
    for (const SampleDrive& drive : sampleDrives())
        makeDrive(drive, directory);
    writeFile(directory / kStampFile, kRecipe);
    return true;
}

} // namespace sandbox
