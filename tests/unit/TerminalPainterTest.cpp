/*
 * Checks the painter by having a model terminal interpret its bytes, so the tests state what must
 * be on the screen and not which escape sequences put it there. A `Console` produces the cells,
 * `TerminalPainter` turns them into bytes and `TerminalModel` turns those back into glyphs,
 * colours and a cursor. The painter remembers what it sent last, so the order of `frame` and
 * `tooSmall` calls on one painter matters. A terminal is fed the enter sequence before its frames,
 * except where the too-small notice is tested.
 */
#include "console/terminal/TerminalPainter.h"
#include "console/Console.h"
#include "console/Cp437.h"
#include "console/Palette.h"

#include "tests/support/TerminalModel.h"

#include <gtest/gtest.h>

using namespace console;

namespace {

// Every colour pair once, as foreground and background, on the first three rows.
TextScreen colourPairs() {
    // Pair 255, for example, has foreground 15 and background 15 and lands on row 3, column 56.
    // The colour is set before the print because a glyph takes the colours current at that moment.
    Console model;
    for (int pair = 0; pair < 256; ++pair) {
        model.setColor(pair % 16, pair / 16);
        model.locate(1 + pair / 100, 1 + pair % 100);
        model.print("#");
    }
    return model.snapshot();
}

// The expected cursor shapes are part of the case because the model records other numbers for the
// Linux console than for the other two.
struct TraitsCase {
    const char* what;
    TerminalTraits traits;
    int underline; // the cursor shape the terminal model records for the entry cursor
    int restored;  // and after the leave sequence
};

// The bytes of a frame, read back by a terminal, give every cell its glyph and exact colours,
// the entry cursor is the terminal's own underline cursor, and leaving gives its shape back.
TEST(TerminalPainter, FramesReadBackAsTheModel) {
    const TraitsCase cases[] = {
        {"standard colours", {TerminalColours::Standard, false}, 4, 0},
        {"RGB colours", {TerminalColours::Rgb, false}, 4, 0},
        {"the Linux console", {TerminalColours::Standard, true}, 102, 100},
    };
    const TextScreen screen = colourPairs();
    for (const TraitsCase& c : cases) {
        TerminalPainter painter(c.traits);
        TerminalModel terminal(kRows, kColumns);
        terminal.feed(TerminalPainter::enterSequence());
        LineCursor cursor;
        cursor.visible = true;
        // Well away from the three rows of pairs, so the position can only be right if the frame
        // moves the cursor there after drawing.
        cursor.row = 30;
        cursor.column = 7;
        terminal.feed(painter.frame(screen.cells(), cursor));
        for (int pair = 0; pair < 256; ++pair) {
            const TerminalModel::Cell& cell = terminal.cell(1 + pair / 100, 1 + pair % 100);
            EXPECT_EQ(cell.character, U'#') << c.what << " " << pair;
            EXPECT_TRUE(cell.foreground == kCgaPalette[pair % 16]) << c.what << " " << pair;
            EXPECT_TRUE(cell.background == kCgaPalette[pair / 16]) << c.what << " " << pair;
        }
        EXPECT_TRUE(terminal.cursorVisible()) << c.what;
        EXPECT_EQ(terminal.row(), 30) << c.what;
        EXPECT_EQ(terminal.column(), 7) << c.what;
        EXPECT_EQ(terminal.cursorShape(), c.underline) << c.what;

        terminal.feed(painter.leaveSequence());
        EXPECT_EQ(terminal.cursorShape(), c.restored) << c.what;
        EXPECT_FALSE(terminal.alternateActive()) << c.what;
        // Compared with an empty list instead of tested with `empty()`, so that a failure prints
        // the complaints themselves.
        EXPECT_EQ(terminal.complaints(), std::vector<std::string>{}) << c.what;
    }
}

// A frame after the first changes scattered cells, some in other colours than their neighbours,
// and leaves every cell of the terminal as the model has it.
TEST(TerminalPainter, ScatteredChangesReadBackAsTheModel) {
    const TraitsCase cases[] = {
        {"standard colours", {TerminalColours::Standard, false}, 4, 0},
        {"RGB colours", {TerminalColours::Rgb, false}, 4, 0},
        {"the Linux console", {TerminalColours::Standard, true}, 102, 100},
    };
    Console model;
    model.setColor(15, 0);
    model.locate(2, 1);
    model.print(std::string(kColumns, 'x'));
    model.locate(4, 1);
    model.print(std::string(kColumns, '.'));
    const TextScreen before = model.snapshot();
    // The steps repeat as 4, 1, 2: columns 3, 7, 8, 10, 14, 15, 17 and so on. Changed cells thus
    // stand both side by side and with unchanged ones between them.
    for (int column = 3; column <= kColumns; column += column % 7 + 1) {
        // The foreground runs through all 16 colours, and a column divisible by 5 gets a bright
        // background. Column 50 has foreground 2 and background 3 + 8 = 11.
        model.setColor(column % 16, column / 16 % 8 + (column % 5 == 0 ? 8 : 0));
        model.locate(2, column);
        model.print("y");
    }
    model.setColor(15, 0);
    model.locate(3, 10);
    model.print("abc");
    // The opposite of row 2: these changes keep the colours of their neighbours, with two
    // unchanged dots between one z and the next.
    for (int column = 1; column <= kColumns; column += 3) {
        model.locate(4, column);
        model.print("z");
    }
    const TextScreen after = model.snapshot();
    for (const TraitsCase& c : cases) {
        TerminalPainter painter(c.traits);
        TerminalModel terminal(kRows, kColumns);
        terminal.feed(TerminalPainter::enterSequence());
        // Both frames go to the same terminal. The second carries changes only, so cells it leaves
        // out must still be right from the first.
        terminal.feed(painter.frame(before.cells(), LineCursor{}));
        terminal.feed(painter.frame(after.cells(), LineCursor{}));
        for (int row = 1; row <= kRows; ++row) {
            for (int column = 1; column <= kColumns; ++column) {
                const TextCell& want = after.cell(row, column);
                const TerminalModel::Cell& cell = terminal.cell(row, column);
                // The model screen holds code page 437 glyph numbers and the terminal holds
                // Unicode characters, so the glyph is converted before comparing.
                EXPECT_EQ(cell.character, cp437Character(want.glyph))
                    << c.what << " " << row << "," << column;
                EXPECT_TRUE(cell.foreground == kCgaPalette[want.foreground & 15])
                    << c.what << " " << row << "," << column;
                EXPECT_TRUE(cell.background == kCgaPalette[want.background & 15])
                    << c.what << " " << row << "," << column;
            }
        }
        EXPECT_EQ(terminal.complaints(), std::vector<std::string>{}) << c.what;
    }
}

TEST(TerminalPainter, SendsNothingWhenNothingChangedAndOnlyTheChangedCellsOtherwise) {
    Console model;
    model.print("abc");
    TerminalPainter painter({});
    const LineCursor hidden;
    EXPECT_FALSE(painter.frame(model.snapshot().cells(), hidden).empty());
    // Same cells and same hidden cursor as the call above, which made the painter remember them.
    EXPECT_EQ(painter.frame(model.snapshot().cells(), hidden), "");

    // The last cell of the screen. Printing there leaves the scroll pending, so "abc" stays on row
    // 1 and a single cell differs.
    model.locate(37, 100);
    model.print("Z");
    // A fresh terminal that never saw the first frame: its cell (1, 1) stays blank unless the
    // painter sends "abc" a second time.
    TerminalModel terminal(kRows, kColumns);
    terminal.feed(TerminalPainter::enterSequence());
    const std::string change = painter.frame(model.snapshot().cells(), hidden);
    terminal.feed(change);
    EXPECT_EQ(terminal.cell(37, 100).character, U'Z');
    EXPECT_EQ(terminal.cell(1, 1).character, U' ') << "an unchanged cell was sent again";
    // Room for a cursor move, colours and one glyph; a single resent row of 100 cells would
    // already exceed it.
    EXPECT_LT(change.size(), 40u);
}

// The notice replaces what the terminal showed, so `tooSmall` must also make the painter forget
// its last frame. If it did not, the final `frame` call, with unchanged cells, would return
// nothing and the notice would stay.
TEST(TerminalPainter, TooSmallShowsOneLineAndThenDrawsEverything) {
    Console model;
    model.print("abc");
    TerminalPainter painter({});
    const LineCursor hidden;
    // The bytes are thrown away; the call is there to make the painter remember "abc".
    painter.frame(model.snapshot().cells(), hidden);
    TerminalModel terminal(24, 80);
    terminal.feed(painter.tooSmall());
    EXPECT_EQ(terminal.rowText(1, 1, static_cast<int>(kTooSmallText.size())), kTooSmallText);
    EXPECT_EQ(terminal.rowText(2), std::string(80, ' '));

    // Starts blank and gets only the last frame, so "abc" can appear only if it was sent again.
    TerminalModel larger(kRows, kColumns);
    larger.feed(painter.frame(model.snapshot().cells(), hidden));
    EXPECT_EQ(larger.rowText(1, 1, 3), "abc");
}

} // namespace
