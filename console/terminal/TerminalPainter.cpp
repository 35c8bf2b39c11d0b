#include "console/terminal/TerminalPainter.h"

#include "console/Cp437.h"
#include "console/Palette.h"

#include <cstdio>

namespace {

constexpr std::string_view kHideCursor = "\x1b[?25l";
constexpr std::string_view kShowCursor = "\x1b[?25h";

void appendNumber(std::string& out, int n) {
    char digits[12];
    const int length = std::snprintf(digits, sizeof digits, "%d", n);
    out.append(digits, static_cast<std::size_t>(length));
}

// ANSI numbers the colours red = 1, blue = 4; CGA has blue as bit 0 and red as bit 2.
int ansiColour(int cga) {
    return (cga & 1) << 2 | (cga & 2) | (cga & 4) >> 2;
}

} // namespace

std::string_view TerminalPainter::enterSequence() {
    // the alternate screen (saving the cursor), auto-wrap off, cursor hidden
    return "\x1b[?1049h\x1b[?7l\x1b[?25l";
}

std::string TerminalPainter::leaveSequence() const {
    std::string out = "\x1b[0m";
    if (cursorShapeSet_) out += traits_.linuxConsole ? "\x1b[?0c" : "\x1b[0 q";
    out += "\x1b[?7h\x1b[?25h\x1b[?1049l";
    return out;
}

void TerminalPainter::moveTo(std::string& out, int row, int column) {
    if (row == row_ && column == column_) return;
    out += "\x1b[";
    appendNumber(out, row);
    if (column != 1) {
        out += ';';
        appendNumber(out, column);
    }
    out += 'H';
    row_ = row;
    column_ = column;
}

void TerminalPainter::colours(std::string& out, const TextCell& cell) {
    const int foreground = cell.foreground & 15;
    const int background = cell.background & 15;
    if (foreground == foreground_ && background == background_) return;
    out += "\x1b[0";
    if (traits_.colours == TerminalColours::Rgb) {
        for (const auto& [layer, index] : {std::pair{38, foreground}, std::pair{48, background}}) {
            const Rgb rgb = paletteColour(static_cast<std::uint8_t>(index));
            out += ';';
            appendNumber(out, layer);
            out += ";2";
            for (const int component : {rgb.red, rgb.green, rgb.blue}) {
                out += ';';
                appendNumber(out, component);
            }
        }
    } else {
        out += ';';
        appendNumber(out, (foreground & 8 ? 90 : 30) + ansiColour(foreground));
        out += ';';
        if (background & 8 && traits_.linuxConsole) {
            out += "5;";
            appendNumber(out, 40 + ansiColour(background));
        } else {
            appendNumber(out, (background & 8 ? 100 : 40) + ansiColour(background));
        }
    }
    out += 'm';
    foreground_ = foreground;
    background_ = background;
}

void TerminalPainter::showCursor(std::string& out, const LineCursor& cursor) {
    if (!cursor.visible) {
        if (shownCursor_.visible) out += kHideCursor;
    } else {
        if (!cursorShapeSet_) {
            out += traits_.linuxConsole ? "\x1b[?2c" : "\x1b[4 q"; // an underline, not blinking
            cursorShapeSet_ = true;
        }
        moveTo(out, cursor.row, cursor.column);
        out += kShowCursor;
    }
    shownCursor_ = cursor;
}

std::string TerminalPainter::frame(const CellGrid& cells, const LineCursor& cursor) {
    std::string out;
    if (!valid_) {
        out += "\x1b[0m\x1b[H\x1b[2J";
        row_ = column_ = 1;
        foreground_ = background_ = -1;
        shownCursor_.visible = true; // hidden below, whatever the terminal had
    }
    bool cellsChanged = false;
    for (int i = 0; i < kCells; ++i) {
        if (valid_ && cells[static_cast<std::size_t>(i)] == shown_[static_cast<std::size_t>(i)])
            continue;
        if (!cellsChanged && shownCursor_.visible) out += kHideCursor;
        cellsChanged = true;
        const TextCell& cell = cells[static_cast<std::size_t>(i)];
        moveTo(out, i / kColumns + 1, i % kColumns + 1);
        colours(out, cell);
        out += cp437Utf8(cell.glyph);
        // After the last column the cursor stays there or not, as the terminal's width has it.
        column_ = column_ < kColumns ? column_ + 1 : 0;
    }
    valid_ = true;
    shown_ = cells;
    if (cellsChanged) {
        if (shownCursor_.visible) shownCursor_.visible = false;
        showCursor(out, cursor);
    } else if (cursor != shownCursor_) {
        showCursor(out, cursor);
    }
    return out;
}

std::string TerminalPainter::tooSmall() {
    valid_ = false;
    std::string out = "\x1b[0m\x1b[?25l\x1b[H\x1b[2J";
    out += kTooSmallText;
    shownCursor_.visible = false;
    return out;
}
