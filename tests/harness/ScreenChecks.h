#pragma once

#include "tests/harness/DiskImage.h"
#include "tests/harness/ScreenImage.h"

#include "console/TextScreen.h"

#include <cstdint>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <string_view>

namespace e2e {

// Judges one readback of the window.
using ScreenCheck = std::function<testing::AssertionResult(const ScreenImage&)>;

// Cells from row `firstRow`, column `firstColumn` to row `lastRow`, column `lastColumn`.
struct CellArea {
    int firstRow;
    int lastRow;
    int firstColumn = 1;
    int lastColumn = 100;
};

// Writes `text` into `cells` from a cell on, along the row, in the given colours.
void putText(console::CellGrid& cells, int row, int column, std::string_view text, int foreground,
             int background);

// The dump area as the layout prescribes it for `bytes` at `byteAddress`: per row the address
// (ten digits from column 20, or eleven from column 19), the 16 bytes in hexadecimal and their
// glyphs, with 7 to 13 as ".".
console::CellGrid dumpCells(const SectorBytes& bytes, std::uint64_t byteAddress);

// Whether the row shows `expected` from `firstColumn` on.
testing::AssertionResult showsText(const ScreenImage& screen, int row, std::string_view expected,
                                   int firstColumn = 1);

// Whether every cell of columns `first` to `last` of a row has these colours; a blank cell shows
// no foreground, so only its background counts.
testing::AssertionResult hasColours(const ScreenImage& screen, int row, int first, int last,
                                    int foreground, int background);

// Whether the pixels of an area are exactly what the program's own rasteriser makes of
// `expected` (with `cursor`), glyph bit for glyph bit.
testing::AssertionResult showsCells(const ScreenImage& screen, const console::CellGrid& expected,
                                    const console::LineCursor& cursor, const CellArea& area);

// Whether the pixel rows `top` to `bottom` are all one colour.
testing::AssertionResult pixelRowsAre(const ScreenImage& screen, int top, int bottom,
                                      PixelRgb colour);

// Whether a row of the structure popup (F9) shows `text`, that row in the popup's black on green.
ScreenCheck popupHolds(const std::string& text);

// No row of the structure popup says that a check failed.
ScreenCheck noCheckFails();

} // namespace e2e
