/*
 * Runs the editor on drives held in memory, with a queue of key presses, and checks the popup that
 * F9 opens over a GPT header and a FAT boot sector. The images come from sfdisk and mkfs.fat, so
 * the expected text rests on what those tools write. A callback stores the screen at each wait for
 * a key; the tests of content and colour read those snapshots, while the key tests look at the
 * editor's state and screen after the run. The popup is looked for in rows 4 to 33, columns 16 to
 * 85.
 */
#include "tests/support/CaseName.h"
#include "tests/support/EditorRun.h"
#include "tests/support/ScreenText.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>

namespace ScanCode = console::ScanCode;
using console::KeyPress;
using console::TextCell;
using console::TextScreen;
using editor::deviceName;

namespace {

// F9 over sector 1 of a GPT drive that sfdisk made, as hda.
struct StructureRun : EditorRun {
    std::vector<TextScreen> waits;
    std::uint64_t sectors = 0;
    StructureRun() {
        // The doubled backslashes leave \n for the shell's printf to turn into line ends, which
        // sfdisk needs between its script lines.
        const char* make =
            "truncate -s 4M disk.img && printf 'label: gpt\\nstart=2048, size=1024, type=U\\n"
            "start=4096, type=L, name=\"root\"\\n' | sfdisk -q disk.img";
        // EXPECT and not ASSERT, since a fatal assertion returns from its function and cannot
        // stand in a constructor.
        EXPECT_EQ(std::system(make), 0);
        const std::string bytes = readFile("disk.img");
        std::filesystem::remove("disk.img");
        sectors = bytes.size() / 512;
        disks.add("hda", bytes);
        input.extended(ScanCode::PageDown).extended(ScanCode::F9);
        // Captures `this`, so the object must stay where it was built until the run is over.
        input.onWait = [this] { waits.push_back(console.snapshot()); };
    }
    // The last wait comes after the final key, when the popup has closed; the one before it shows
    // the popup. A test therefore queues exactly one key after F9 before it runs the editor.
    const TextScreen& popup() const { return waits.at(waits.size() - 2); }
};

TEST(StructurePopup, DecodesTheSectorOnScreenInBlackOnGreen) {
    StructureRun editor;
    editor.input.character('x');
    editor.run();
    const TextScreen& popup = editor.popup();
    EXPECT_EQ(rowText(popup, 5, 16, 40), "   GPT-kop (primair)     ");
    EXPECT_TRUE(rowColours(popup, 4, 16, 85, 0, 2));
    std::string text;
    for (int row = 4; row <= 33; ++row)
        text += rowText(popup, row, 16, 85) + "\n";
    EXPECT_NE(text.find("CRC32 van de kop"), std::string::npos) << text;
    // The header's checksums are right on a fresh image, so a mismatch shown here means that they
    // were computed or read wrongly.
    EXPECT_EQ(text.find("KLOPT NIET"), std::string::npos) << text;
    EXPECT_NE(text.find("[1] Reservekop          sector " + std::to_string(editor.sectors - 1)),
              std::string::npos)
        << text;
    const std::vector<std::string> reads = editor.disks.log(MemoryDisks::Kind::Read);
    // The partition entries start at sector 2: 128 entries of 128 bytes are 16384 bytes, or 32
    // sectors.
    EXPECT_NE(std::find(reads.begin(), reads.end(), "read hda 2 32 structure"), reads.end());
}

// The rows of the popup as text, each with whether it stands out as a warning.
std::string popupText(const TextScreen& popup) {
    std::string text;
    for (int row = 4; row <= 33; ++row)
        text += (rowColours(popup, row, 16, 85, 14, 4) ? "!" : " ") + rowText(popup, row, 16, 85) +
                "\n";
    return text;
}

// A further sector the description needs that cannot be read is named, as a warning, with a
// key to it; a sector on screen that cannot be read is not described at all.
TEST(StructurePopup, NamesTheSectorsItCouldNotRead) {
    StructureRun editor;
    editor.disks.devices["hda"].unreadable[2] = EIO;
    editor.input.character('x');
    editor.run();
    const std::string text = popupText(editor.popup());
    const std::size_t named = text.find("] Sector 2 kon niet gelezen worden: leesfout (EIO)");
    ASSERT_NE(named, std::string::npos) << text;
    // Steps back to the start of the row, where popupText put its mark. On the first row rfind
    // gives npos, and adding 1 wraps to index 0.
    EXPECT_EQ(text[text.rfind('\n', named) + 1], '!') << text;

    StructureRun onScreen;
    onScreen.disks.devices["hda"].unreadable[1] = EIO;
    onScreen.input.character('x');
    onScreen.run();
    EXPECT_EQ(rowText(onScreen.popup(), 5, 16, 80),
              "   Sector 1 van hda kon niet gelezen worden: niets te beschrijven");
}

struct JumpCase {
    const char* name;
    KeyPress key;
    double sector; // where the view is after the key; -1: the last sector
};

class StructureKey : public testing::TestWithParam<JumpCase> {};

TEST_P(StructureKey, JumpsOrClosesAndDoesNothingElse) {
    StructureRun editor;
    editor.input.key(GetParam().key).extended(ScanCode::Insert);
    // Running out of keys is the expected end: had Esc reached the editor as its own key, the run
    // could have ended otherwise.
    EXPECT_EQ(editor.run(), EditorRun::kKeysUsedUp);
    // The last sector depends on the image's size: 4 MiB is 8192 sectors, so the backup header is
    // at 8191.
    const double expected =
        GetParam().sector < 0 ? static_cast<double>(editor.sectors - 1) : GetParam().sector;
    EXPECT_EQ(editor.state.sectorNumber, expected);
    EXPECT_EQ(deviceName(editor.state), "hda");
    const TextScreen screen = editor.screen();
    // Colours and characters are checked apart, as text left behind in the right colours would
    // pass the first loop.
    for (int row = 1; row <= 37; ++row)
        for (int column = 1; column <= 100; ++column) {
            const TextCell cell = screen.cell(row, column);
            ASSERT_FALSE(cell.foreground == 0 && cell.background == 2) << row << "," << column;
            ASSERT_FALSE(cell.foreground == 7 && cell.background == 0) << row << "," << column;
        }
    for (int row = 4; row <= 33; ++row)
        EXPECT_EQ(rowText(screen, row, 16, 19), "    ");
}

// The view starts at sector 1, so a key that the popup swallows leaves it there; PageDown passed
// on to the editor would show as a move.
INSTANTIATE_TEST_SUITE_P(
    JumpKeys, StructureKey,
    testing::Values(JumpCase{"BackupHeader", KeyPress::character('1'), -1},
                    JumpCase{"Entries", KeyPress::character('2'), 2},
                    JumpCase{"SecondPartition", KeyPress::character('4'), 4096},
                    JumpCase{"KeyWithoutJump", KeyPress::character('z'), 1},
                    JumpCase{"EscDoesNotEnd", KeyPress::character(27), 1},
                    JumpCase{"DriveKeyDoesNotSelect", KeyPress::character('b'), 1},
                    JumpCase{"ExtendedKey", KeyPress::extended(ScanCode::PageDown), 1}),
    CaseName());

// A FAT file system that mkfs.fat made on 1 MiB, on a drive that holds `driveKiB` of it.
struct DamageCase {
    const char* name;
    std::size_t driveKiB;
    bool damaged; // more sectors than the drive holds
};

class DamagedLine : public testing::TestWithParam<DamageCase> {};

TEST_P(DamagedLine, StandsOutAsAWarningDoes) {
    EditorRun editor;
    ASSERT_EQ(std::system("mkfs.fat -C -n CUT fat.img 1024 >/dev/null"), 0);
    std::string bytes = readFile("fat.img");
    std::filesystem::remove("fat.img");
    // Cuts the end off and keeps the boot sector, which still claims 2048 sectors. At 512 KiB the
    // drive holds 1024, so that line is a warning; at 1024 KiB it holds all 2048.
    bytes.resize(GetParam().driveKiB * 1024);
    editor.disks.add("hda", bytes);
    std::vector<TextScreen> waits;
    editor.input.extended(ScanCode::F9).character('x');
    editor.input.onWait = [&] { waits.push_back(editor.console.snapshot()); };
    editor.run();
    const TextScreen& popup = waits.at(waits.size() - 2);
    // Zero can stand for not found, because the popup's rows start at 4.
    int total = 0;
    for (int row = 4; row <= 33; ++row)
        if (rowText(popup, row, 16, 85).find("Sectoren totaal     2048") != std::string::npos)
            total = row;
    ASSERT_NE(total, 0);
    // The rows around the total are checked too, so a warning that spreads beyond its own line
    // fails the test.
    for (int row = 4; row <= total + 8; ++row) {
        const bool warned = GetParam().damaged && row == total;
        EXPECT_TRUE(rowColours(popup, row, 16, 85, warned ? 14 : 0, warned ? 4 : 2))
            << row << ": " << rowText(popup, row, 16, 85);
    }
}

INSTANTIATE_TEST_SUITE_P(Drives, DamagedLine,
                         testing::Values(DamageCase{"Whole", 1024, false},
                                         DamageCase{"CutInHalf", 512, true}),
                         CaseName());

} // namespace
