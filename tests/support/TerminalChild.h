#pragma once

// The terminal tests' child side and what they compare: a picture drawn through the console,
// the terminal's settings kept in a file and read back, and where a line was shown.

#include "console/Console.h"
#include "console/Cp437.h"
#include "console/Palette.h"

#include "tests/support/PtyRun.h"
#include "tests/support/WorkDirectory.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <termios.h>
#include <unistd.h>
// Every glyph that print draws (7-10 and 13 are controls), in every colour pair, colour indices
// above 15 included, and the last cell of the screen.
inline void drawPicture(console::Console& console) {
    int n = 0;
    for (int glyph = 0; glyph < 256; ++glyph) {
        if (glyph >= 7 && glyph <= 10) continue;
        if (glyph == 13) continue;
        console.setColor(n % 16 + (n % 7 == 0 ? 16 : 0), n / 16 % 16);
        console.locate(1 + n / 100, 1 + n % 100);
        console.print(std::string(1, static_cast<char>(glyph)));
        ++n;
    }
    console.setColor(14, 1);
    console.locate(37, 100);
    console.print("Z");
    console.setColor(15, 0);
    console.locate(20, 1);
    console.print("ready");
}

// Where the picture on the terminal differs from the console's model, if anywhere.
inline testing::AssertionResult showsPicture(const TerminalModel& terminal,
                                             const console::TextScreen& expected) {
    if (!terminal.alternateActive())
        return testing::AssertionFailure() << "not on the alternate screen";
    for (int row = 1; row <= console::kRows; ++row) {
        for (int column = 1; column <= console::kColumns; ++column) {
            const console::TextCell& want = expected.cell(row, column);
            const TerminalModel::Cell& got = terminal.cell(row, column);
            if (got.character != console::cp437Character(want.glyph) ||
                got.foreground != console::paletteColour(want.foreground) ||
                got.background != console::paletteColour(want.background))
                return testing::AssertionFailure()
                       << "cell " << row << "," << column << " shows U+" << std::hex
                       << static_cast<unsigned>(got.character) << " for glyph " << std::dec
                       << int{want.glyph};
        }
    }
    return testing::AssertionSuccess();
}

inline console::TextScreen expectedPicture() {
    console::Console model;
    drawPicture(model);
    return model.snapshot();
}

// The child's side: the console opened on the terminal it was given, never on an X display.
inline void prepareChild(const char* colorTerm) {
    ::unsetenv("DISPLAY");
    if (colorTerm)
        ::setenv("COLORTERM", colorTerm, 1);
    else
        ::unsetenv("COLORTERM");
}

inline bool sameSettings(const termios& a, const termios& b) {
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
           a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

inline void saveSettings(const char* file) {
    termios t{};
    ::tcgetattr(STDIN_FILENO, &t);
    if (FILE* f = std::fopen(file, "wb")) {
        std::fwrite(&t, sizeof t, 1, f);
        std::fclose(f);
    }
}

inline termios loadSettings(const std::filesystem::path& file) {
    termios t{};
    const std::string bytes = readFile(file);
    if (bytes.size() == sizeof t) std::memcpy(&t, bytes.data(), sizeof t);
    return t;
}

inline constexpr int kChildFailed = 20;

inline bool shownOnTheMainScreen(const TerminalModel& terminal, const std::string& line) {
    for (int row = 1; row <= console::kRows; ++row)
        if (terminal.rowText(row, 1, static_cast<int>(line.size())) == line) return true;
    return false;
}
