/*
 * Pins down the cursor, wrapping and scrolling rules of `TextScreen`, a screen of 37 rows and 100
 * columns counted from 1. Two tables cover where the cursor ends, one after printing and one after
 * `locate`; the separate tests look at the cells, colours and changed rows. The central rule is
 * the pending scroll: filling the last cell does not scroll at once, but leaves that to the next
 * glyph drawn. `locate` cancels a pending scroll.
 */
#include "console/TextScreen.h"

#include "tests/support/CaseName.h"
#include "tests/support/ScreenText.h"

#include <gtest/gtest.h>

using console::TextCell;
using console::TextScreen;

namespace {

// The end position, `pending` and `bells` are all expected results; `bells` is the sum of what the
// `print` calls return.
struct PrintCase {
    const char* name;
    int row, column; // where printing starts
    std::string text;
    bool asLine; // printLine rather than print
    int endRow, endColumn;
    bool pending;
    int bells;
};

class Printing : public testing::TestWithParam<PrintCase> {};

TEST_P(Printing, LeavesTheCursorWhereTheRulesSay) {
    const PrintCase& c = GetParam();
    TextScreen screen;
    screen.locate(c.row, c.column);
    int bells = screen.print(c.text);
    // The line feed is a print of its own, so a text that filled its row has already wrapped. From
    // row 10 the 100 characters move the cursor to row 11, and the line feed moves it on to row
    // 12.
    if (c.asLine) bells += screen.print("\n");
    EXPECT_EQ(screen.row(), c.endRow);
    EXPECT_EQ(screen.column(), c.endColumn);
    EXPECT_EQ(screen.scrollPending(), c.pending);
    EXPECT_EQ(bells, c.bells);
}

// Tab stops are 8 columns apart: 1, 9, 17 up to 97. From column 97 a tab covers 97 to 100 and 1 to
// 4 of the next row, ending in column 5. In the last two rows of the table the cursor has nowhere
// to wrap to, so it is reported at 37, 100 with the scroll pending, and a carriage return changes
// neither.
INSTANTIATE_TEST_SUITE_P(
    , Printing,
    testing::Values(
        PrintCase{"TwoLetters", 1, 1, "AB", false, 1, 3, false, 0},
        PrintCase{"FullRowWrapsAtOnce", 35, 1, std::string(100, 'x'), false, 36, 1, false, 0},
        PrintCase{"FullRowLineLeavesAnEmptyRow", 10, 1, std::string(100, 'x'), true, 12, 1, false,
                  0},
        PrintCase{"BackspaceInColumnOne", 5, 1, "\b", false, 5, 1, false, 0},
        PrintCase{"BackspaceNeverToThePreviousRow", 5, 2, "\b\b\b", false, 5, 1, false, 0},
        PrintCase{"TabFromColumnOne", 5, 1, "\t", false, 5, 9, false, 0},
        PrintCase{"TabFromColumnTen", 5, 10, "\t", false, 5, 17, false, 0},
        PrintCase{"TabFromColumn97Wraps", 5, 97, "\t", false, 6, 5, false, 0},
        PrintCase{"ElevenAndTwelveAreGlyphs", 5, 1, "\x0b\x0c", false, 5, 3, false, 0},
        PrintCase{"BellDrawsNothing", 5, 7, "\a", false, 5, 7, false, 1},
        PrintCase{"CarriageReturn", 5, 50, "\r", false, 5, 1, false, 0},
        PrintCase{"LineFeed", 5, 50, "\n", false, 6, 1, false, 0},
        PrintCase{"EndOfLastRowLeavesScrollPending", 37, 99, "ab", false, 37, 100, true, 0},
        PrintCase{"WrapThenReturnStaysBelow", 37, 100, "a\r", false, 37, 100, true, 0}),
    CaseName{});

TEST(TextScreen, StartsBlankWhiteOnBlackAtTheTopLeft) {
    const TextScreen screen;
    EXPECT_EQ(screen.row(), 1);
    EXPECT_EQ(screen.column(), 1);
    // The parentheses are needed: the preprocessor would otherwise split the macro's arguments at
    // the commas inside the braces.
    EXPECT_EQ(screen.cell(20, 50), (TextCell{32, 15, 0}));
}

TEST(TextScreen, GlyphsTakeTheCurrentColours) {
    TextScreen screen;
    screen.print("A");
    screen.setColor(0, 7);
    screen.print("B");
    EXPECT_EQ(screen.cell(1, 1), (TextCell{'A', 15, 0}));
    EXPECT_EQ(screen.cell(1, 2), (TextCell{'B', 0, 7}));
}

// A tab overwrites what it passes. From column 3 it runs to the stop at 9, so columns 3 to 8
// become blanks in the new colours and the x at 9 and 10 remain.
TEST(TextScreen, TabPrintsBlanksInTheCurrentColours) {
    TextScreen screen;
    screen.locate(3, 1);
    screen.print("xxxxxxxxxx");
    screen.setColor(1, 2);
    screen.locate(3, 3);
    screen.print("\t");
    EXPECT_EQ(rowText(screen, 3, 1, 10), "xx      xx");
    EXPECT_TRUE(rowColours(screen, 3, 3, 8, 1, 2));
}

// The wrap and the line feed both pass row 11 without drawing, and moving the cursor must not
// clear cells.
TEST(TextScreen, FullLineLeavesTheRowBelowItUntouched) {
    TextScreen screen;
    screen.locate(11, 1);
    screen.print("keep");
    screen.locate(10, 1);
    screen.print(std::string(100, 'x') + "\n");
    EXPECT_EQ(rowText(screen, 11, 1, 4), "keep");
}

// Row 1 is lost and the others move up one. The colour is set before the line feed because the new
// bottom row is filled with the colours current at the scroll.
TEST(TextScreen, LineFeedOnTheLastRowScrollsOnce) {
    TextScreen screen;
    screen.locate(1, 1);
    screen.print("first");
    screen.locate(2, 1);
    screen.print("second");
    screen.locate(37, 1);
    screen.print("last");
    screen.setColor(15, 4);
    screen.newLine();
    EXPECT_EQ(rowText(screen, 1, 1, 6), "second");
    EXPECT_EQ(rowText(screen, 36, 1, 4), "last");
    EXPECT_EQ(rowText(screen, 37), std::string(100, ' '));
    EXPECT_TRUE(rowColours(screen, 37, 1, 100, 15, 4));
    EXPECT_EQ(screen.row(), 37);
    EXPECT_EQ(screen.column(), 1);
}

TEST(TextScreen, PendingScrollHappensWithTheNextPrint) {
    TextScreen screen;
    screen.locate(37, 100);
    screen.print("z");
    EXPECT_EQ(screen.cell(37, 100).glyph, 'z');
    screen.print("n");
    EXPECT_EQ(screen.cell(36, 100).glyph, 'z');
    EXPECT_EQ(screen.cell(37, 1).glyph, 'n');
    EXPECT_EQ(screen.column(), 2);
}

// Zeros keep the row and column, so the cursor stays at 37, 100, yet the call still drops the
// pending scroll. The n therefore overwrites the z, and row 36 stays blank.
TEST(TextScreen, LocateCancelsThePendingScroll) {
    TextScreen screen;
    screen.locate(37, 100);
    screen.print("z");
    screen.locate(0, 0);
    screen.print("n");
    EXPECT_EQ(screen.cell(37, 100).glyph, 'n');
    EXPECT_EQ(screen.cell(36, 100).glyph, ' ');
}

// After "ab" the cursor logically stands in column 1 below the screen. The backspace draws nothing
// and cannot go back to the previous row, so it neither scrolls nor reaches the b. Only the c
// scrolls, and lands in column 1.
TEST(TextScreen, WrapBelowTheLastRowScrollsOnlyWhenSomethingIsDrawn) {
    TextScreen screen;
    screen.locate(37, 99);
    screen.print("ab\bc");
    EXPECT_EQ(rowText(screen, 36, 99, 100), "ab");
    EXPECT_EQ(screen.cell(37, 1).glyph, 'c');
}

struct LocateCase {
    const char* name;
    int row, column;
    int endRow, endColumn;
};

class Locate : public testing::TestWithParam<LocateCase> {};

TEST_P(Locate, MovesOnlyWithinTheScreen) {
    const LocateCase& c = GetParam();
    TextScreen screen;
    // A start away from 1, 1 and unlike the tried values, so that a refused move can be told from
    // a reset or a clamp.
    screen.locate(20, 30);
    screen.locate(c.row, c.column);
    EXPECT_EQ(screen.row(), c.endRow);
    EXPECT_EQ(screen.column(), c.endColumn);
}

// Zero keeps just its own coordinate. A value off the screen refuses the whole move: 38, 1 leaves
// the column at 30 as well, although column 1 is valid.
INSTANTIATE_TEST_SUITE_P(, Locate,
                         testing::Values(LocateCase{"ZeroRowKeepsTheRow", 0, 16, 20, 16},
                                         LocateCase{"ZeroColumnKeepsTheColumn", 5, 0, 5, 30},
                                         LocateCase{"RowBelowTheScreen", 38, 1, 20, 30},
                                         LocateCase{"ColumnRightOfTheScreen", 2, 101, 20, 30},
                                         LocateCase{"NegativeRow", -1, 5, 20, 30},
                                         LocateCase{"Corner", 37, 100, 37, 100}),
                         CaseName{});

// Row r is bit r - 1, so rows 5 and 9 are bits 4 and 8. The first call discards the marks of a new
// screen; taking the rows also clears them, hence the 0 at the end.
TEST(TextScreen, MarksOnlyTheRowsItChanged) {
    TextScreen screen;
    screen.takeDirtyRows();
    screen.locate(5, 1);
    screen.print("x");
    screen.locate(9, 1);
    screen.print("y");
    EXPECT_EQ(screen.takeDirtyRows(), (std::uint64_t{1} << 4) | (std::uint64_t{1} << 8));
    EXPECT_EQ(screen.takeDirtyRows(), 0u);
}

} // namespace
