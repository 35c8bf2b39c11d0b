/*
 * Checks the help popup that F1 opens: its text, its colours, the shadow that repeats the dump
 * beneath it, and what is on the screen once it closes. The fixture queues any earlier keys and
 * then F1, and takes a screen at each wait; a test adds the closing key and calls run(). The popup
 * covers rows 5 to 28 and columns 16 to 85, and its shadow falls in row 29 and column 86.
 */
#include "tests/support/CaseName.h"
#include "tests/support/EditorRun.h"
#include "tests/support/ScreenText.h"

#include <gtest/gtest.h>

namespace ScanCode = console::ScanCode;
using console::KeyPress;
using console::TextCell;
using console::TextScreen;
using editor::deviceName;

namespace {

// One line of 70 characters for each popup row from 5 on. They are compared cell by cell, so
// trailing blanks count.
const char* kHelp[] = {
    "                                                                      ",
    "   Quintaro Disk Manager 1.1 voor Linux. (c) Quintaro Software 2026   ",
    "                                                                      ",
    "   PageUp/PageDown - Sector omhoog of omlaag.                         ",
    "   Home/End        - Naar eerste of laatste sector.                   ",
    "   e               - Editmode. Met tab naar hex- of asciimode.        ",
    "                     Editmode afsluiten met Enter.                    ",
    "   F2              - Sector terugschrijven naar disk. (!)             ",
    "   h of s          - hda of sda of hdb of sdb enz.                    ",
    "   0               - De hele drive.                                   ",
    "   a, b, c, d      - hda of sda, hdb of sdb, hdc of sdc, hdd of sdd   ",
    "   1 tm 9/t0 tm t9 - 1e tm 9e partitie of 10e tm 19e partitie.        ",
    "   F5 tm F8        - Ga naar sector of adres (hex/decimaal).          ",
    "   F3 of F4        - Bewaar een sector of haal hem weer op.           ",
    "   F9              - Wat de sector betekent: structuur en controles.  ",
    "   F10             - Zoek bytes (hex of \"tekst\").                     ",
    "   u               - Laatste schrijfactie ongedaan maken.             ",
    "   o of l          - Sectoren opslaan in bestand of bestand schrijven.",
    "   Disks/partities die niet bestaan kunnen niet bereikt worden.       ",
    "   Het programma is niet begrensd, er kan gewoon verder gebladerd     ",
    "   worden na het indrukken van End. Dit omdat daar altijd nog een     ",
    "   stukje diskruimte is. Daar voorbij loopt-ie vast, kan geen kwaad.  ",
    "   Het programma werkt alleen in Administratormode.                   ",
    "                                                                      ",
};

// F1 over a sector whose bytes are their own positions' low bytes, with bytes 7 to 13 in the
// shadow's glyph column.
struct HelpRun : EditorRun {
    // The last entry is the wait after the popup closed, so popup() takes the one before it. That
    // holds only when a test types exactly one key after F1.
    std::vector<TextScreen> waits;
    // `before`: keys typed before F1.
    explicit HelpRun(const std::function<void(ScriptedInput&)>& before = {}) {
        // Column 86 shows the sixth glyph of a row, which is byte (row - 3) * 16 + 5. Row 6 gives
        // byte 53 the value 7 and row 12 gives byte 149 the value 13, in both sectors alike.
        std::string sector = patternDisk(2);
        for (int i = 0; i < 2 * 512; i += 512)
            for (int row = 6; row <= 12; ++row)
                sector[static_cast<std::size_t>(i + (row - 3) * 16 + 5)] =
                    static_cast<char>(row + 1); // 7 to 13 in column 86
        disks.add("hda", sector);
        if (before) before(input);
        input.extended(ScanCode::F1);
        input.onWait = [this] { waits.push_back(console.snapshot()); };
    }
    // The screen while the popup waits for its key.
    const TextScreen& popup() const { return waits.at(waits.size() - 2); }
};

TEST(HelpPopup, ShowsItsLinesInBlackOnGreen) {
    HelpRun editor;
    editor.input.character('x');
    editor.run();
    const TextScreen& popup = editor.popup();
    // Guards the index row - 5 below, which runs from 0 to 23.
    ASSERT_EQ(std::size(kHelp), 24u);
    for (int row = 5; row <= 28; ++row) {
        EXPECT_EQ(rowText(popup, row, 16, 85), kHelp[row - 5]) << row;
        EXPECT_TRUE(rowColours(popup, row, 16, 85, 0, 2)) << row;
    }
}

TEST(HelpPopup, ShadowRepeatsTheDumpFromItsSources) {
    HelpRun editor;
    editor.input.character('x');
    editor.run();
    const TextScreen& popup = editor.popup();
    // Row 29 begins at byte (29 - 3) * 16 = 416, or 1A0 in hex. The shadow ends at column 86, so
    // six of the sixteen glyphs appear.
    EXPECT_EQ(rowText(popup, 29, 20, 86),
              "00000001A0  A0 A1 A2 A3 A4 A5 A6 A7 A8 A9 AA AB AC AD AE AF  "
              "\xA0\xA1\xA2\xA3\xA4\xA5");
    EXPECT_TRUE(rowColours(popup, 29, 20, 86, 7, 0));
    EXPECT_EQ(rowText(popup, 29, 17, 19), "   "); // left of the dump: untouched
    for (int row = 6; row <= 12; ++row)
        EXPECT_EQ(popup.cell(row, 86).glyph, '.') << row;
    // Byte 165 comes right after the altered rows and still holds its pattern value, A5.
    EXPECT_EQ(popup.cell(13, 86).glyph, 0xA5);
    EXPECT_TRUE(rowColours(popup, 13, 86, 86, 7, 0));
    EXPECT_TRUE(rowColours(popup, 28, 86, 86, 7, 0));
}

TEST(HelpPopup, ShadowAddressFollowsTheByteAddress) {
    HelpRun editor([](ScriptedInput& in) { in.extended(ScanCode::PageDown); });
    editor.input.character('x');
    editor.run();
    // The second sector starts at 200 in hex, and 200 + 1A0 = 3A0.
    EXPECT_EQ(rowText(editor.popup(), 29, 20, 29), "00000003A0");
}

TEST(HelpPopup, ShadowAddressOfElevenDigitsTakesColumn19AsTheDumpDoes) {
    HelpRun editor([](ScriptedInput& in) {
        // 2^40 is 10000000000 in hex, already eleven digits; with 1A0 added it still has eleven,
        // so the address starts one column further left.
        in.extended(ScanCode::F8).type("1099511627776").character('\r'); // 2^40
    });
    editor.input.character('x');
    editor.run();
    EXPECT_EQ(rowText(editor.popup(), 29, 19, 29), "100000001A0");
    EXPECT_TRUE(rowColours(editor.popup(), 29, 19, 29, 7, 0));
}

class ClosingKey : public testing::TestWithParam<KeyPress> {};

TEST_P(ClosingKey, ClosesThePopupAndDoesNothingElse) {
    HelpRun editor;
    // Insert follows as a key for the main loop, and the run then ends because the keys are used
    // up. By the help text F2 would write a sector and b would choose another drive; the empty
    // write log and the name hda show that neither took effect.
    editor.input.key(GetParam()).extended(ScanCode::Insert);
    EXPECT_EQ(editor.run(), EditorRun::kKeysUsedUp);
    EXPECT_EQ(deviceName(editor.state), "hda");
    EXPECT_TRUE(editor.disks.log(MemoryDisks::Kind::Write).empty());
    const TextScreen screen = editor.screen();
    for (int row = 1; row <= 37; ++row) {
        EXPECT_FALSE(rowColours(screen, row, 1, 1, 0, 2) || rowColours(screen, row, 1, 1, 7, 0));
        for (int column = 1; column <= 100; ++column) {
            const TextCell cell = screen.cell(row, column);
            ASSERT_FALSE(cell.foreground == 0 && cell.background == 2) << row << "," << column;
            ASSERT_FALSE(cell.foreground == 7 && cell.background == 0) << row << "," << column;
        }
    }
    // Columns 16 to 19 lie left of the dump, so repainting the dump alone would leave popup text
    // there.
    for (int row = 5; row <= 28; ++row)
        EXPECT_EQ(rowText(screen, row, 16, 19), "    ");
}

INSTANTIATE_TEST_SUITE_P(, ClosingKey,
                         testing::Values(KeyPress::character(27), KeyPress::character('e'),
                                         KeyPress::extended(ScanCode::F2), KeyPress::character('b'),
                                         KeyPress::extended(ScanCode::CloseButton)));

TEST(HelpPopup, ShadowShowsEditsKeptByTheEditorUntilTheNextRead) {
    HelpRun editor([](ScriptedInput& in) {
        in.character('e');
        // 26 steps down from row 3 reach row 29, the dump row that the shadow repeats.
        for (int row = 3; row < 29; ++row)
            in.extended(ScanCode::Down);
        in.type("AB").character('\r');
    });
    editor.input.character('x');
    editor.run();
    EXPECT_EQ(rowText(editor.popup(), 29, 32, 34), "AB ");
    EXPECT_EQ(rowText(editor.screen(), 29, 32, 34), "A0 ");
}

} // namespace
