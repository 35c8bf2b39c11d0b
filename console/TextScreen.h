#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace console {

inline constexpr int kRows = 37;
inline constexpr int kColumns = 100;
inline constexpr int kCells = kRows * kColumns;

// One character cell: a code page 437 glyph and its colour indices.
struct TextCell {
    std::uint8_t glyph = 32;
    std::uint8_t foreground = 15;
    std::uint8_t background = 0;
    friend constexpr bool operator==(TextCell, TextCell) = default;
};

// The mark of the line entry: the bottom pixel row of one cell, in one colour.
struct LineCursor {
    bool visible = false;
    int row = 1;
    int column = 1;
    std::uint8_t colour = 15;
    friend constexpr bool operator==(LineCursor, LineCursor) = default;
};

using CellGrid = std::array<TextCell, kCells>;

// The text screen: 37 x 100 cells, a cursor and the current colours, and the printing rules
// that move the cursor, wrap and scroll. It knows nothing of windows or terminals; it only
// remembers which rows changed so that whoever shows it can copy just those.
class TextScreen {
public:
    // Rows and columns are 1-based. 0 keeps that coordinate; any other value off the screen
    // makes the whole call do nothing but cancel a pending scroll.
    void locate(int row, int column);
    void setColor(int foreground, int background);

    // Prints the bytes in order, with 7, 8, 9, 10 and 13 as controls and every other byte as a
    // glyph. Returns the number of bell bytes, which the caller rings.
    int print(std::string_view bytes);
    void newLine() { print("\n"); }

    // Scrolls rows 2-37 up one; row 37 becomes blanks in the current colours.
    void scrollUp();
    // Draws one glyph at a cell in the current colours without moving the cursor.
    void putGlyph(int row, int column, std::uint8_t glyph);
    // Puts the cursor on a cell, clearing a pending scroll; for callers that computed a cell.
    void placeCursor(int row, int column);
    // The same by cell index (0 = row 1, column 1); the index just past the last cell leaves the
    // cursor as a wrap past row 37 does: on row 37, column 100, with the scroll pending.
    void placeCursorAtCell(int cell);
    void showLineCursor(int row, int column);
    void hideLineCursor();

    const TextCell& cell(int row, int column) const { return cells_[index(row, column)]; }
    const CellGrid& cells() const { return cells_; }
    int row() const { return row_; }
    int column() const { return column_; }
    bool scrollPending() const { return scrollPending_; }
    std::uint8_t foreground() const { return foreground_; }
    std::uint8_t background() const { return background_; }
    const LineCursor& lineCursor() const { return lineCursor_; }

    // Rows changed since the last takeDirtyRows, bit r-1 for row r.
    std::uint64_t dirtyRows() const { return dirty_; }
    std::uint64_t takeDirtyRows();

private:
    static int index(int row, int column) { return (row - 1) * kColumns + (column - 1); }
    void markRow(int row) { dirty_ |= std::uint64_t{1} << (row - 1); }
    void drawGlyphAtCursor(std::uint8_t glyph, bool& belowScreen);

    CellGrid cells_{};
    int row_ = 1;
    int column_ = 1;
    bool scrollPending_ = false;
    std::uint8_t foreground_ = 15;
    std::uint8_t background_ = 0;
    LineCursor lineCursor_;
    std::uint64_t dirty_ = (std::uint64_t{1} << kRows) - 1;
};

} // namespace console
