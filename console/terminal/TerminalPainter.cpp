#include "console/terminal/TerminalPainter.h"

#include "console/Cp437.h"
#include "console/Palette.h"

#include <charconv>

namespace console {

namespace {

constexpr std::string_view kHideCursor = "\x1b[?25l";
constexpr std::string_view kShowCursor = "\x1b[?25h";

// A frame holds hundreds of numbers: the C library's formatted printing is slow for them.
void appendNumber(std::string& out, int n) {
    char digits[12];
    const char* end = std::to_chars(digits, digits + sizeof digits, n).ptr;
    out.append(digits, static_cast<std::size_t>(end - digits));
}

int digitCount(int n) {
    return n < 10 ? 1 : n < 100 ? 2 : 3;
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

void TerminalPainter::moveTo(std::string& out, const CellGrid& cells, int row, int column) {
    if (row != row_ || column <= column_ || column_ <= 0) {
        moveTo(out, row, column);
        return;
    }
    // Further along the same row: the unchanged cells in between may be shorter to send again
    // than a move, when they are in the colours in force.
    const int gap = column - column_;
    const std::size_t forward = gap == 1 ? 3 : 3 + static_cast<std::size_t>(digitCount(gap));
    const std::size_t first = static_cast<std::size_t>((row - 1) * kColumns + column_ - 1);
    std::string again;
    for (std::size_t i = first; i < first + static_cast<std::size_t>(gap); ++i) {
        const bool inForce =
            (cells[i].foreground & 15) == foreground_ && (cells[i].background & 15) == background_;
        if (inForce) again += cp437Utf8(cells[i].glyph);
        if (!inForce || again.size() > forward) {
            again = "\x1b[";
            if (gap != 1) appendNumber(again, gap);
            again += 'C';
            break;
        }
    }
    out += again;
    column_ = column;
}

void TerminalPainter::colours(std::string& out, const TextCell& cell) {
    const int foreground = cell.foreground & 15;
    const int background = cell.background & 15;
    if (foreground == foreground_ && background == background_) return;
    // Known colours change one layer at a time; the Linux console's bright backgrounds ride on
    // the blink attribute, which only a reset takes away.
    const bool both = foreground_ < 0 || background_ < 0 || traits_.linuxConsole;
    const bool setForeground = both || foreground != foreground_;
    const bool setBackground = both || background != background_;
    out += both ? "\x1b[0;" : "\x1b[";
    if (traits_.colours == TerminalColours::Rgb) {
        const auto layer = [&](int code, int index) {
            const Rgb rgb = paletteColour(static_cast<std::uint8_t>(index));
            appendNumber(out, code);
            out += ";2";
            for (const int component : {rgb.red, rgb.green, rgb.blue}) {
                out += ';';
                appendNumber(out, component);
            }
        };
        if (setForeground) layer(38, foreground);
        if (setForeground && setBackground) out += ';';
        if (setBackground) layer(48, background);
    } else {
        if (setForeground) appendNumber(out, (foreground & 8 ? 90 : 30) + ansiColour(foreground));
        if (setForeground && setBackground) out += ';';
        if (setBackground && background & 8 && traits_.linuxConsole) {
            out += "5;";
            appendNumber(out, 40 + ansiColour(background));
        } else if (setBackground) {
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
    // A PageDown's frame is some 3 KB: one allocation instead of one at every doubling.
    out.reserve(8192);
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
        moveTo(out, cells, i / kColumns + 1, i % kColumns + 1);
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

} // namespace console
