/*
 * Builds the cell grids a test expects and judges readbacks of the window against them, each
 * verdict carrying a message that names the first place that differs. The text and colour checks
 * work on cells that ScreenImage decodes from pixels, so they share its limits on blanks and
 * inverse glyphs. showsCells instead rasterises the expected grid and compares raw pixels, using
 * the decoder only to word its complaint. The popup checks are returned as closures, to be run on
 * one readback after another until one passes.
 */
#include "tests/harness/ScreenChecks.h"

#include "console/x11/CellRaster.h"

#include <cstdio>
#include <string>
#include <vector>

using namespace console;

namespace e2e {

namespace {

// The buffer takes exactly "#", six digits and the terminator. The mask drops the top byte, which
// would otherwise print as extra digits and push the last ones out.
std::string hexColour(PixelRgb colour) {
    char text[8];
    std::snprintf(text, sizeof text, "#%06X", colour & 0xFFFFFF);
    return text;
}

std::string describe(const ScreenCell& cell) {
    if (!cell.decoded) return "an unreadable cell";
    return "glyph " + std::to_string(cell.glyph) + " in " + std::to_string(cell.foreground) +
           " on " + std::to_string(cell.background);
}

std::string at(int row, int column) {
    return "row " + std::to_string(row) + ", column " + std::to_string(column);
}

} // namespace

// Text that runs past the last column goes on in the next row; only the end of the grid cuts it
// off. Positions are 1-based, so row 3, column 19 is index 2 * kColumns + 18.
void putText(CellGrid& cells, int row, int column, std::string_view text, int foreground,
             int background) {
    int index = (row - 1) * kColumns + (column - 1);
    for (const char c : text) {
        if (index >= kCells) break;
        cells[static_cast<std::size_t>(index++)] = {static_cast<std::uint8_t>(c),
                                                    static_cast<std::uint8_t>(foreground),
                                                    static_cast<std::uint8_t>(background)};
    }
}

CellGrid dumpCells(const SectorBytes& bytes, std::uint64_t byteAddress) {
    CellGrid cells{};
    for (int r = 0; r < 32; ++r) {
        char digits10[24];
        // Each row starts 16 bytes further on, so row r = 2 of a sector at 0x200 shows 0000000220.
        // Ten digits is the minimum width; a larger address grows to eleven.
        std::snprintf(digits10, sizeof digits10, "%010llX",
                      static_cast<unsigned long long>(byteAddress + 16 * static_cast<unsigned>(r)));
        char address[24];
        // Right-aligning to eleven places leaves column 19 blank before ten digits and fills it
        // with the eleventh, so the hexadecimal part starts in the same column either way.
        std::snprintf(address, sizeof address, "%11s", digits10);
        std::string hex = std::string(address) + "  ";
        std::string glyphs;
        for (int k = 0; k < 16; ++k) {
            const std::uint8_t byte = bytes[static_cast<std::size_t>(16 * r + k)];
            char digits[4];
            std::snprintf(digits, sizeof digits, "%02X ", byte);
            hex += digits;
            // A zero byte is appended like any other and survives, because the string keeps its
            // length and putText takes a string_view rather than a C string.
            glyphs += static_cast<char>(byte >= 7 && byte <= 13 ? '.' : byte);
        }
        // The address (11), two spaces, 16 times three places and the closing space make 62 cells,
        // columns 19 to 80, so the glyphs follow directly at column 81 in their own background
        // colour.
        putText(cells, 3 + r, 19, hex + " ", 15, 0);
        putText(cells, 3 + r, 81, glyphs, 15, 8);
    }
    return cells;
}

testing::AssertionResult showsText(const ScreenImage& screen, int row, std::string_view expected,
                                   int firstColumn) {
    // The last column is inclusive: 22 characters from column 20 end at column 41. An empty text
    // gives a last column before the first, reads back as empty and so matches.
    const int last = firstColumn + static_cast<int>(expected.size()) - 1;
    const std::string actual = screen.text(row, firstColumn, last);
    if (actual == expected) return testing::AssertionSuccess();
    return testing::AssertionFailure()
           << "row " << row << " from column " << firstColumn << " shows\n  "
           << testing::PrintToString(actual) << "\ninstead of\n  "
           << testing::PrintToString(std::string(expected));
}

testing::AssertionResult hasColours(const ScreenImage& screen, int row, int first, int last,
                                    int foreground, int background) {
    for (int column = first; column <= last; ++column) {
        const ScreenCell cell = screen.cell(row, column);
        // A decoded cell without a foreground is one solid colour. Its foreground cannot be
        // judged, but its background still has to match.
        const bool blank = cell.decoded && cell.foreground < 0;
        if (cell.decoded && cell.background == background &&
            (blank || cell.foreground == foreground))
            continue;
        return testing::AssertionFailure()
               << at(row, column) << " shows " << describe(cell) << ", expected colours "
               << foreground << " on " << background;
    }
    return testing::AssertionSuccess();
}

testing::AssertionResult showsCells(const ScreenImage& screen, const CellGrid& expected,
                                    const LineCursor& cursor, const CellArea& area) {
    // ScreenImage::pixel does no bounds check, so the size is settled before the loops read any
    // pixel. A larger window passes, and what lies beyond the text screen is not compared.
    if (screen.width() < kScreenWidth || screen.height() < kScreenHeight)
        return testing::AssertionFailure()
               << "the window is only " << screen.width() << " x " << screen.height();
    PixelPalette palette{};
    for (int i = 0; i < 16; ++i)
        palette[static_cast<std::size_t>(i)] = paletteRgb(i);
    // Holds one text row at a time, kCellHeight lines of kScreenWidth pixels, and is reused for
    // every row of the area.
    std::vector<PixelRgb> rowPixels(static_cast<std::size_t>(kScreenWidth) * kCellHeight);

    int wrongCells = 0;
    std::string firstWrong;
    for (int row = area.firstRow; row <= area.lastRow; ++row) {
        rasterRow(expected, cursor, row, palette, rowPixels.data(), kScreenWidth);
        for (int column = area.firstColumn; column <= area.lastColumn; ++column) {
            bool same = true;
            std::string difference;
            for (int y = 0; y < kCellHeight && same; ++y) {
                // Columns count from 1 and pixels from 0: with cells 8 wide, column 20 covers x
                // 152 to 159. The loops stop at the first differing pixel of the cell.
                for (int x = (column - 1) * kCellWidth; x < column * kCellWidth && same; ++x) {
                    const PixelRgb want = rowPixels[static_cast<std::size_t>(y * kScreenWidth + x)];
                    const PixelRgb have = screen.pixel(x, (row - 1) * kCellHeight + y);
                    if (want == have) continue;
                    same = false;
                    difference = "pixel (" + std::to_string(x) + ", " +
                                 std::to_string((row - 1) * kCellHeight + y) + ") is " +
                                 hexColour(have) + " instead of " + hexColour(want);
                }
            }
            if (same) continue;
            // Every wrong cell is counted, but only the first is described, which keeps the
            // message short when the whole screen differs.
            if (++wrongCells > 1) continue;
            const TextCell& want =
                expected[static_cast<std::size_t>((row - 1) * kColumns + column - 1)];
            // The pixel difference comes first because both cells can read the same, for instance
            // when only the cursor differs: it is drawn into the expected pixels but is no part of
            // the expected glyph.
            firstWrong = at(row, column) + ": " + difference + "; it reads as " +
                         describe(screen.cell(row, column)) + ", expected glyph " +
                         std::to_string(want.glyph) + " in " + std::to_string(want.foreground) +
                         " on " + std::to_string(want.background);
        }
    }
    if (wrongCells == 0) return testing::AssertionSuccess();
    return testing::AssertionFailure()
           << wrongCells << " cells differ; the first at " << firstWrong;
}

testing::AssertionResult pixelRowsAre(const ScreenImage& screen, int top, int bottom,
                                      PixelRgb colour) {
    // Here the rows are pixel rows, counted from 0 with `bottom` included, so `bottom` must be
    // below the height before pixel() may be called.
    if (bottom >= screen.height())
        return testing::AssertionFailure() << "the window is only " << screen.height() << " high";
    for (int y = top; y <= bottom; ++y)
        for (int x = 0; x < screen.width(); ++x)
            if (screen.pixel(x, y) != colour)
                return testing::AssertionFailure()
                       << "pixel (" << x << ", " << y << ") is " << hexColour(screen.pixel(x, y))
                       << " instead of " << hexColour(colour);
    return testing::AssertionSuccess();
}

ScreenCheck popupHolds(const std::string& text) {
    // The text is captured by copy, since the check is called after popupHolds has returned and
    // its argument may be gone.
    return [text](const ScreenImage& screen) {
        for (int row = 4; row <= 33; ++row)
            if (screen.text(row, 16, 85).find(text) != std::string::npos) {
                // The first row that contains the text decides: if its colours are wrong the check
                // fails, even if a later row holds the text too. The colours must hold across
                // columns 16 to 85, not just under the text.
                if (auto green = hasColours(screen, row, 16, 85, 0, 2); !green) return green;
                return testing::AssertionSuccess();
            }
        return testing::AssertionFailure() << "the popup does not show \"" << text << "\"";
    };
}

// This also succeeds while no popup is on the screen, so it says something only once popupHolds
// has shown that the popup is there.
ScreenCheck noCheckFails() {
    return [](const ScreenImage& screen) {
        for (int row = 4; row <= 33; ++row) {
            const std::string text = screen.text(row, 16, 85);
            if (text.find("KLOPT NIET") != std::string::npos ||
                text.find("klopt niet") != std::string::npos)
                return testing::AssertionFailure() << "a check failed on a sound image: " << text;
        }
        return testing::AssertionSuccess();
    };
}

} // namespace e2e
