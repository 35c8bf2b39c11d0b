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
    const std::string text =
        commandOutput("blkid -p -o export -O " + std::to_string(offset) + " " + image.string());
    std::smatch m;
    const std::regex pattern("(^|\\n)" + key + "=([^\\n]*)");
    return std::regex_search(text, m, pattern) ? m[2].str() : "?";
}

// Whether some row of the popup (rows 4 to 33, columns 16 to 85) holds `text`.
ScreenCheck popupHolds(const std::string& text) {
    return [text](const ScreenImage& screen) {
        for (int row = 4; row <= 33; ++row)
            if (screen.text(row, 16, 85).find(text) != std::string::npos) {
                if (auto green = hasColours(screen, row, 16, 85, 0, 2); !green) return green;
                return testing::AssertionSuccess();
            }
        return testing::AssertionFailure() << "the popup does not show \"" << text << "\"";
    };
}

// The view on `sector`: its address in the dump's first row, and no popup left.
ScreenCheck viewAt(std::uint64_t sector) {
    char address[24];
    std::snprintf(address, sizeof address, "%010llX ",
                  static_cast<unsigned long long>(sector * 512));
    return [text = std::string(address)](const ScreenImage& screen) {
        if (auto row = showsText(screen, 3, text, 20); !row) return row;
        for (int row = 4; row <= 34; ++row)
            if (auto dark = hasColours(screen, row, 16, 19, 15, 0); !dark) return dark;
        return hasColours(screen, 20, 20, 31, 15, 0);
    };
}

class StructureViewTest : public QdmTest {
protected:
    // An image of `mebibytes` made by `make`, a shell command line over the image's path.
    std::filesystem::path toolImage(const std::string& name, int mebibytes,
                                    const std::string& make) {
        const std::filesystem::path image = testDir() / name;
        const std::string line = "truncate -s " + std::to_string(mebibytes) + "M " +
                                 image.string() + " && " +
                                 std::regex_replace(make, std::regex("IMG"), image.string());
        EXPECT_EQ(std::system(line.c_str()), 0) << line;
        return image;
    }
    std::filesystem::path gptImage() {
        return toolImage("hda.img", 4,
                         "printf 'label: gpt\\nstart=2048, size=1024, type=U\\nstart=4096, "
                         "type=L, name=\"root\"\\n' | sfdisk -q IMG");
    }
};

TEST_F(StructureViewTest, GptHeaderChecksOutAndJumpsToItsBackup) {
    const auto image = gptImage();
    const std::uint64_t last = std::filesystem::file_size(image) / 512 - 1;
    QdmRun& run = start({{"hda", image}});
    ASSERT_TRUE(run.waitForScreen(viewAt(0)));
    run.x().tap("F9");
    ASSERT_TRUE(run.waitForScreen(popupHolds("Beschermende MBR")));
    run.x().tap("1"); // to the header
    ASSERT_TRUE(run.waitForScreen(viewAt(1)));
    run.x().tap("F9");
    const std::string json = commandOutput("sfdisk --json " + image.string());
    std::smatch id;
    ASSERT_TRUE(std::regex_search(json, id, std::regex("\"id\": \"([^\"]+)\"")));
    for (const std::string& text : std::vector<std::string>{
             "GPT-kop (primair)", "CRC32 van de kop", "Disk-GUID           " + id[1].str(),
             "[1] Reservekop          sector " + std::to_string(last)}) {
        ASSERT_TRUE(run.waitForScreen(popupHolds(text)));
    }
    EXPECT_TRUE(run.waitForScreen([](const ScreenImage& screen) {
        for (int row = 4; row <= 33; ++row)
            if (screen.text(row, 16, 85).find("KLOPT NIET") != std::string::npos)
                return testing::AssertionFailure() << "a check failed on a sound image";
        return testing::AssertionSuccess();
    }));
    run.x().tap("1");
    ASSERT_TRUE(run.waitForScreen(viewAt(last)));
    run.x().tap("F9");
    EXPECT_TRUE(run.waitForScreen(popupHolds("GPT-kop (reserve)")));
    run.x().tap("Escape"); // closes the popup only
    EXPECT_TRUE(run.waitForScreen(viewAt(last)));
    EXPECT_TRUE(run.running());
}

struct Damage {
    const char* name;
    std::uint64_t byte; // flipped in its lowest bit
    const char* says;
};

class DamagedGptTest : public StructureViewTest, public testing::WithParamInterface<Damage> {};

TEST_P(DamagedGptTest, FailsItsCheck) {
    const auto image = gptImage();
    {
        std::fstream file(image, std::ios::in | std::ios::out | std::ios::binary);
        file.seekg(static_cast<std::streamoff>(GetParam().byte));
        const char byte = static_cast<char>(file.get() ^ 1);
        file.seekp(static_cast<std::streamoff>(GetParam().byte));
        file.put(byte);
    }
    QdmRun& run = start({{"hda", image}});
    ASSERT_TRUE(run.waitForScreen(viewAt(0)));
    run.x().tap("Next");
    ASSERT_TRUE(run.waitForScreen(viewAt(1)));
    run.x().tap("F9");
    EXPECT_TRUE(run.waitForScreen(popupHolds(GetParam().says)));
}

INSTANTIATE_TEST_SUITE_P(Copies, DamagedGptTest,
                         testing::Values(Damage{"HeaderCrc", 512 + 16, "CRC32 van de kop"},
                                         Damage{"Entry", 1024 + 128 + 60, "CRC32 ingangen"}),
                         [](const testing::TestParamInfo<Damage>& row) {
                             return std::string(row.param.name);
                         });

TEST_F(StructureViewTest, PartitionEntryJumpsToAFatBootSectorThatBlkidAgreesWith) {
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

TEST_F(StructureViewTest, Ext4SuperblockShowsWhatDumpe2fsReports) {
    const auto image = toolImage("hda.img", 8, "mkfs.ext4 -q -L qdm-e2e IMG");
    const std::string dump = commandOutput("dumpe2fs -h " + image.string());
    std::smatch free;
    ASSERT_TRUE(std::regex_search(dump, free, std::regex("Free blocks:\\s+(\\d+)")));
    QdmRun& run = start({{"hda", image}});
    ASSERT_TRUE(run.waitForScreen(viewAt(0)));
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
