/*
 * Drives the editor with scripted keys over a sector of known bytes and checks the cursor, the
 * screen, the rsk01.bin buffer and the number of disk reads. The fixture queues 'e' first, so keys
 * added later land in the editor, and it records the cursor cells at each wait. Rows 3 to 34 hold
 * 16 bytes each, with hex digits from column 32 and glyphs in columns 81 to 96. The last tests
 * count reads to show how Enter and Esc differ in the pass that follows.
 */
#include "tests/support/CaseName.h"
#include "tests/support/EditorRun.h"
#include "tests/support/ScreenText.h"

#include <gtest/gtest.h>

namespace ScanCode = console::ScanCode;
using console::KeyPress;
using console::TextScreen;

namespace {

// The cast through an unsigned byte keeps codes above 127 intact: '\xE9' becomes 233, not a
// negative number where plain char is signed.
KeyPress ch(char c) {
    return KeyPress::character(static_cast<std::uint8_t>(c));
}
KeyPress ext(std::uint8_t code) {
    return KeyPress::extended(code);
}

struct Cell {
    int row, column;
    friend bool operator==(Cell, Cell) = default;
};

std::ostream& operator<<(std::ostream& out, Cell cell) {
    return out << "(" << cell.row << ", " << cell.column << ")";
}

// The editor over a sector of known bytes, with the cells in the cursor's colours (black on light
// green) recorded each time it waits for a key.
struct EditRun : EditorRun {
    std::vector<Cell> cursors;

    explicit EditRun(const std::string& sector = patternDisk(1)) {
        disks.add("hda", sector);
        // Scans only the dump area at each wait. A wait that shows no cell in these colours adds
        // nothing, so the list can be shorter than the number of waits.
        input.onWait = [this] {
            const TextScreen screen = console.snapshot();
            for (int row = 3; row <= 34; ++row)
                for (int column = 20; column <= 96; ++column)
                    if (screen.cell(row, column).foreground == 0 &&
                        screen.cell(row, column).background == 10)
                        cursors.push_back({row, column});
        };
        input.character('e');
    }

