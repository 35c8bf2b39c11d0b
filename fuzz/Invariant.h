#pragma once

#include "console/TextScreen.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

// A broken invariant ends the run the way a crash does, so that libFuzzer keeps the input.
[[noreturn]] inline void fail(const std::string& what) {
    std::fprintf(stderr, "invariant broken: %s\n", what.c_str());
    std::abort();
}

// The message is a literal, so that checking costs nothing when the invariant holds.
inline void require(bool holds, const char* what) {
    if (!holds) fail(what);
}

inline bool onScreen(int row, int column) {
    return row >= 1 && row <= console::kRows && column >= 1 && column <= console::kColumns;
}

// The print cursor, and the line-entry mark while it shows, lie on the screen.
inline void requireCursorOnScreen(const console::TextScreen& screen) {
    if (!onScreen(screen.row(), screen.column()))
        fail("print cursor at row " + std::to_string(screen.row()) + ", column " +
             std::to_string(screen.column()));
    const console::LineCursor& mark = screen.lineCursor();
    if (mark.visible && !onScreen(mark.row, mark.column))
        fail("line-entry mark at row " + std::to_string(mark.row) + ", column " +
             std::to_string(mark.column));
}

// Two results are the same number when their bits agree, or when both are NaN.
inline bool sameNumber(double a, double b) {
    return (std::isnan(a) && std::isnan(b)) || (a == b && std::signbit(a) == std::signbit(b));
}
