#pragma once

#include "console/TextScreen.h"

#include <string>

// A screen row's glyphs as bytes, for comparing rows with literal strings.
inline std::string rowText(const console::TextScreen& screen, int row, int first = 1,
                           int last = console::kColumns) {
    std::string text;
    for (int column = first; column <= last; ++column)
        text += static_cast<char>(screen.cell(row, column).glyph);
    return text;
}

// True when every cell of the range has these colours.
inline bool rowColours(const console::TextScreen& screen, int row, int first, int last,
                       int foreground, int background) {
    for (int column = first; column <= last; ++column) {
        const console::TextCell& cell = screen.cell(row, column);
        if (cell.foreground != foreground || cell.background != background) return false;
    }
    return true;
}