    // Runs the program with `keys` typed in the editor; the editor is left with Enter.
    void edit(const std::vector<KeyPress>& keys) {
        for (const KeyPress key : keys)
            input.key(key);
        input.character('\r');
        run();
    }
    // With nothing recorded, size() - 1 wraps to a huge index and at() throws, which fails the
    // test instead of reading outside the vector.
    Cell lastCursor() const { return cursors.at(cursors.size() - 1); }
};

struct MoveCase {
    const char* name;
    std::vector<KeyPress> keys;
    Cell cursor; // the active cursor when the editor waits for its Enter
};

class CursorMoves : public testing::TestWithParam<MoveCase> {};

TEST_P(CursorMoves, FollowTheDumpLayoutAndWrap) {
    const MoveCase& c = GetParam();
    EditRun editor;
    editor.edit(c.keys);
    EXPECT_EQ(editor.lastCursor(), c.cursor);
}

const KeyPress kLeft = ext(ScanCode::Left);
const KeyPress kRight = ext(ScanCode::Right);
const KeyPress kUp = ext(ScanCode::Up);
const KeyPress kDown = ext(ScanCode::Down);
const KeyPress kTab = ch('\t');

// Byte n sits in row 3 + n / 16; its high digit is in column 32 + 3 * (n % 16) and its glyph in
// column 81 + n % 16. The last byte, 511, therefore has its low digit at (34, 78) and its glyph at
// (34, 96). Three times Right ends on the low digit of byte 1 at (3, 36), from where Tab goes to
// (3, 82).
INSTANTIATE_TEST_SUITE_P(
    , CursorMoves,
    testing::Values(
        MoveCase{"StartsOnTheFirstHighDigit", {}, {3, 32}},
        MoveCase{"RightToTheLowDigit", {kRight}, {3, 33}},
        MoveCase{"RightToTheNextByte", {kRight, kRight}, {3, 35}},
        MoveCase{"LeftFromTheLowDigit", {kRight, kLeft}, {3, 32}},
        MoveCase{"LeftFromTheFirstByteWrapsToTheLast", {kLeft}, {34, 78}},
        MoveCase{"RightFromTheLastByteWrapsToTheFirst", {kLeft, kRight}, {3, 32}},
        MoveCase{"RightAtTheRowEndGoesDown", {kLeft, kDown, kRight}, {4, 32}},
        MoveCase{"LeftAtTheRowStartGoesUp", {kDown, kLeft}, {3, 78}},
        MoveCase{"UpFromRowThreeWraps", {kUp}, {34, 32}},
        MoveCase{"DownFromRow34Wraps", {kUp, kDown}, {3, 32}},
        MoveCase{"CharacterModeShowsTheGlyph", {kTab}, {3, 81}},
        MoveCase{"CharacterLeftWraps", {kTab, kLeft}, {34, 96}},
        MoveCase{"CharacterRightWraps", {kTab, kLeft, kRight}, {3, 81}},
        MoveCase{"CharacterRightByByte", {kTab, kRight, kRight}, {3, 83}},
        MoveCase{"TabOnALowDigitKeepsTheByte", {kRight, kRight, kRight, kTab}, {3, 82}},
        MoveCase{"TabBackReturnsToTheHighDigit", {kRight, kRight, kRight, kTab, kTab}, {3, 35}},
        MoveCase{"OtherExtendedKeysDoNothing",
                 {kRight, ext(ScanCode::F1), ext(ScanCode::PageDown), ext(ScanCode::Home),
                  ext(ScanCode::Delete), ext(ScanCode::CloseButton)},
                 {3, 33}}),
    CaseName{});

TEST(EditMode, TheCompanionCursorIsWhiteOnRed) {
    EditRun editor;
    std::vector<TextScreen> waits;
    // Replaces the fixture's own callback, so cursors stays empty here and whole screens are kept
    // instead.
    editor.input.onWait = [&] { waits.push_back(editor.console.snapshot()); };
    editor.edit({kTab});
    ASSERT_GE(waits.size(), 3u); // the main loop's wait, then the editor's in each mode
    EXPECT_TRUE(rowColours(waits[1], 3, 32, 32, 0, 10));
    EXPECT_TRUE(rowColours(waits[1], 3, 81, 81, 15, 4));
    EXPECT_TRUE(rowColours(waits[2], 3, 32, 33, 15, 4));
    EXPECT_TRUE(rowColours(waits[2], 3, 81, 81, 0, 10));
}

TEST(EditMode, TypedHexDigitsWriteOneByteAndMoveOn) {
    EditRun editor;
    editor.edit({ch('4'), ch('1')});
    EXPECT_EQ(readFile("rsk01.bin").substr(0, 2), std::string("A\x01"));
    const TextScreen screen = editor.screen();
    EXPECT_EQ(rowText(screen, 3, 32, 33), "41");
    EXPECT_EQ(screen.cell(3, 81).glyph, 'A');
    EXPECT_EQ(editor.lastCursor(), (Cell{3, 35}));
    EXPECT_EQ(readFile("rsk01.bin").size(), 512u);
}

TEST(EditMode, LowerCaseHexLettersActAsCapitalsAndOtherLettersDoNothing) {
    EditRun editor;
    // The three ignored letters stand between the two bytes: had one moved the cursor, B and C
    // would not both land in byte 1.
    editor.edit({ch('a'), ch('F'), ch('g'), ch('G'), ch('z'), ch('b'), ch('c')});
    EXPECT_EQ(readFile("rsk01.bin").substr(0, 2), "\xAF\xBC");
}

TEST(EditMode, TypingTheLastDigitOfARowGoesToTheNextRow) {
    EditRun editor;
    // Left wraps to (34, 78), Down wraps to (3, 78) and Left steps to the high digit at (3, 77).
    editor.edit({kLeft, kDown, kLeft, ch('0'), ch('A')}); // byte 15 of row 3
    EXPECT_EQ(static_cast<int>(readFile("rsk01.bin")[15]), 0x0A);
    EXPECT_EQ(editor.screen().cell(3, 96).glyph, '.');
    EXPECT_EQ(editor.lastCursor(), (Cell{4, 32}));
}

TEST(EditMode, TypingTheLastDigitOfTheSectorWrapsToTheFirstByte) {
    EditRun editor;
    editor.edit({kLeft, kLeft, ch('7'), ch('E')});
    EXPECT_EQ(readFile("rsk01.bin")[511], '\x7E');
    EXPECT_EQ(editor.lastCursor(), (Cell{3, 32}));
}

TEST(EditMode, CharacterModeWritesCodesAboveThirtyOne) {
    EditRun editor;
    // Backspace (8) and code 1 are below 32 and leave both byte and cursor alone, so E9 follows
    // the space directly in byte 2.
    editor.edit({kTab, ch('Q'), ch(' '), ch('\b'), ch('\x01'), ch('\xE9')});
    EXPECT_EQ(readFile("rsk01.bin").substr(0, 3), "Q \xE9");
    const TextScreen screen = editor.screen();
    EXPECT_EQ(rowText(screen, 3, 32, 40), "51 20 E9 ");
    EXPECT_EQ(rowText(screen, 3, 81, 83), "Q \xE9");
    EXPECT_EQ(editor.lastCursor(), (Cell{3, 84}));
}

TEST(EditMode, EveryEntryStartsInHexModeOnTheFirstByte) {
    EditRun editor;
    // The first visit ends in character mode on row 4, so a mode or position carried over would
    // show in the second.
    editor.input.key(kTab).key(kDown).character('\r').character('e');
    editor.edit({});
    EXPECT_EQ(editor.lastCursor(), (Cell{3, 32}));
}

TEST(EditMode, EnterKeepsTheEditsForOnePassWithoutReading) {
    EditRun editor;
    editor.input.type("FF").character('\r');
    editor.input.extended(ScanCode::Insert); // the pass after Enter: no redraw, no read
    editor.run();
    // One read at the start and one in the pass after Insert; the pass right after Enter adds
    // none.
    EXPECT_EQ(editor.disks.log(MemoryDisks::Kind::Read).size(), 2u);
    EXPECT_EQ(rowText(editor.screen(), 3, 32, 33), "00"); // the read after that undid the edit
}

TEST(EditMode, EnterLeavesTheEditedViewForTheNextPass) {
    EditRun editor;
    editor.input.type("FF").character('\r');
    EXPECT_EQ(editor.run(), EditorRun::kKeysUsedUp); // the Enter went no further
    EXPECT_EQ(editor.disks.log(MemoryDisks::Kind::Read).size(), 1u);
    EXPECT_EQ(rowText(editor.screen(), 3, 32, 33), "FF");
}

TEST(EditMode, EscDropsTheEditsAndDoesNotEndTheProgram) {
    EditRun editor;
    editor.input.type("FF").character('\x1b');
    EXPECT_EQ(editor.run(), EditorRun::kKeysUsedUp);
    // Esc, unlike Enter, is followed by a read without a further key, and that read brings the 00
    // back from the disk.
    EXPECT_EQ(editor.disks.log(MemoryDisks::Kind::Read).size(), 2u);
    EXPECT_EQ(rowText(editor.screen(), 3, 32, 33), "00");
    EXPECT_EQ(editor.disks.devices["hda"].bytes, patternDisk(1));
}

} // namespace
