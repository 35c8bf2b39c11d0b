/*
 * Keeps the cell grid, cursor and colours, and turns printed bytes into cell changes. A full row
 * 37 does not scroll at once: print tracks the wrap in belowScreen while it runs and hands it over
 * in scrollPending_ at its end, so text may fill the last cell without moving the picture. The
 * next print carries out that scroll, while locate and placeCursor drop it. Drawing, scrolling and
 * the line mark record the rows they touch in dirty_, which takeDirtyRows hands out and clears.
 */
#include "console/TextScreen.h"

#include "console/KeyPress.h"

#include <algorithm>

namespace console {

void TextScreen::locate(int row, int column) {
    scrollPending_ = false;
    const bool rowOk = row == 0 || (row >= 1 && row <= kRows);
    const bool columnOk = column == 0 || (column >= 1 && column <= kColumns);
    // Both values are checked before either is used, so locate(5, 200) leaves the row alone too.
    if (!rowOk || !columnOk) return;
    if (row != 0) row_ = row;
    if (column != 0) column_ = column;
}

void TextScreen::setColor(int foreground, int background) {
    foreground_ = static_cast<std::uint8_t>(foreground);
    background_ = static_cast<std::uint8_t>(background);
}

// A wrap after column 100 of row 37 leaves the cursor logically below the screen; the scroll
// that makes room happens only when something is drawn there, or is left pending at the end.
void TextScreen::drawGlyphAtCursor(std::uint8_t glyph, bool& belowScreen) {
    if (belowScreen) {
        scrollUp();
        belowScreen = false;
    }
    cells_[index(row_, column_)] = {glyph, foreground_, background_};
    markRow(row_);
    if (++column_ > kColumns) {
        column_ = 1;
        if (row_ < kRows)
            ++row_;
        else
            belowScreen = true;
    }
}

int TextScreen::print(std::string_view bytes) {
    if (scrollPending_) {
        scrollUp();
        row_ = kRows;
        column_ = 1;
        scrollPending_ = false;
    }
    int bells = 0;
    bool belowScreen = false;
    for (const char ch : bytes) {
        const auto byte = static_cast<std::uint8_t>(ch);
        switch (byte) {
        case CharCode::Bell: ++bells; break;
        case CharCode::Backspace:
            if (column_ > 1) --column_;
            break;
        case CharCode::Tab:
            // Draws blanks up to the next stop, at column 9, 17 and so on: column 6 gets 3. From
            // column 100 there are 5, so 4 land on the next row.
            for (int n = 8 - (column_ - 1) % 8; n > 0; --n)
                drawGlyphAtCursor(' ', belowScreen);
            break;
        case CharCode::LineFeed:
            // The wrap is carried out before the line feed's own scroll, so the text moves up two
            // rows in all.
            if (belowScreen) {
                scrollUp();
                belowScreen = false;
            }
            column_ = 1;
            if (row_ < kRows)
                ++row_;
            else
                scrollUp();
            break;
        case CharCode::Enter: column_ = 1; break;
        default: drawGlyphAtCursor(byte, belowScreen); break;
        }
    }
    if (belowScreen) {
        row_ = kRows;
        column_ = kColumns;
        scrollPending_ = true;
    }
    return bells;
}

void TextScreen::scrollUp() {
    std::copy(cells_.begin() + kColumns, cells_.end(), cells_.begin());
    std::fill(cells_.end() - kColumns, cells_.end(), TextCell{' ', foreground_, background_});
    // The mark moves with the text under it; on row 1 it has nowhere to go and stays.
    if (lineCursor_.visible && lineCursor_.row > 1) --lineCursor_.row;
    dirty_ = (std::uint64_t{1} << kRows) - 1;
}

void TextScreen::putGlyph(int row, int column, std::uint8_t glyph) {
    cells_[index(row, column)] = {glyph, foreground_, background_};
    markRow(row);
}

void TextScreen::placeCursor(int row, int column) {
    scrollPending_ = false;
    row_ = row;
    column_ = column;
}

void TextScreen::placeCursorAtCell(int cell) {
    if (cell >= kCells) {
        placeCursor(kRows, kColumns);
        scrollPending_ = true;
    } else {
        placeCursor(cell / kColumns + 1, cell % kColumns + 1);
    }
}

void TextScreen::showLineCursor(int row, int column) {
    const LineCursor next{true, row, column, foreground_};
    if (next == lineCursor_) return;
    // The old row must be redrawn as well, or the mark would remain visible there.
    if (lineCursor_.visible) markRow(lineCursor_.row);
    lineCursor_ = next;
    markRow(row);
}

void TextScreen::hideLineCursor() {
    if (!lineCursor_.visible) return;
    lineCursor_.visible = false;
    markRow(lineCursor_.row);
}

std::uint64_t TextScreen::takeDirtyRows() {
    const std::uint64_t rows = dirty_;
    dirty_ = 0;
    return rows;
}

} // namespace console
