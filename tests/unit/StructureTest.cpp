// The decoders over sectors the field's own tools made, checked against what those tools report
// about them, and over damaged copies, which must read as damaged.

#include "structure/BootSector.h"
#include "structure/Describe.h"
#include "structure/ExtSuperblock.h"
#include "structure/Gpt.h"
#include "structure/LinuxHeaders.h"
#include "structure/PartitionTable.h"

#include "tests/support/CaseName.h"
#include "tests/support/CommandOutput.h"
#include "tests/support/StructureDisk.h"
#include "tests/support/WorkDirectory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <optional>
#include <regex>
#include <string>
#include <vector>

namespace {

using namespace structure;

// An image file made by one shell command line over "img" in a directory of its own.
struct ToolImage : Disk {
    WorkDirectory work;

    ToolImage(std::uint64_t mebibytes, const std::string& make) {
        const std::string line = "truncate -s " + std::to_string(mebibytes) + "M img && " + make;
        if (std::system(line.c_str()) != 0) ADD_FAILURE() << "failed: " << line;
        bytes = readFile("img");
    }
    // `key=value` lines of blkid -p -o export, about the image as it is on disk.
    std::map<std::string, std::string> blkid() const {
        std::map<std::string, std::string> values;
        const std::string text = commandOutput("blkid -p -o export img");
        static const std::regex pair(R"((\w+)=(.*))");
        for (std::sregex_iterator m(text.begin(), text.end(), pair), end; m != end; ++m)
            values[(*m)[1]] = (*m)[2];
        return values;
    }
};

// The first number after `label` in `text`, as the tools print it.
std::uint64_t numberAfter(const std::string& text, const std::string& label) {
    const std::size_t at = text.find(label);
    if (at == std::string::npos) {
        ADD_FAILURE() << "no \"" << label << "\" in:\n" << text;
        return 0;
    }
    const std::size_t digits = text.find_first_of("0123456789", at + label.size());
    return std::stoull(text.substr(digits));
}

// The number in front of `label`: fsck.fat -v prints "   32 reserved sectors".
std::uint64_t numberBefore(const std::string& text, const std::string& label) {
    const std::regex pattern("(\\d+) " + label);
    std::smatch m;
    if (!std::regex_search(text, m, pattern)) {
        ADD_FAILURE() << "no \"" << label << "\" in:\n" << text;
        return 0;
    }
    return std::stoull(m[1]);
}

// ---- boot sectors of FAT, exFAT and NTFS ----

struct BootCase {
    const char* name;
    std::uint64_t mebibytes;
    const char* make;
    const char* kind;
    std::int64_t backup; // the backup boot sector's offset; -1 none, 0 the volume's last sector
};

class BootSectorTest : public testing::TestWithParam<BootCase> {};

TEST_P(BootSectorTest, ReadsWhatTheToolsReport) {
    const BootCase& test = GetParam();
    const ToolImage image(test.mebibytes, test.make);
    const auto boot = decodeBootSector(image.sector(0));
    ASSERT_TRUE(boot);
    EXPECT_EQ(boot->name(), test.kind);
    const auto blkid = image.blkid();
    EXPECT_EQ(boot->serialText(), blkid.at("UUID"));
    EXPECT_EQ(boot->bytesPerSector, 512u);
    if (boot->kind == FileSystem::ExFat || boot->kind == FileSystem::Ntfs) {
        EXPECT_EQ(blkid.at("TYPE"), boot->kind == FileSystem::Ntfs ? "ntfs" : "exfat");
    } else {
        EXPECT_EQ(blkid.at("VERSION"), test.kind);
        EXPECT_EQ(boot->label, blkid.at("LABEL"));
        const std::string fsck = commandOutput("fsck.fat -n -v img");
        EXPECT_EQ(boot->reservedSectors, numberBefore(fsck, "reserved sectors?"));
        EXPECT_EQ(boot->fatCount, numberBefore(fsck, "FATs"));
        EXPECT_EQ(boot->fatSectors, numberAfter(fsck, "bytes per FAT (="));
        EXPECT_EQ(boot->totalSectors, numberBefore(fsck, "sectors total"));
        EXPECT_EQ(boot->clusterCount, numberBefore(fsck, "data clusters"));
    }

    const Description description = image.describe(0);
    EXPECT_FALSE(description.damaged()) << allText(description);
    const Line* backup = lineStarting(description, "Reserve-opstart");
    if (test.backup < 0) {
        EXPECT_EQ(backup, nullptr);
        return;
    }
    ASSERT_NE(backup, nullptr) << allText(description);
    const std::uint64_t at =
        test.backup > 0 ? static_cast<std::uint64_t>(test.backup) : image.sectors() - 1;
    EXPECT_EQ(backup->jump, at);
    EXPECT_NE(backup->text.find("gelijk"), std::string::npos) << backup->text;

    Disk damaged{image.bytes};
    damaged.flip(at * 512 + 0x30, 3);
    const Description differs = damaged.describe(0);
    EXPECT_TRUE(differs.damaged()) << allText(differs);
    EXPECT_NE(lineStarting(differs, "Reserve-opstart")->text.find("VERSCHILT"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Tools, BootSectorTest,
    testing::Values(BootCase{"Fat12", 2, "mkfs.fat -F 12 -n QDM12 img >/dev/null", "FAT12", -1},
                    BootCase{"Fat16", 32, "mkfs.fat -F 16 -n QDM16 img >/dev/null", "FAT16", -1},
                    BootCase{"Fat32", 64, "mkfs.fat -F 32 -n QDM32 img >/dev/null", "FAT32", 6},
                    BootCase{"ExFat", 8, "mkfs.exfat -L QDMEX img >/dev/null", "exFAT", 12},
                    BootCase{"Ntfs", 16, "mkfs.ntfs -q -F -L QDMNT img >/dev/null 2>&1", "NTFS",
                             0}),
    CaseName());

TEST(BootSector, WithoutItsSignatureIsDamaged) {
    ToolImage image(2, "mkfs.fat -F 12 img >/dev/null");
    image.flip(511);
    EXPECT_TRUE(image.describe(0).damaged());
}

// ---- ext2/3/4 ----

class ExtSuperblockTest : public testing::TestWithParam<const char*> {};

TEST_P(ExtSuperblockTest, ReadsWhatDumpe2fsReports) {
    const ToolImage image(8, std::string("mkfs.ext4 -q -t ") + GetParam() +
                                 " -L qdm-ext -M /mnt/qdm img");
    const auto block = decodeExtSuperblock(image.sector(2));
    ASSERT_TRUE(block);
    const std::string dump = commandOutput("dumpe2fs -h img");
    EXPECT_EQ(block->name(), GetParam());
    EXPECT_EQ(block->name(), image.blkid().at("TYPE"));
    EXPECT_EQ(block->blocks, numberAfter(dump, "Block count:"));
    EXPECT_EQ(block->freeBlocks, numberAfter(dump, "Free blocks:"));
    EXPECT_EQ(block->inodes, numberAfter(dump, "Inode count:"));
    EXPECT_EQ(block->freeInodes, numberAfter(dump, "Free inodes:"));
    EXPECT_EQ(block->blockSize, numberAfter(dump, "Block size:"));
    const auto value = [&](const std::string& label) {
        const std::regex pattern(label + ":\\s+(.*)");
        std::smatch m;
        return std::regex_search(dump, m, pattern) ? m[1].str() : std::string("?");
    };
    EXPECT_EQ(block->featureNames(), value("Filesystem features"));
    EXPECT_EQ(block->uuid, value("Filesystem UUID"));
    EXPECT_EQ(block->volumeName, value("Filesystem volume name"));
    EXPECT_EQ(block->lastMounted, value("Last mounted on"));
    EXPECT_EQ(value("Filesystem state"), "clean");
    EXPECT_EQ(block->stateText(), "schoon");
    const Description description = image.describe(2, false);
    EXPECT_FALSE(description.damaged()) << allText(description);
    EXPECT_EQ(lineStarting(description, "Partitie begint")->jump, 0u);
}

INSTANTIATE_TEST_SUITE_P(Tools, ExtSuperblockTest, testing::Values("ext2", "ext3", "ext4"),
                         [](const auto& row) { return std::string(row.param); });

// ---- swap and LUKS ----

TEST(SwapHeader, ReadsWhatBlkidReports) {
    const ToolImage image(4, "mkswap -q -L qdm-swap img");
    const auto blkid = image.blkid();
    const Description description = image.describe(7, false);
    const std::string text = allText(description);
    EXPECT_EQ(description.title, "Linux swap");
    EXPECT_NE(text.find(blkid.at("UUID")), std::string::npos) << text;
    EXPECT_NE(text.find("\"qdm-swap\""), std::string::npos) << text;
    EXPECT_NE(text.find(std::to_string(4 * 256 - 1) + " pagina's"), std::string::npos) << text;
    EXPECT_EQ(lineStarting(description, "Kop")->jump, 2u);
    EXPECT_FALSE(description.damaged()) << text;
}

struct LuksCase {
    const char* name;
    const char* type;
    int version;
};

class LuksHeaderTest : public testing::TestWithParam<LuksCase> {};

TEST_P(LuksHeaderTest, ReadsWhatBlkidReports) {
    const LuksCase& test = GetParam();
    const ToolImage image(
        8, std::string("printf pw | cryptsetup luksFormat -q --type ") + test.type +
               " --pbkdf pbkdf2 --pbkdf-force-iterations 1000 --key-file - img 2>/dev/null");
    const auto header = decodeLuksHeader(image.sector(0));
    ASSERT_TRUE(header);
    const auto blkid = image.blkid();
    EXPECT_EQ(header->version, test.version);
    EXPECT_EQ(std::to_string(header->version), blkid.at("VERSION"));
    EXPECT_EQ(header->uuid, blkid.at("UUID"));
    const Description description = image.describe(0, false);
    EXPECT_FALSE(description.damaged()) << allText(description);
    if (test.version == 2) {
        // The second copy names the first.
        const std::uint64_t copy = *lineStarting(description, "Reservekop")->jump;
        const Description second = image.describe(copy, false);
        EXPECT_EQ(second.title, "LUKS2-kop (reservekopie)");
        EXPECT_EQ(lineStarting(second, "Primaire kop")->jump, 0u);
    } else {
        EXPECT_EQ(lineStarting(description, "Gegevens")->jump, header->payloadSector);
    }
}

INSTANTIATE_TEST_SUITE_P(Tools, LuksHeaderTest,
                         testing::Values(LuksCase{"Luks1", "luks1", 1},
                                         LuksCase{"Luks2", "luks2", 2}),
                         CaseName());

// ---- partition tables ----

// The partitions as sfdisk --json lists them.
std::vector<Partition> sfdiskPartitions() {
    return partitionsOfJson(commandOutput("sfdisk --json img"));
}

const char* kMbrScript = "label: dos\\nstart=2048, size=2048, type=83, bootable\\n"
                         "start=4096, size=2048, type=82\\nstart=6144, size=8192, type=5\\n"
                         "start=8192, size=2048, type=83\\nstart=12288, size=1024, type=c\\n";

TEST(PartitionTable, MbrAndItsLogicalPartitionsAsSfdiskListsThem) {
    const ToolImage image(8, std::string("printf '") + kMbrScript + "' | sfdisk -q img");
    const std::vector<Partition> listed = sfdiskPartitions();
    ASSERT_EQ(listed.size(), 5u);
    const PartitionTable mbr = decodePartitionTable(image.sector(0), 0, 0, {}, 0);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(mbr.entries[i].firstSector, listed[i].start) << i;
        EXPECT_EQ(mbr.entries[i].sectors, listed[i].size) << i;
        EXPECT_EQ(mbr.entries[i].type, std::stoul(listed[i].type, nullptr, 16)) << i;
        EXPECT_TRUE(mbr.entries[i].chsAgrees) << i;
    }
    EXPECT_EQ(mbr.entries[0].bootFlag, 0x80);
    EXPECT_FALSE(mbr.entries[3].used());
    EXPECT_FALSE(mbr.protective);

    // The chain of extended boot records, each found by the jump the last one names.
    const Description first = image.describe(0);
    EXPECT_FALSE(first.damaged()) << allText(first);
    std::uint64_t record = *lineStarting(first, "Partitie 3")->jump;
    for (std::size_t logical = 3; logical < 5; ++logical) {
        const Description ebr = image.describe(record);
        EXPECT_FALSE(ebr.damaged()) << allText(ebr);
        EXPECT_EQ(lineStarting(ebr, "Logische partitie")->jump, listed[logical].start);
        const Line* next = lineStarting(ebr, "Volgende EBR");
        ASSERT_NE(next, nullptr) << allText(ebr);
        if (logical == 4) {
            EXPECT_EQ(next->text, "Volgende EBR: leeg"); // the chain ends
        } else {
            ASSERT_TRUE(next->jump) << allText(ebr);
            record = *next->jump;
        }
    }
}

TEST(PartitionTable, ChsThatDisagreesIsDamaged) {
    ToolImage image(8, std::string("printf '") + kMbrScript + "' | sfdisk -q img");
    image.flip(446 + 16 + 5); // the second entry's last head
    const PartitionTable mbr = decodePartitionTable(image.sector(0), 0, 0, {}, 0);
    EXPECT_FALSE(mbr.entries[1].chsAgrees);
    EXPECT_TRUE(image.describe(0).damaged());
}

// The extended partition as the kernel makes its device: its first two sectors. Placed by the
// drive's table, its records speak in the drive's sectors, check their CHS and jump to the drive;
// unplaced, they count from the device, leave CHS unchecked and have nowhere on it to go.
// An entry of the table in `sector` of `disk`: type, start as stored, length.
void putEntry(Disk& disk, std::uint64_t sector, int slot, std::uint8_t type, std::uint32_t start,
              std::uint32_t sectors) {
    const std::size_t at = sector * 512 + 446 + 16 * static_cast<std::size_t>(slot);
    disk.bytes[at + 4] = static_cast<char>(type);
    for (int i = 0; i < 4; ++i) {
        disk.bytes[at + 8 + i] = static_cast<char>(start >> (8 * i));
        disk.bytes[at + 12 + i] = static_cast<char>(sectors >> (8 * i));
    }
    disk.bytes[sector * 512 + 510] = static_cast<char>(0x55);
    disk.bytes[sector * 512 + 511] = static_cast<char>(0xAA);
}

// A chain of boot records that loops, leaves its extended partition or never ends is flagged
// on the drive's MBR and on every record, with where it goes wrong.
TEST(PartitionTable, AChainOfBootRecordsThatGoesWrongIsFlagged) {
    struct Case {
        const char* what;
        std::function<void(Disk&, std::uint64_t second)> apply;
        const char* says;
    };
    const Case cases[] = {
        {"sound", [](Disk&, std::uint64_t) {}, "EBR-keten           2 records, laatste op sector"},
        {"loops", [](Disk& d, std::uint64_t second) { putEntry(d, second, 1, 0x05, 0, 100); },
         "LOOPT ROND: "},
        {"leaves", [](Disk& d, std::uint64_t second) { putEntry(d, second, 1, 0x05, 90000, 100); },
         "VERLAAT DE PARTITIE: "},
        {"never ends",
         [](Disk& d, std::uint64_t) {
             // 120 records, two sectors apart, each linking to the next.
             putEntry(d, 0, 2, 0x05, 6144, 8192);
             for (std::uint32_t k = 0; k < 120; ++k) {
                 putEntry(d, 6144 + 2 * k, 0, 0x83, 1, 1);
                 putEntry(d, 6144 + 2 * k, 1, 0x05, 2 * (k + 1), 2);
             }
         },
         "TE LANG: meer dan 100 records"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ToolImage image(8, std::string("printf '") + kMbrScript + "' | sfdisk -q img");
        const std::uint64_t second = *lineStarting(image.describe(6144), "Volgende EBR")->jump;
        c.apply(image, second);
        for (const std::uint64_t sector : {std::uint64_t{0}, std::uint64_t{6144}}) {
            const Description description = image.describe(sector);
            const Line* chain = lineStarting(description, "EBR-keten");
            ASSERT_NE(chain, nullptr) << allText(description);
            EXPECT_NE(chain->text.find(c.says), std::string::npos) << allText(description);
            EXPECT_EQ(chain->damaged, std::string(c.what) != "sound");
        }
    }
}

// Entries that share sectors with each other or with the table itself.
TEST(PartitionTable, OverlapsAreFlagged) {
    ToolImage image(8, std::string("printf '") + kMbrScript + "' | sfdisk -q img");
    putEntry(image, 0, 1, 0x82, 3000, 2048); // partition 2 into partition 1
    putEntry(image, 0, 3, 0x83, 0, 10);      // partition 4 over the MBR
    const Description description = image.describe(0);
    EXPECT_TRUE(lineStarting(description, "Partitie 1 en Partitie 2 overlappen elkaar"))
        << allText(description);
    EXPECT_TRUE(lineStarting(description, "Partitie 4 overlapt deze tabel zelf (sector 0)"))
        << allText(description);
}

struct ExtendedDevice : Disk {
    std::optional<std::uint64_t> startOnDrive;
    Description describe(std::uint64_t n) const {
        SectorPlace place{n, false, sectors(), {}};
        place.startOnDrive = startOnDrive;
        place.extendedPartition = true;
        return describeSector(sector(n), place, reader());
    }
};

TEST(PartitionTable, TheExtendedPartitionsOwnDeviceLeadsToItsChainOnTheDrive) {
    const ToolImage image(8, std::string("printf '") + kMbrScript + "' | sfdisk -q img");
    const std::vector<Partition> listed = sfdiskPartitions();
    ASSERT_EQ(listed.size(), 5u);
    SectorPlace located;
    locatePartition(located, image.sector(0), 3);
    ASSERT_EQ(located.startOnDrive, listed[2].start);
    EXPECT_TRUE(located.extendedPartition);
    ExtendedDevice device;
    device.bytes = image.bytes.substr(listed[2].start * 512, 2 * 512);
    device.startOnDrive = located.startOnDrive;

    const Description ebr = device.describe(0);
    EXPECT_FALSE(ebr.damaged()) << allText(ebr);
    EXPECT_EQ(allText(ebr).find("CHS klopt niet"), std::string::npos) << allText(ebr);
    EXPECT_NE(allText(ebr).find("CHS klopt ("), std::string::npos) << allText(ebr);
    const Line* logical = lineStarting(ebr, "Logische partitie");
    ASSERT_NE(logical, nullptr);
    EXPECT_EQ(logical->jump, listed[3].start);
    EXPECT_TRUE(logical->onDrive);
    const Line* next = lineStarting(ebr, "Volgende EBR");
    ASSERT_NE(next, nullptr);
    ASSERT_TRUE(next->jump);
    EXPECT_TRUE(next->onDrive);
    // Where the jump lands, the drive's own view of the record names the second logical one.
    const Description onDrive = image.describe(*next->jump);
    EXPECT_EQ(lineStarting(onDrive, "Logische partitie")->jump, listed[4].start)
        << allText(onDrive);

    device.startOnDrive.reset();
    const Description unplaced = device.describe(0);
    EXPECT_FALSE(unplaced.damaged()) << allText(unplaced);
    EXPECT_NE(allText(unplaced).find("CHS niet te controleren"), std::string::npos)
        << allText(unplaced);
    EXPECT_NE(allText(unplaced).find("ligt buiten dit apparaat"), std::string::npos)
        << allText(unplaced);
    for (const Line& line : unplaced.lines)
        EXPECT_FALSE(line.jump) << line.text;
}

struct LocateCase {
    const char* name;
    const char* script;
    int number;
    std::optional<std::uint64_t> start;
    bool extended;
};

class LocatePartition : public testing::TestWithParam<LocateCase> {};

TEST_P(LocatePartition, IsWhereTheDrivesTableSays) {
    const ToolImage image(8, std::string("printf '") + GetParam().script + "' | sfdisk -q img");
    SectorPlace place;
    locatePartition(place, image.sector(0), GetParam().number);
    EXPECT_EQ(place.startOnDrive, GetParam().start);
    EXPECT_EQ(place.extendedPartition, GetParam().extended);
}

INSTANTIATE_TEST_SUITE_P(Drives, LocatePartition,
                         testing::Values(LocateCase{"Primary", kMbrScript, 2, 4096, false},
                                         LocateCase{"Extended", kMbrScript, 3, 6144, true},
                                         LocateCase{"UnusedEntry", kMbrScript, 4, std::nullopt,
                                                    false},
                                         LocateCase{"Logical", kMbrScript, 5, std::nullopt, false},
                                         LocateCase{"BehindAGptsGuard", "label: gpt\\nsize=1024\\n",
                                                    1, std::nullopt, false}),
                         CaseName());

const char* kGptScript = "label: gpt\\nsize=1024, type=U, name=\"EFI\"\\n"
                         "size=2048, type=L, name=\"root\"\\ntype=S, name=\"wissel\"\\n";

struct GptImage : ToolImage {
    GptImage()
        : ToolImage(4, std::string("printf '") + kGptScript + "' | sfdisk -q img") {}
};

TEST(Gpt, HeaderAndEntriesAsSfdiskListsThem) {
    const GptImage image;
    const std::string json = commandOutput("sfdisk --json img");
    const GptHeader header = decodeGptHeader(image.sector(1));
    EXPECT_TRUE(header.signature);
    EXPECT_TRUE(header.headerCrcGood());
    EXPECT_EQ(header.ownSector, 1u);
    EXPECT_EQ(header.otherSector, image.sectors() - 1);
    EXPECT_EQ(header.firstUsable, numberAfter(json, "\"firstlba\":"));
    EXPECT_EQ(header.lastUsable, numberAfter(json, "\"lastlba\":"));
    EXPECT_NE(json.find("\"id\": \"" + header.diskGuid + "\""), std::string::npos) << json;

    const std::vector<Partition> listed = sfdiskPartitions();
    ASSERT_EQ(listed.size(), 3u);
    const std::vector<GptEntry> entries = decodeGptEntries(image.sector(2), 1, 128);
    ASSERT_EQ(entries.size(), 4u);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(entries[i].typeGuid, listed[i].type);
        EXPECT_EQ(entries[i].uniqueGuid, listed[i].uuid);
        EXPECT_EQ(entries[i].firstSector, listed[i].start);
        EXPECT_EQ(entries[i].lastSector, listed[i].start + listed[i].size - 1);
        EXPECT_EQ(entries[i].name, listed[i].name);
    }
    EXPECT_EQ(gptTypeName(entries[0].typeGuid), "EFI-systeempartitie");
    EXPECT_FALSE(entries[3].used);
}

struct GptPlace {
    const char* name;
    std::function<std::uint64_t(const ToolImage&)> sector;
    const char* title;
};

class GptDescription : public testing::TestWithParam<GptPlace> {};

TEST_P(GptDescription, IsWholeAndSound) {
    const GptImage image;
    const std::uint64_t sector = GetParam().sector(image);
    const Description description = image.describe(sector);
    EXPECT_EQ(description.title, GetParam().title);
    EXPECT_FALSE(description.damaged()) << allText(description);
}

INSTANTIATE_TEST_SUITE_P(
    Places, GptDescription,
    testing::Values(
        GptPlace{"ProtectiveMbr", [](const ToolImage&) { return 0; },
                 "Beschermende MBR: de drive heeft een GPT"},
        GptPlace{"Primary", [](const ToolImage&) { return 1; }, "GPT-kop (primair)"},
        GptPlace{"Backup", [](const ToolImage& i) { return i.sectors() - 1; }, "GPT-kop (reserve)"},
        GptPlace{"Entries", [](const ToolImage&) { return 2; }, "GPT-ingangen 1 tm 4 (primair)"},
        GptPlace{"BackupEntries", [](const ToolImage& i) { return i.sectors() - 33; },
                 "GPT-ingangen 1 tm 4 (reserve)"},
        GptPlace{"LaterEntries", [](const ToolImage&) { return 3; },
                 "GPT-ingangen 5 tm 8 (primair)"}),
    CaseName());

TEST(Gpt, JumpsGoToThePlacesTheHeaderNames) {
    const GptImage image;
    const Description header = image.describe(1);
    EXPECT_EQ(lineStarting(header, "Reservekop")->jump, image.sectors() - 1);
    EXPECT_EQ(lineStarting(header, "Ingangen")->jump, 2u);
    EXPECT_EQ(lineStarting(header, "Partitie 2")->jump, sfdiskPartitions().at(1).start);
    EXPECT_EQ(lineStarting(image.describe(2), "Ingang 3")->jump, sfdiskPartitions().at(2).start);
}

// Names and paths from a disk may be wider than the popup: such a line goes on below, whole. The
// values are as long as their fields hold (LUKS2 keeps 47 characters of a label).
struct WideCase {
    const char* name;
    std::uint64_t mebibytes;
    const char* make;
    std::uint64_t sector;
    bool wholeDrive;
    std::vector<std::string> values;
};

class WideLines : public testing::TestWithParam<WideCase> {};

TEST_P(WideLines, FitThePopupAndLoseNothing) {
    const ToolImage image(GetParam().mebibytes, GetParam().make);
    const Description description = image.describe(GetParam().sector, GetParam().wholeDrive);
    std::string joined;
    for (const Line& line : description.lines) {
        const auto characters = std::count_if(line.text.begin(), line.text.end(), [](char c) {
            return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
        });
        EXPECT_LE(static_cast<std::size_t>(characters), kLineWidth) << line.text;
        for (const char c : line.text)
            if (c != ' ') joined += c;
    }
    for (const std::string& value : GetParam().values)
        EXPECT_NE(joined.find(value), std::string::npos) << value << " in\n"
                                                         << allText(description);
}

INSTANTIATE_TEST_SUITE_P(
    Tools, WideLines,
    testing::Values(
        WideCase{"GptEntryNameAndAttributes",
                 4,
                 "printf 'label: gpt\\nsize=1024, type=L, "
                 "name=\"een-naam-van-zesendertig-tekens-lang\", "
                 "attrs=\"RequiredPartition,GUID:60\"\\n' | sfdisk -q img",
                 2,
                 true,
                 {"\"een-naam-van-zesendertig-tekens-lang\"", "1000000000000001"}},
        WideCase{"Ext4MountPoint",
                 8,
                 "mkfs.ext4 -q -M /mnt/een/heel/diep/gelegen/koppelpunt/voor/de/proef/van/64 img",
                 2,
                 false,
                 {"/mnt/een/heel/diep/gelegen/koppelpunt/voor/de/proef/van/64"}},
        WideCase{"Luks2Label",
                 8,
                 "printf pw | cryptsetup luksFormat -q --type luks2 --label "
                 "luks2-staat-zevenenveertig-tekens-toe-als-label --pbkdf pbkdf2 "
                 "--pbkdf-force-iterations 1000 --key-file - img 2>/dev/null",
                 0,
                 false,
                 {"\"luks2-staat-zevenenveertig-tekens-toe-als-label\""}}),
    CaseName());

void putLe64(Disk& disk, std::size_t at, std::uint64_t value) {
    for (int i = 0; i < 8; ++i)
        disk.bytes[at + static_cast<std::size_t>(i)] = static_cast<char>(value >> (8 * i));
}

struct Damage {
    const char* name;
    std::function<void(ToolImage&)> apply;
    std::uint64_t sector;
    const char* says;
};

class GptDamage : public testing::TestWithParam<Damage> {};

TEST_P(GptDamage, IsReportedAsDamaged) {
    GptImage image;
    GetParam().apply(image);
    const Description description = image.describe(GetParam().sector);
    EXPECT_TRUE(description.damaged()) << allText(description);
    EXPECT_NE(allText(description).find(GetParam().says), std::string::npos)
        << allText(description);
}

INSTANTIATE_TEST_SUITE_P(
    Copies, GptDamage,
    testing::Values(
        Damage{"HeaderCrcOneBitOff", [](ToolImage& i) { i.flip(512 + 16); }, 1, "CRC32 van de kop"},
        Damage{"HeaderFieldOneBitOff", [](ToolImage& i) { i.flip(512 + 40, 7); }, 1, "KLOPT NIET"},
        Damage{"EntryOneBitOff", [](ToolImage& i) { i.flip(1024 + 128 + 56); }, 1, "KLOPT NIET"},
        Damage{"EntryTableTruncated", [](ToolImage& i) { i.bytes.resize(12 * 512); }, 1,
               "NIET TE LEZEN"},
        Damage{"HeaderSizeImpossible", [](ToolImage& i) { i.bytes[512 + 13] = 0x10; }, 1,
               "kan niet"},
        Damage{"WrongSignature", [](ToolImage& i) { i.bytes[512] = 'X'; }, 0, "ONTBREEKT"},
        // Entry 2's last sector before its first: no sectors at all.
        Damage{"ZeroLengthEntry", [](ToolImage& i) { putLe64(i, 1024 + 128 + 40, 1057); }, 1,
               "is leeg: eindigt voor het begin"},
        Damage{"EntryPastTheEnd", [](ToolImage& i) { putLe64(i, 1024 + 128 + 40, 99999); }, 1,
               "ligt buiten het bruikbare deel (tm sector 99999)"},
        Damage{"EntriesOverlap", [](ToolImage& i) { putLe64(i, 1024 + 128 + 32, 1000); }, 1,
               "Partitie 1 en 2 overlappen elkaar"}),
    CaseName());

// ---- nothing known ----

TEST(Describe, SaysWhenNothingIsKnownAndWhetherTheSignatureIsThere) {
    for (const bool signature : {false, true}) {
        std::string sector(512, '\x11');
        if (signature) sector.replace(510, 2, "\x55\xAA");
        const Description description = describeSector(
            sector, {5, true, 100, {}}, [](std::uint64_t, std::uint64_t) { return std::string(); });
        EXPECT_FALSE(description.known);
        EXPECT_TRUE(description.lines.empty()) << allText(description);
        EXPECT_EQ(description.title,
                  std::string("Geen bekende structuur gevonden; handtekening 55 AA ") +
                      (signature ? "aanwezig" : "afwezig"));
    }
}

} // namespace
