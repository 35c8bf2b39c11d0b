// The partition tables, MBR and its chain of boot records and GPT, over tables sfdisk wrote,
// checked against what sfdisk lists of them, and over damaged copies, which must read as damaged.

#include "structure/PartitionTable.h"
#include "structure/Describe.h"
#include "structure/Gpt.h"

#include "tests/support/CaseName.h"
#include "tests/support/CommandOutput.h"
#include "tests/unit/StructureImages.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace structure;

// ---- partition tables ----

// The partitions as sfdisk --json lists them.
std::vector<Partition> sfdiskPartitions() {
    // Reads the file img in the working directory, so a ToolImage has to be built before this is
    // called.
    return partitionsOfJson(commandOutput("sfdisk --json img"));
}

// Partition 1 takes sectors 2048 to 4095, 2 takes 4096 to 6143, and 3 is the extended one, 6144 to
// 14335, which holds the logical partitions at 8192 and 12288. Slot 4 stays empty. Tests below
// rely on these numbers. The doubled backslashes leave \n in the shell command for printf to turn
// into line ends.
const char* kMbrScript = "label: dos\\nstart=2048, size=2048, type=83, bootable\\n"
                         "start=4096, size=2048, type=82\\nstart=6144, size=8192, type=5\\n"
                         "start=8192, size=2048, type=83\\nstart=12288, size=1024, type=c\\n";

TEST(PartitionTable, MbrAndItsLogicalPartitionsAsSfdiskListsThem) {
    const ToolImage image(8, std::string("printf '") + kMbrScript + "' | sfdisk -q img");
    const std::vector<Partition> listed = sfdiskPartitions();
    ASSERT_EQ(listed.size(), 5u);
    const PartitionTable mbr = decodePartitionTable(image.sector(0), 0, 0, {}, 0);
    // The first three listed partitions are the table's own entries; the last two are logical and
    // don't appear in sector 0.
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(mbr.entries[i].firstSector, listed[i].start) << i;
        EXPECT_EQ(mbr.entries[i].sectors, listed[i].size) << i;
        // sfdisk gives an MBR type as bare hex digits, hence base 16: "83" is 0x83.
        EXPECT_EQ(mbr.entries[i].type, std::stoul(listed[i].type, nullptr, 16)) << i;
        EXPECT_TRUE(mbr.entries[i].chsAgrees) << i;
    }
    EXPECT_EQ(mbr.entries[0].bootFlag, 0x80);
    EXPECT_FALSE(mbr.entries[3].used());
    EXPECT_FALSE(mbr.protective);

    // The chain of extended boot records, each found by the jump the last one names.
    const Description first = image.describe(0);
    EXPECT_FALSE(first.damaged()) << allText(first);
    // The extended partition's jump is the first boot record, sector 6144. From there the loop
    // lets each record lead to the next, with index 3 and 4 in the list being the logical
    // partitions expected on the way.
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
            // Stops the test before an empty jump would be dereferenced on the next line.
            ASSERT_TRUE(next->jump) << allText(ebr);
            record = *next->jump;
        }
    }
}

TEST(PartitionTable, ChsThatDisagreesIsDamaged) {
    ToolImage image(8, std::string("printf '") + kMbrScript + "' | sfdisk -q img");
    // Byte 467 of the drive. The entry's start and length stay as they were, so the mismatch can
    // come only from the CHS copy of the same place.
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
    // Slots count from 0, and the offset is not checked against the image. Slot 1 of sector 6144
    // lands at 6144 * 512 + 462 = 3146190. The boot flag and the CHS bytes are left alone, so an
    // entry written over an old one keeps those of the old one.
    const std::size_t at = sector * 512 + 446 + 16 * static_cast<std::size_t>(slot);
    disk.bytes[at + 4] = static_cast<char>(type);
    // Both numbers are stored lowest byte first: 6144, or 0x1800, becomes 00 18 00 00.
    for (int i = 0; i < 4; ++i) {
        disk.bytes[at + 8 + i] = static_cast<char>(start >> (8 * i));
        disk.bytes[at + 12 + i] = static_cast<char>(sectors >> (8 * i));
    }
    // Without this signature a sector that was blank until now would not pass for a boot record.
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
    // A link's start counts from the beginning of the extended partition, sector 6144. Start 0
    // therefore leads back to the first record, and 90000 leads to sector 96144, far past the
    // partition's last sector, 14335.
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
             // The records stand at sectors 6144, 6146 and so on up to 6382, all inside the
             // partition, so neither leaving it nor looping can end the walk before the limit of
             // 100. Each logical partition is the one sector between its record and the next,
             // since its start of 1 counts from its own record.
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
        // Looked up while the chain is still whole, because most cases then overwrite the links it
        // is found by.
        const std::uint64_t second = *lineStarting(image.describe(6144), "Volgende EBR")->jump;
        c.apply(image, second);
        for (const std::uint64_t sector : {std::uint64_t{0}, std::uint64_t{6144}}) {
            const Description description = image.describe(sector);
            const Line* chain = lineStarting(description, "EBR-keten");
            ASSERT_NE(chain, nullptr) << allText(description);
            EXPECT_NE(chain->text.find(c.says), std::string::npos) << allText(description);
            // The name of the case decides the expectation: every row but "sound" must be flagged,
            // so renaming that row changes what is tested.
            EXPECT_EQ(chain->damaged, std::string(c.what) != "sound");
        }
    }
}

