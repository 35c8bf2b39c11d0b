// The corpus: partition tables, MBR and GPT, as sfdisk and fdisk read them.

#include "tests/unit/StructureImages.h"

#include "tests/support/CaseName.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

namespace {

using namespace structure;

// ---- partition tables: CHS in the geometry the table was written in ----

using TableCase = CorpusCase;

// Each row is one partitioned image, unpacked by the test body itself, which then walks the tables
// from sector 0.
class CorpusTable : public testing::TestWithParam<TableCase> {};

// The test has two halves: the tables of the whole drive must give sfdisk's partitions, and the
// extended partition, seen as a device of its own, must show no CHS fault either. sfdisk -V is
// asserted first, as its "No errors detected" is the ground for expecting no red line.
TEST_P(CorpusTable, ChsIsRedOnlyWhereSfdiskFindsFault) {
    const CorpusImage image(GetParam().file);
    SKIP_WITHOUT(image);
    ASSERT_NE(image.tool("sfdisk -V").find("No errors detected"), std::string::npos);
    // Every table of the drive: the MBR and each EBR that sfdisk's logical partitions have in
    // front of them, found by the links.
    // Each table's partitions, primary or logical, in sfdisk's order, are sfdisk's.
    std::vector<std::uint64_t> records = {0};
    std::vector<std::pair<std::uint64_t, std::uint64_t>> decoded;
    // The list grows while it is walked, so the loop goes by index; push_back may move the vector
    // and would invalidate an iterator. The bound of 64 ends the walk if the links run in a
    // circle.
    for (std::size_t i = 0; i < records.size() && i < 64; ++i) {
        const Description table = image.describe(records[i]);
        EXPECT_EQ(allText(table).find("CHS klopt niet"), std::string::npos) << allText(table);
        EXPECT_NE(allText(table).find("CHS klopt ("), std::string::npos) << allText(table);
        for (std::size_t at = 0; at < table.lines.size(); ++at) {
            const Line& line = table.lines[at];
            const bool extended = line.text.find("Uitgebreid") != std::string::npos;
            // In the MBR an extended entry leads to the first EBR. In a later table the line must
            // also be the link to the next EBR, so that another mention of an extended type adds
            // no table.
            if (extended && line.jump && (i == 0 || line.text.rfind("Volgende EBR: type", 0) == 0))
                records.push_back(*line.jump);
            const bool entry = line.text.rfind(i == 0 ? "Partitie " : "Logische partitie:", 0) == 0;
            // The size is the first number after a comma and a blank on the line below the entry,
            // hence the check that there is a next line.
            if (entry && !extended && line.jump && at + 1 < table.lines.size())
                decoded.push_back({*line.jump, numberAfter(table.lines[at + 1].text, ", ")});
        }
    }
    std::sort(decoded.begin(), decoded.end());
    std::vector<std::pair<std::uint64_t, std::uint64_t>> listed;
    // Types 5, f and 85 are extended partitions, left out here as they were from the decoded list.
    // Both lists are sorted, so the order in which the tables were visited does not matter.
    for (const Partition& partition : partitionsOfJson(image.tool("sfdisk --json")))
        if (partition.type != "5" && partition.type != "f" && partition.type != "85")
            listed.push_back({partition.start, partition.size});
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(decoded, listed);
    // On the extended partition's own device, placed by the drive's table.
    const std::string json = image.tool("sfdisk --json");
    const std::regex extended(R"x("start":\s*(\d+),\s*"size":\s*(\d+),\s*"type":\s*"(5|f|85)")x");
    std::smatch m;
    if (!std::regex_search(json, m, extended)) return;
    const std::uint64_t start = std::stoull(m[1]);
    SectorPlace place{0, false, 2, {}};
    // An MBR has four slots. Each is tried with a fresh SectorPlace, and the extended one is kept
    // with its place on the drive.
    for (int number = 1; number <= 4; ++number) {
        SectorPlace located;
        locatePartition(located, image.sector(0), number);
        if (located.extendedPartition) place = located;
    }
    ASSERT_EQ(place.startOnDrive, start);
    place.sector = 0;
    place.wholeDrive = false;
    place.deviceSectors = 2;
    // Linux shows an extended partition as a device of two sectors, so 1024 bytes are cut out. The
    // reader below returns an empty string from sector 2 on, and substr shortens a read that
    // passes the end: 8 sectors from sector 1 give 512 bytes.
    const std::string device = image.bytes.substr(start * 512, 1024);
    const Description ebr =
        describeSector(device.substr(0, 512), place, [&](std::uint64_t first, std::uint64_t count) {
            return first < 2 ? device.substr(first * 512, count * 512) : std::string();
        });
    EXPECT_EQ(allText(ebr).find("CHS klopt niet"), std::string::npos) << allText(ebr);
    EXPECT_FALSE(ebr.damaged()) << allText(ebr);
}

INSTANTIATE_TEST_SUITE_P(Images, CorpusTable,
                         testing::Values(TableCase{"LogicalPartitions", "mbrman/disk2.img.xz"},
                                         TableCase{"Primaries", "mbrman/disk1.img.xz"},
                                         TableCase{"Isohybrid", "util-linux/isosize/sample.iso.xz"},
                                         TableCase{"DosWithBsd", "util-linux/pt/dos+bsd.img.xz"}),
                         CaseName());

// ---- a GPT written for 4096-byte sectors ----

TEST(CorpusGpt, ATableForLargeSectorsIsDecodedInThemAsFdiskDecodesIt) {
    const char* file = "gptman/disk2.img.xz";
    const CorpusImage image(file);
    if (!image.present) GTEST_SKIP() << "no corpus image at " << (kCorpus / file);
    const std::string fdisk = image.tool("fdisk -b 4096 -l -o Start,End,Type-UUID,UUID");
    // From "Units: sectors of 1 * 4096 = 4096 bytes" the number 4096 is taken, so scale is 8. The
    // header, at sector 1 of the table's own count, is then expected at sector 8 of the view's.
    const std::uint64_t scale = numberAfter(fdisk, "Units: sectors of 1 *") / 512;
    ASSERT_GT(scale, 1u);
    const Description guard = image.describe(0);
    EXPECT_FALSE(guard.damaged()) << allText(guard);
    const std::uint64_t at = jumpOf(guard, "GPT-kop");
    EXPECT_EQ(at, scale);
    const Description header = image.describe(at);
    EXPECT_FALSE(header.damaged()) << allText(header);
    EXPECT_NE(fdisk.find(lineStarting(header, "Disk-GUID")->text.substr(20)), std::string::npos);
    // fdisk's partitions, in its sectors, are the header's in the view's.
    static const std::regex row(R"x(\n\s*(\d+)\s+(\d+)\s+([0-9A-F-]{36})\s+([0-9A-F-]{36}))x");
    std::vector<std::uint64_t> starts;
    // A start of 256 in fdisk's sectors becomes 256 * 8 = 2048 in the view's. Lines without two
    // numbers and two GUIDs do not match, which leaves out fdisk's headings.
    for (std::sregex_iterator m(fdisk.begin(), fdisk.end(), row), end; m != end; ++m)
        starts.push_back(std::stoull((*m)[1]) * scale);
    ASSERT_FALSE(starts.empty()) << fdisk;
    std::vector<std::uint64_t> jumps;
    for (const Line& line : header.lines)
        if (line.text.rfind("Partitie ", 0) == 0) jumps.push_back(*line.jump);
    EXPECT_EQ(jumps, starts) << allText(header);
    const Description entries = image.describe(jumpOf(header, "Ingangen"));
    EXPECT_EQ(jumpOf(entries, "Ingang 1"), starts.at(0)) << allText(entries);
    // In the view's own sectors no table lies at sector 1: no ghost partitions there.
    EXPECT_FALSE(image.describe(1).known);
}

// ---- what F9 decoded before, on images nobody here made ----

using GptCase = CorpusCase;

class CorpusGptTable : public testing::TestWithParam<GptCase> {};

// Both headers go through the same checks, each with the entries its own jump leads to, so a
// mistake in decoding the backup shows even when the primary is right.
TEST_P(CorpusGptTable, HeaderAndEntriesAreWhatSfdiskLists) {
    const CorpusImage image(GetParam().file);
    SKIP_WITHOUT(image);
    const std::vector<Partition> listed = partitionsOfJson(image.tool("sfdisk --json"));
    ASSERT_FALSE(listed.empty());
    const std::vector<std::uint64_t> headers = image.wipefsOffsets("gpt");
    ASSERT_EQ(headers.size(), 2u);
    for (const std::uint64_t offset : headers) {
        const Description header = image.describe(offset / 512);
        EXPECT_FALSE(header.damaged()) << allText(header);
        std::vector<std::uint64_t> starts;
        for (const Line& line : header.lines)
            if (line.text.rfind("Partitie ", 0) == 0) starts.push_back(*line.jump);
        ASSERT_EQ(starts.size(), listed.size()) << allText(header);
        for (std::size_t i = 0; i < listed.size(); ++i)
            EXPECT_EQ(starts[i], listed[i].start) << i;
        // The entries, four to a sector, as far as sfdisk's last partition.
        std::string text;
        const std::uint64_t first = jumpOf(header, "Ingangen");
        // Adding 3 before the division rounds up: 4 partitions take 1 sector and 5 take 2. The
        // text of all these sectors is gathered first, as a partition can stand in a later one.
        for (std::uint64_t at = first; at < first + (listed.size() + 3) / 4; ++at) {
            const Description entries = image.describe(at);
            EXPECT_FALSE(entries.damaged()) << allText(entries);
            text += allText(entries);
        }
        // The description gives the last sector itself, not the one after it: a start of 2048 and
        // a size of 100 must read "sector 2048 tm 2147".
        for (const Partition& partition : listed) {
            EXPECT_NE(text.find("sector " + std::to_string(partition.start) + " tm " +
                                std::to_string(partition.start + partition.size - 1)),
                      std::string::npos)
                << text;
            EXPECT_NE(text.find(partition.type), std::string::npos) << text;
            EXPECT_NE(text.find(partition.uuid), std::string::npos) << text;
            EXPECT_NE(text.find("\"" + partition.name + "\""), std::string::npos) << text;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Images, CorpusGptTable,
                         testing::Values(GptCase{"GptmanDisk1", "gptman/disk1.img.xz"},
                                         GptCase{"GptmanDisk3", "gptman/disk3.img.xz"},
                                         GptCase{"UtilLinux", "util-linux/pt/gpt.img.xz"}),
                         CaseName());

} // namespace
