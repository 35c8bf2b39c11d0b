// F9 on images the field's tools made: the popup shows what the tools report about them, the
// checks pass on sound images and fail on damaged ones, and a jump lands on the sector named.

#include "tests/harness/QdmTest.h"
#include "tests/harness/ScreenChecks.h"

#include "tests/support/CommandOutput.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <regex>
#include <string>
#include <vector>

namespace e2e {
namespace {

// The value of `key` in blkid's export of the file system at byte `offset` of `image`.
std::string blkidValue(const std::filesystem::path& image, const std::string& key,
                       std::uint64_t offset = 0) {
    // With -p blkid probes the image itself instead of using its cache, and -O takes bytes, not
    // sectors. The export format gives one KEY=value per line.
    const std::string text =
        commandOutput("blkid -p -o export -O " + std::to_string(offset) + " " + image.string());
    std::smatch m;
    // The key must begin a line, so that asking for UUID does not pick up the end of a longer key
    // such as PART_ENTRY_UUID. The value, in the second group, runs to the end of the line.
    const std::regex pattern("(^|\\n)" + key + "=([^\\n]*)");
    return std::regex_search(text, m, pattern) ? m[2].str() : "?";
}

// Whether some row of the popup holds both texts: a field's name and what its check says.
ScreenCheck popupRowHolds(const std::string& name, const std::string& verdict) {
    return [name, verdict](const ScreenImage& screen) {
        // Both texts must be on one row: a verdict that belongs to another field's row does not
        // count. Columns 16 to 85 leave out the dump on either side of the popup.
        for (int row = 4; row <= 33; ++row) {
            const std::string text = screen.text(row, 16, 85);
            if (text.find(name) != std::string::npos && text.find(verdict) != std::string::npos)
                return testing::AssertionSuccess();
        }
        return testing::AssertionFailure()
               << "no row of the popup shows \"" << name << "\" with \"" << verdict << "\"";
    };
}

// The view on `sector`: its address in the dump's first row, and no popup left.
ScreenCheck viewAt(std::uint64_t sector) {
    char address[24];
    // The dump shows byte addresses in ten hex digits: sector 2048 is byte 1048576, so the row
    // begins with "0000100000 ".
    std::snprintf(address, sizeof address, "%010llX ",
                  static_cast<unsigned long long>(sector * 512));
    return [text = std::string(address)](const ScreenImage& screen) {
        if (auto row = showsText(screen, 3, text, 20); !row) return row;
        // Row 3 lies above the rows searched for popup text, so the address alone would not tell
        // that the popup is gone. Columns 16 to 19 lie left of the dump but within the popup's
        // width, and must have the plain colours again.
        for (int row = 4; row <= 34; ++row)
            if (auto dark = hasColours(screen, row, 16, 19, 15, 0); !dark) return dark;
        // A sample from the middle of the popup's area, over the dump's address column.
        return hasColours(screen, 20, 20, 31, 15, 0);
    };
}

// Where sfdisk put the second extended boot record: the link of the record at `extended`, which
// counts from the extended partition's start.
std::uint64_t linkOfFirstRecord(const std::filesystem::path& image, std::uint64_t extended) {
    std::ifstream file(image, std::ios::binary);
    // The partition table begins at byte 446 of the record, an entry takes 16 bytes, and its start
    // sector is at offset 8. The second entry holds the link, so for a record at sector 4096 the
    // read begins at byte 4096 * 512 + 470 = 2097622.
    file.seekg(static_cast<std::streamoff>(extended * 512 + 446 + 16 + 8));
    unsigned char bytes[4] = {};
    file.read(reinterpret_cast<char*>(bytes), 4);
    // The field is little-endian. The top byte is widened before its shift, since a value of 80
    // hex or more shifted by 24 would reach the sign bit of an int.
    return bytes[0] | bytes[1] << 8 | bytes[2] << 16 | static_cast<std::uint64_t>(bytes[3]) << 24;
}

// Two partitions: one of 1024 sectors at 2048, and one named root at 4096, which gets no size and
// so takes the room that is left. Tests rely on that start and that name. The doubled backslashes
// leave \n for the shell's printf to turn into line feeds.
const char* const kGptMake = "printf 'label: gpt\\nstart=2048, size=1024, type=U\\nstart=4096, "
                             "type=L, name=\"root\"\\n' | sfdisk -q IMG";

class StructureViewTest : public QdmTest {
protected:
    // An image of `mebibytes` made by `make`, a shell command line over the image's path.
    std::filesystem::path toolImage(const std::string& name, int mebibytes,
                                    const std::string& make) {
        const std::filesystem::path image = testDir() / name;
        // The image starts as zeros of the full size, and `make` runs only if truncate succeeded.
        // IMG is replaced wherever it occurs, so a label or name inside `make` must not contain
        // those letters.
        const std::string line = "truncate -s " + std::to_string(mebibytes) + "M " +
                                 image.string() + " && " +
                                 std::regex_replace(make, std::regex("IMG"), image.string());
        // A fatal assertion cannot be used in a function that returns a value, so after a failure
        // here the test goes on with the image as it is.
        EXPECT_EQ(std::system(line.c_str()), 0) << line;
        return image;
    }
    std::filesystem::path gptImage() { return toolImage("hda.img", 4, kGptMake); }
};

TEST_F(StructureViewTest, GptHeaderChecksOutAndJumpsToItsBackup) {
    const auto image = gptImage();
    // The backup header belongs in the last sector: 4 MiB is 8192 sectors, numbered 0 to 8191, so
    // this gives 8191.
    const std::uint64_t last = std::filesystem::file_size(image) / 512 - 1;
    QdmRun& run = start({{"hda", image}});
    ASSERT_TRUE(run.waitForScreen(viewAt(0)));
    run.x().tap("F9");
    ASSERT_TRUE(run.waitForScreen(popupHolds("Beschermende MBR")));
    run.x().tap("1"); // to the header
    ASSERT_TRUE(run.waitForScreen(viewAt(1)));
    run.x().tap("F9");
    // Kept in a variable of its own because the match below points into this string, and id[1] is
    // read from it later.
    const std::string json = commandOutput("sfdisk --json " + image.string());
    std::smatch id;
    ASSERT_TRUE(std::regex_search(json, id, std::regex("\"id\": \"([^\"]+)\"")));
    for (const std::string& text : std::vector<std::string>{
             "GPT-kop (primair)", "CRC32 van de kop", "Disk-GUID           " + id[1].str(),
             "[1] Reservekop          sector " + std::to_string(last)}) {
        ASSERT_TRUE(run.waitForScreen(popupHolds(text)));
    }
    // Comes after the header's texts have been seen, so that it is this popup that gets judged.
    EXPECT_TRUE(run.waitForScreen(noCheckFails()));
    run.x().tap("1");
    ASSERT_TRUE(run.waitForScreen(viewAt(last)));
    run.x().tap("F9");
    EXPECT_TRUE(run.waitForScreen(popupHolds("GPT-kop (reserve)")));
    // Without a popup Escape ends the program, so the test asks both that the view is back and
    // that the program still runs.
    run.x().tap("Escape"); // closes the popup only
    EXPECT_TRUE(run.waitForScreen(viewAt(last)));
    EXPECT_TRUE(run.running());
}

struct Damage {
    const char* name;
    std::uint64_t byte; // flipped in its lowest bit
    const char* field;  // the line whose check fails
};

class DamagedGptTest : public StructureViewTest, public testing::WithParamInterface<Damage> {};

TEST_P(DamagedGptTest, FailsItsCheck) {
    const auto image = gptImage();
    {
        // The inner scope closes the file, which writes the changed byte out before the image is
        // attached as a drive.
        std::fstream file(image, std::ios::in | std::ios::out | std::ios::binary);
        file.seekg(static_cast<std::streamoff>(GetParam().byte));
        const char byte = static_cast<char>(file.get() ^ 1);
        // Reading the byte moved the position on, so it is set back to overwrite the same byte. A
        // file stream also needs a seek between reading and writing.
        file.seekp(static_cast<std::streamoff>(GetParam().byte));
        file.put(byte);
    }
    QdmRun& run = start({{"hda", image}});
    ASSERT_TRUE(run.waitForScreen(viewAt(0)));
    run.x().tap("Next");
    ASSERT_TRUE(run.waitForScreen(viewAt(1)));
    run.x().tap("F9");
    EXPECT_TRUE(run.waitForScreen(popupRowHolds(GetParam().field, "KLOPT NIET")));
}

// Byte 528 is offset 16 of the header in sector 1, where the header's own checksum is stored. Byte
// 1212 is offset 60 of the second entry, as entries begin at byte 1024 and take 128 bytes each.
// The name starts at offset 56 with two bytes a character, so the third letter of "root" changes
// from o to n: the entry stays readable and just the checksum over the entries is wrong.
INSTANTIATE_TEST_SUITE_P(Copies, DamagedGptTest,
                         testing::Values(Damage{"HeaderCrc", 512 + 16, "CRC32 van de kop"},
                                         Damage{"Entry", 1024 + 128 + 60, "CRC32 ingangen"}),
                         [](const testing::TestParamInfo<Damage>& row) {
                             return std::string(row.param.name);
                         });

TEST_F(StructureViewTest, PartitionEntryJumpsToAFatBootSectorThatBlkidAgreesWith) {
    // mkfs.fat counts its --offset in sectors of 512 bytes, blkid in bytes, which is why the same
    // place is 2048 here and 2048 * 512 in the calls below.
    const auto image = toolImage("hda.img", 32,
                                 "printf 'label: dos\\nstart=2048, type=6\\n' | sfdisk -q IMG && "
                                 "mkfs.fat -F 16 -n QDMTEST --offset 2048 IMG >/dev/null");
    QdmRun& run = start({{"hda", image}});
    ASSERT_TRUE(run.waitForScreen(viewAt(0)));
    run.x().tap("F9");
    ASSERT_TRUE(run.waitForScreen(popupHolds("[1] Partitie 1: type 06h FAT16")));
    run.x().tap("1");
    ASSERT_TRUE(run.waitForScreen(viewAt(2048)));
    run.x().tap("F9");
    EXPECT_TRUE(run.waitForScreen(popupHolds("FAT16-opstartsector")));
    EXPECT_TRUE(
        run.waitForScreen(popupHolds("\"" + blkidValue(image, "LABEL", 2048 * 512) + "\"")));
    EXPECT_TRUE(run.waitForScreen(popupHolds(blkidValue(image, "UUID", 2048 * 512))));
}

// The extended partition's own device, two sectors as the kernel makes it: its first record
// speaks in the drive's sectors, which the drive's table gives, checks its CHS, and its jumps go
// to the drive, where the chain goes on.
TEST_F(StructureViewTest, ExtendedPartitionsOwnDeviceChecksAndLeadsToItsChainOnTheDrive) {
    // A primary partition at 2048, an extended one at 4096 that runs to sector 12287, and two
    // logical ones inside it at 6144 and 10240. The extended partition's first record is its first
    // sector.
    const auto image = toolImage("hda.img", 8,
                                 "printf 'label: dos\\nstart=2048, size=2048, type=83\\n"
                                 "start=4096, size=8192, type=5\\nstart=6144, size=2048, "
                                 "type=83\\nstart=10240, size=1024, type=c\\n' | sfdisk -q IMG");
    const std::string json = commandOutput("sfdisk --json " + image.string());
    // In the order of sfdisk's report: the primary, the extended and the two logical partitions.
    // So starts[1] is where the extended one begins and starts[3] the second logical one; the
    // count is asserted before they are used.
    std::vector<std::uint64_t> starts;
    static const std::regex startField("\"start\": *(\\d+)");
    for (std::sregex_iterator m(json.begin(), json.end(), startField), end; m != end; ++m)
        starts.push_back(std::stoull((*m)[1]));
    ASSERT_EQ(starts.size(), 4u) << json;
    disks::LoopOptions extended;
    // hda2 is a window on the same image: with the extended partition at sector 4096 it begins at
    // byte 2097152 and is 1024 bytes long. Its sector 0 is thus the drive's sector 4096, and
    // nothing beyond the second sector can be read through it.
    extended.offset = starts[1] * 512;
    extended.sizeLimit = 2 * 512;
    QdmRun& run = start({{"hda", image}, {"hda2", image, extended}});
    ASSERT_TRUE(run.waitForScreen(viewAt(0)));
    run.x().tap("2");
    ASSERT_TRUE(run.waitForScreen(
        [](const ScreenImage& screen) { return showsText(screen, 2, " Harddisk: hda2 "); }));
    ASSERT_TRUE(run.waitForScreen(viewAt(0)));
    run.x().tap("F9");
    ASSERT_TRUE(run.waitForScreen(popupHolds("Uitgebreide partitietabel (EBR)")));
    EXPECT_TRUE(run.waitForScreen(popupHolds(
        "Sectoren van de drive; dit apparaat begint op sector " + std::to_string(starts[1]))));
    EXPECT_TRUE(run.waitForScreen(noCheckFails()));
    EXPECT_TRUE(run.waitForScreen(popupHolds("    CHS klopt (")));
    EXPECT_TRUE(run.waitForScreen(popupHolds("[1] Logische partitie")));
    ASSERT_TRUE(run.waitForScreen(popupHolds("[2] Volgende EBR")));
    run.x().tap("2");
    // The blank after hda matters: without it the bar of hda2 would match too, and the change of
    // drive would go unchecked.
    ASSERT_TRUE(run.waitForScreen(
        [](const ScreenImage& screen) { return showsText(screen, 2, " Harddisk: hda "); }));
    // Where the second record lies is sfdisk's choice, so it is read from the image. The link
    // counts from the extended partition, hence the addition.
    ASSERT_TRUE(run.waitForScreen(viewAt(starts[1] + linkOfFirstRecord(image, starts[1]))));
    run.x().tap("F9");
    ASSERT_TRUE(run.waitForScreen(popupHolds("Uitgebreide partitietabel (EBR)")));
    EXPECT_TRUE(run.waitForScreen(noCheckFails()));
    ASSERT_TRUE(run.waitForScreen(popupHolds("[1] Logische partitie")));
    run.x().tap("1");
    EXPECT_TRUE(run.waitForScreen(viewAt(starts[3])));
}

// More lines than the popup holds: PageDown and PageUp leaf through them inside the popup, and
// the keys go to the jumps on the page shown.
TEST_F(StructureViewTest, LongGptListLeavesThroughItsLinesAndJumpsFromTheLastPage) {
    // Thirty partitions of 64 sectors, back to back from 2048; the last is asked for at 2048 + 64
    // * 29 = 3904. What is expected at the end still comes from sfdisk's report.
    std::string script = "label: gpt\\n";
    for (int i = 0; i < 30; ++i)
        script += "start=" + std::to_string(2048 + 64 * i) + ", size=64\\n";
    const auto image = toolImage("hda.img", 4, "printf '" + script + "' | sfdisk -q IMG");
    const std::string json = commandOutput("sfdisk --json " + image.string());
    std::smatch last;
    // sfdisk names a partition by the image's path and its number, so hda.img30 picks the last
    // one, and the group takes its start.
    ASSERT_TRUE(std::regex_search(json, last, std::regex("hda.img30\",\\s*\"start\": *(\\d+)")))
        << json;
    QdmRun& run = start({{"hda", image}});
    ASSERT_TRUE(run.waitForScreen(viewAt(0)));
    run.x().tap("Next");
    ASSERT_TRUE(run.waitForScreen(viewAt(1)));
    run.x().tap("F9");
    ASSERT_TRUE(run.waitForScreen(popupHolds("regels 1 tm 23 van 40, PageUp/PageDown bladert")));
    ASSERT_TRUE(run.waitForScreen(popupHolds("[1] Reservekop")));
    run.x().tap("Next");
    ASSERT_TRUE(run.waitForScreen(popupHolds("regels 18 tm 40 van 40")));
    run.x().tap("Prior");
    ASSERT_TRUE(run.waitForScreen(popupHolds("regels 1 tm 23 van 40")));
    // One press more than there are pages: the second must leave the last page where it is, as the
    // check after the search for the key confirms.
    run.x().tap("Next");
    run.x().tap("Next");
    char key = 0;
    // The key is read from the screen, not assumed, because it depends on which jumps the page
    // shows. It is captured by reference, which works because waitForScreen() calls the check
    // before it returns.
    ASSERT_TRUE(run.waitForScreen([&key](const ScreenImage& screen) {
        for (int row = 4; row <= 33; ++row) {
            const std::string text = screen.text(row, 16, 85);
            const std::size_t at = text.find("] Partitie 30: ");
            if (at != std::string::npos && at > 0 &&
                text.find("regels 18 tm 40") == std::string::npos) {
                // The text found begins with the closing bracket, so the character before it is
                // the key; the test on `at` keeps the index from going below zero.
                key = text[at - 1];
                return testing::AssertionSuccess();
            }
        }
        return testing::AssertionFailure() << "no key for partition 30";
    }));
    EXPECT_TRUE(run.waitForScreen(popupHolds("regels 18 tm 40 van 40")));
    run.x().tap(std::string(1, key));
    EXPECT_TRUE(run.waitForScreen(viewAt(std::stoull(last[1]))));
}

// A kind of sector, made by its tool, and what the popup shows about it: taken from the tool's
// own report on the image.
struct ToolCase {
    const char* name;
    int mebibytes;
    const char* make; // over IMG, the image's path
    std::uint64_t sector;
    // A function, not a list, because values such as UUIDs are known only once the tool has made
    // the image.
    std::function<std::vector<std::string>(const std::filesystem::path&)> shows;
};

class ToolSectorTest : public StructureViewTest, public testing::WithParamInterface<ToolCase> {};

TEST_P(ToolSectorTest, ShowsWhatTheToolReports) {
    const auto image = toolImage("hda.img", GetParam().mebibytes, GetParam().make);
    QdmRun& run = start({{"hda", image}});
    ASSERT_TRUE(run.waitForScreen(viewAt(0)));
    // One Page Down for each sector, which suits the low sector numbers of these cases.
    for (std::uint64_t i = 0; i < GetParam().sector; ++i)
        run.x().tap("Next");
    ASSERT_TRUE(run.waitForScreen(viewAt(GetParam().sector)));
    run.x().tap("F9");
    // The tool is asked once, when the loop begins, and the list lives until the loop ends.
    for (const std::string& text : GetParam().shows(image))
        EXPECT_TRUE(run.waitForScreen(popupHolds(text)));
    EXPECT_TRUE(run.waitForScreen(noCheckFails()));
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, ToolSectorTest,
    testing::Values(
        ToolCase{"ExFat", 8, "mkfs.exfat -L QDMEX IMG >/dev/null", 0,
                 [](const std::filesystem::path& image) {
                     // An exFAT boot region takes 12 sectors, 0 to 11, so its backup begins at
                     // sector 12.
                     return std::vector<std::string>{
                         "exFAT-opstartsector", blkidValue(image, "UUID"), "sector 12, gelijk"};
                 }},
        ToolCase{"Ntfs", 16, "mkfs.ntfs -q -F -L QDMNT IMG >/dev/null 2>&1", 0,
                 [](const std::filesystem::path& image) {
                     // NTFS keeps a copy of its boot sector in the last sector: 16 MiB is 32768
                     // sectors, so the copy is in sector 32767.
                     const auto last = std::filesystem::file_size(image) / 512 - 1;
                     return std::vector<std::string>{"NTFS-opstartsector",
                                                     blkidValue(image, "UUID"),
                                                     "sector " + std::to_string(last) + ", gelijk"};
                 }},
        // The signature sits at the end of the first 4 KiB page, in sector 7.
        ToolCase{"Swap", 4, "mkswap -L QDMSW IMG >/dev/null 2>&1", 7,
                 [](const std::filesystem::path& image) {
                     // The UUID and the label are stored near byte 1024, in sector 2, so the popup
                     // has to read more than the sector in view, which holds just the signature.
                     return std::vector<std::string>{"Linux swap", "SWAPSPACE2",
                                                     blkidValue(image, "UUID"), "\"QDMSW\""};
                 }},
        ToolCase{"Luks2", 24,
                 "printf x | cryptsetup luksFormat -q --type luks2 --pbkdf pbkdf2 "
                 "--pbkdf-force-iterations 1000 --label QDMLK IMG -",
                 0,
                 [](const std::filesystem::path& image) {
                     // The second header follows the first, which takes 16 KiB by default: 16384 /
                     // 512 = 32.
                     return std::vector<std::string>{"LUKS2-kop", blkidValue(image, "UUID"),
                                                     "\"QDMLK\"", "Reservekop          sector 32"};
                 }},
        ToolCase{"GptEntries", 4, kGptMake, 2,
                 [](const std::filesystem::path& image) {
                     const std::string json = commandOutput("sfdisk --json " + image.string());
                     std::smatch uuid;
                     // The start selects the root partition, and [^}]* keeps the match within that
                     // partition's object, so another partition's uuid cannot be taken. Sector 2
                     // holds 512 / 128 = 4 entries, both partitions among them.
                     std::regex_search(json, uuid,
                                       std::regex("\"start\": *4096,[^}]*\"uuid\": *\"([^\"]+)\""));
                     // If the report has no uuid, the text put in its place is not found on the
                     // screen, and the failure names the cause.
                     return std::vector<std::string>{
                         "GPT-ingangen 1 tm 4 (primair)", "Linux-bestandssysteem",
                         uuid.empty() ? "no uuid in sfdisk's report" : uuid[1].str(), "\"root\""};
                 }},
        // The longest name an entry holds, and attributes, each whole inside the popup.
        ToolCase{"GptEntryLongNameAndAttributes", 4,
                 "printf 'label: gpt\\nstart=2048, size=1024, type=L, "
                 "name=\"een-naam-van-zesendertig-tekens-lang\", "
                 "attrs=\"RequiredPartition,GUID:60\"\\n' | sfdisk -q IMG",
                 2,
                 [](const std::filesystem::path& image) {
                     const std::string json = commandOutput("sfdisk --json " + image.string());
                     std::smatch name;
                     // The name field has 72 bytes, two for each character, so 36 characters fill
                     // it. The popup must show the name whole, between its quotes.
                     std::regex_search(json, name, std::regex("\"name\": *\"([^\"]+)\""));
                     // RequiredPartition is bit 0, GUID:60 bit 60.
                     return std::vector<std::string>{
                         "\"" + (name.empty() ? "no name in sfdisk's report" : name[1].str()) +
                             "\"",
                         "attributen      1000000000000001"};
                 }}),
    [](const testing::TestParamInfo<ToolCase>& row) { return std::string(row.param.name); });

// A sector of no known kind: one line says so and whether the 55 AA signature is there, and the
// popup's closing line follows it.
struct NothingKnown {
    const char* name;
    const char* make; // over IMG, the image's path
    const char* says;
};

class NothingKnownTest : public StructureViewTest,
                         public testing::WithParamInterface<NothingKnown> {};

TEST_P(NothingKnownTest, SaysSoInOneLine) {
    const auto image = toolImage("hda.img", 1, GetParam().make);
    QdmRun& run = start({{"hda", image}});
    ASSERT_TRUE(run.waitForScreen(viewAt(0)));
    run.x().tap("F9");
    const std::string says = GetParam().says;
    // The popup's first three rows are read together: the message, an empty row, then the closing
    // line. An extra line in between would push the closing line down and fail the test.
    EXPECT_TRUE(run.waitForScreen([says](const ScreenImage& screen) {
        const std::string lines[] = {screen.text(5, 16, 85), screen.text(6, 16, 85),
                                     screen.text(7, 16, 85)};
        if (lines[0].find(says) == std::string::npos ||
            lines[1].find_first_not_of(' ') != std::string::npos ||
            lines[2].find("Een toets sluit dit venster.") == std::string::npos)
            return testing::AssertionFailure() << "the popup's rows are\n"
                                               << lines[0] << "\n"
                                               << lines[1] << "\n"
                                               << lines[2];
        return testing::AssertionSuccess();
    }));
}

// The command true leaves the image as truncate made it, all zeros. The other writes 510 letters Q
// and then octal 125 and 252, which are 55 and AA hex, so the signature ends the 512-byte sector;
// notrunc keeps the image at its full 1 MiB.
INSTANTIATE_TEST_SUITE_P(
    Sectors, NothingKnownTest,
    testing::Values(NothingKnown{"Zeros", "true",
                                 "Geen bekende structuur gevonden; handtekening 55 AA afwezig"},
                    NothingKnown{
                        "SignatureAlone",
                        "{ head -c 510 /dev/zero | tr '\\0' Q; printf '\\125\\252'; } | dd of=IMG "
                        "conv=notrunc status=none",
                        "Geen bekende structuur gevonden; handtekening 55 AA aanwezig"}),
    [](const testing::TestParamInfo<NothingKnown>& row) { return std::string(row.param.name); });

TEST_F(StructureViewTest, Ext4SuperblockShowsWhatDumpe2fsReports) {
    const auto image = toolImage("hda.img", 8, "mkfs.ext4 -q -L qdm-e2e IMG");
    const std::string dump = commandOutput("dumpe2fs -h " + image.string());
    std::smatch free;
    // Asserted because the number is used below; a report without it would leave nothing to
    // compare.
    ASSERT_TRUE(std::regex_search(dump, free, std::regex("Free blocks:\\s+(\\d+)")));
    QdmRun& run = start({{"hda", image}});
    ASSERT_TRUE(run.waitForScreen(viewAt(0)));
    // An ext4 superblock begins at byte 1024 of the file system, which is sector 2, hence two
    // presses.
    run.x().tap("Next");
    run.x().tap("Next");
    ASSERT_TRUE(run.waitForScreen(viewAt(2)));
    run.x().tap("F9");
    EXPECT_TRUE(run.waitForScreen(popupHolds("ext4-superblok")));
    EXPECT_TRUE(run.waitForScreen(popupHolds("vrij " + free[1].str())));
    EXPECT_TRUE(run.waitForScreen(popupHolds("\"qdm-e2e\"")));
}

} // namespace
} // namespace e2e