// Entries that share sectors with each other or with the table itself.
TEST(PartitionTable, OverlapsAreFlagged) {
    ToolImage image(8, std::string("printf '") + kMbrScript + "' | sfdisk -q img");
    // Slot 1 is partition 2. It now covers 3000 to 5047 and shares 3000 to 4095 with partition 1,
    // while slot 3 below covers sectors 0 to 9.
    putEntry(image, 0, 1, 0x82, 3000, 2048); // partition 2 into partition 1
    putEntry(image, 0, 3, 0x83, 0, 10);      // partition 4 over the MBR
    const Description description = image.describe(0);
    EXPECT_TRUE(lineStarting(description, "Partitie 1 en Partitie 2 overlappen elkaar"))
        << allText(description);
    EXPECT_TRUE(lineStarting(description, "Partitie 4 overlapt deze tabel zelf (sector 0)"))
        << allText(description);
}

// A disk that holds just the start of the extended partition. The place it passes on has the
// sector number and size of this small device; startOnDrive alone ties it to the drive, and
// leaving that empty stands for a device whose position is unknown.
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
    // Copies 1024 bytes from offset 6144 * 512, so the device's sector 0 is the drive's sector
    // 6144, the first boot record.
    device.bytes = image.bytes.substr(listed[2].start * 512, 2 * 512);
    device.startOnDrive = located.startOnDrive;

    const Description ebr = device.describe(0);
    EXPECT_FALSE(ebr.damaged()) << allText(ebr);
    // Both wordings begin with "CHS klopt", so the good one is searched for with its opening
    // bracket and the bad one with "niet".
    EXPECT_EQ(allText(ebr).find("CHS klopt niet"), std::string::npos) << allText(ebr);
    EXPECT_NE(allText(ebr).find("CHS klopt ("), std::string::npos) << allText(ebr);
    const Line* logical = lineStarting(ebr, "Logische partitie");
    ASSERT_NE(logical, nullptr);
    // The jump is 8192, a sector of the drive, on a device of two sectors; onDrive is what tells
    // the two numberings apart.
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

    // The same bytes are described again without their position. Counted from the device, the
    // logical partition would start at 8192 - 6144 = 2048, past its end, so no line may offer a
    // jump.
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

// An empty start means that the drive's table can't place the partition, in which case extended is
// expected to stay false.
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

// Number 4 is an empty slot and 5 is a logical partition, which the four entries of sector 0 don't
// hold. On a GPT drive the first slot is in use, but by the protective entry, which must not be
// taken for partition 1.
INSTANTIATE_TEST_SUITE_P(Drives, LocatePartition,
                         testing::Values(LocateCase{"Primary", kMbrScript, 2, 4096, false},
                                         LocateCase{"Extended", kMbrScript, 3, 6144, true},
                                         LocateCase{"UnusedEntry", kMbrScript, 4, std::nullopt,
                                                    false},
                                         LocateCase{"Logical", kMbrScript, 5, std::nullopt, false},
                                         LocateCase{"BehindAGptsGuard", "label: gpt\\nsize=1024\\n",
                                                    1, std::nullopt, false}),
                         CaseName());

// The third partition has no size, so sfdisk gives it the space that is left. U, L and S are
// sfdisk's short names for the EFI system, Linux and swap types.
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
    // Entries of 128 bytes go four to a sector, so sector 2 yields three used entries and an empty
    // fourth.
    const std::vector<GptEntry> entries = decodeGptEntries(image.sector(2), 1, 128);
    ASSERT_EQ(entries.size(), 4u);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(entries[i].typeGuid, listed[i].type);
        EXPECT_EQ(entries[i].uniqueGuid, listed[i].uuid);
        EXPECT_EQ(entries[i].firstSector, listed[i].start);
        // A GPT entry stores its last sector inclusively, while sfdisk lists a length, hence the 1
        // taken off.
        EXPECT_EQ(entries[i].lastSector, listed[i].start + listed[i].size - 1);
        EXPECT_EQ(entries[i].name, listed[i].name);
    }
    EXPECT_EQ(gptTypeName(entries[0].typeGuid), "EFI-systeempartitie");
    EXPECT_FALSE(entries[3].used);
}

// The sector is a function because the backup copies are found from the end of the image, whose
// size is known only once it is built.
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

// The backup header is the last sector. Its 128 entries of 128 bytes fill the 32 sectors before
// it, so they begin 33 from the end. Sector 3 is the second sector of the primary entries and so
// starts at number 5.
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
    // The name counts from 1 and the list from 0, so entry 3 is compared with index 2.
    EXPECT_EQ(lineStarting(image.describe(2), "Ingang 3")->jump, sfdiskPartitions().at(2).start);
}

// Writes lowest byte first at an offset from the start of the image, and leaves the checksums as
// they were. An entry changed this way therefore also fails the CRC of the entry table.
void putLe64(Disk& disk, std::size_t at, std::uint64_t value) {
    for (int i = 0; i < 8; ++i)
        disk.bytes[at + static_cast<std::size_t>(i)] = static_cast<char>(value >> (8 * i));
}

// The sector is the one described, which need not be the one damaged: a bad signature in sector 1
// is looked for in sector 0, and a changed entry in sector 2 is looked for in the header.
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
    // One change can upset several checks at once, so being damaged is not enough; the text shows
    // that the intended check spoke.
    EXPECT_NE(allText(description).find(GetParam().says), std::string::npos)
        << allText(description);
}

// Offset 512 is the primary header and 1024 the first entry, so 1024 + 128 is entry 2, with its
// first sector at +32, its last at +40 and its name from +56. The header's size is stored at +12;
// setting its second byte to 0x10 makes it over 4096, more than a sector holds. Cutting the image
// to 12 sectors leaves the header readable but ends inside the entry table, which runs from sector
// 2 to 33.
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

} // namespace
