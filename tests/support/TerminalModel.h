/*
 * Turns the bytes a program writes to its terminal into a grid of coloured characters that a test
 * can look up by row and column. Bytes pass one at a time through a small state machine, which
 * puts text into the screen in force and hands each finished control sequence to a dispatcher that
 * changes cursor, colours, modes or screen. The two screens share one cursor and one pair of
 * current colours, but each has its own cells and keyboard flags. Replies to queries pile up until
 * the test takes them, and whatever is not understood lands in the list of complaints, which a
 * test has to check itself.
 */
#pragma once

#include "console/Palette.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// A small terminal emulator for tests: it understands exactly the sequences the terminal back-end
// may send (and the lines of tmux's capture-pane -e), keeps the main and the alternate screen
// apart as terminals do, answers the queries the back-end asks, and records anything else as a
// complaint, so that a stray control byte or an unknown sequence fails the test.
class TerminalModel {
public:
    // The defaults are a blank in light grey on black. They double as the colours that SGR 0, 39
    // and 49 return to, so changing them changes what a reset means.
    struct Cell {
        char32_t character = U' ';
        console::Rgb foreground{170, 170, 170};
        console::Rgb background{0, 0, 0};
    };

    struct Screen {
        std::vector<Cell> cells;
        std::vector<int> kittyFlags; // the stack of the kitty keyboard protocol
    };

    TerminalModel(int rows, int columns, bool speaksKitty = false)
        : rows_(rows)
        , columns_(columns)
        , speaksKitty_(speaksKitty) {
        // Cells lie row after row in one vector, and both screens have the same size, so one index
        // formula serves both.
        main_.cells.resize(static_cast<std::size_t>(rows * columns));
        alternate_.cells.resize(main_.cells.size());
    }

    // capture-pane lines: line feeds and carriage returns are taken, not complained about.
    void acceptLineEnds() { lineEnds_ = true; }
    // Wipes both screens and sends the cursor home. Modes, current colours, keyboard flags and a
    // half-read sequence stay as they were.
    void resize(int rows, int columns) {
        rows_ = rows;
        columns_ = columns;
        main_.cells.assign(static_cast<std::size_t>(rows * columns), Cell{});
        alternate_.cells.assign(main_.cells.size(), Cell{});
        row_ = column_ = 1;
    }

    // The parser's state outlives the call, so a sequence or a UTF-8 character may be split
    // anywhere between two calls.
    void feed(std::string_view bytes) {
        for (const char c : bytes)
            feedByte(static_cast<unsigned char>(c));
    }

    // What the terminal answered to queries since the last call.
    std::string takeAnswers() { return std::exchange(answers_, {}); }

    const Screen& screen() const { return alternateActive_ ? alternate_ : main_; }
    const Screen& alternateScreen() const { return alternate_; }
    const Cell& cell(int row, int column) const { return cellOn(screen(), row, column); }
    // Rows and columns count from 1, as in the terminal's own sequences: with 100 columns, row 2
    // column 1 is index 100. Nothing checks the range, so callers must stay within the screen.
    const Cell& cellOn(const Screen& s, int row, int column) const {
        return s.cells[static_cast<std::size_t>((row - 1) * columns_ + (column - 1))];
    }
    // The ASCII characters of a row of the screen in force, or of the alternate screen even
    // after the program has left it; other characters read as '?'.
    std::string rowText(int row, int first = 1, int last = -1) const {
        return rowTextOn(screen(), row, first, last);
    }
    std::string alternateRowText(int row, int first = 1, int last = -1) const {
        return rowTextOn(alternate_, row, first, last);
    }

    bool alternateActive() const { return alternateActive_; }
    bool cursorVisible() const { return cursorVisible_; }
    bool autoWrap() const { return autoWrap_; }
    bool focusReports() const { return focusReports_; }
    int cursorShape() const { return cursorShape_; }
    int row() const { return row_; }
    int column() const { return column_; }
    int bells() const { return bells_; }
    int screenSwitches() const { return screenSwitches_; }
    const std::vector<std::string>& complaints() const { return complaints_; }

private:
    enum class State { Text, Escape, Csi };

    Screen& active() { return alternateActive_ ? alternate_ : main_; }
    Cell& at(int row, int column) {
        return active().cells[static_cast<std::size_t>((row - 1) * columns_ + (column - 1))];
    }
    std::string rowTextOn(const Screen& s, int row, int first, int last) const {
        // A negative last column means the right edge. The result has one byte per cell, so an
        // offset in the string matches a column even where the cell holds a non-ASCII character.
        if (last < 0) last = columns_;
        std::string text;
        for (int column = first; column <= last; ++column) {
            const char32_t c = cellOn(s, row, column).character;
            text += c < 0x80 ? static_cast<char>(c) : '?';
        }
        return text;
    }
    void complain(std::string what) { complaints_.push_back(std::move(what)); }

    void feedByte(unsigned char b) {
        switch (state_) {
        case State::Escape:
            if (b == '[') {
                state_ = State::Csi;
                sequence_.clear();
            } else {
                // Only ESC [ opens a sequence here. After any other pair both bytes are used up
                // and reading goes on as text.
                complain("ESC " + std::string(1, static_cast<char>(b)));
                state_ = State::Text;
            }
            return;
        case State::Csi:
            if (b == 0x18) { // CAN cuts the sequence off
                state_ = State::Text;
            } else if (b >= 0x40 && b <= 0x7E) {
                state_ = State::Text;
                controlSequence(sequence_, static_cast<char>(b));
            } else if (b >= 0x20 && b < 0x40) {
                // Parameters and intermediates are kept unparsed, including a leading '?' and the
                // space in "2 q", because the dispatcher tells sequences apart by them.
                sequence_ += static_cast<char>(b);
            } else {
                complain("control byte inside a sequence");
                state_ = State::Text;
            }
            return;
        case State::Text: break;
        }
        if (utf8Left_ > 0) {
            // A byte that does not continue the character ends it with a complaint and then falls
            // through to be read afresh, so an ESC or a letter after a cut-off character is not
            // lost.
            if ((b & 0xC0) != 0x80) {
                complain("broken UTF-8");
                utf8Left_ = 0;
            } else {
                // Each continuation byte adds six bits: E2 94 82 goes from 02 to 94 to 2502, the
                // vertical line.
                utf8_ = utf8_ << 6 | (b & 0x3F);
                if (--utf8Left_ == 0) put(utf8_);
                return;
            }
        }
        if (b == 0x1B) {
            state_ = State::Escape;
        } else if (b == 0x07) {
            ++bells_;
        } else if (b == 0x18) {
        } else if (lineEnds_ && b == '\n') {
            // A line feed also returns to column 1, so lines ending in a bare line feed start at
            // the left. There is no scrolling: on the last row the cursor stays on that row.
            if (row_ < rows_) ++row_;
            column_ = 1;
        } else if (lineEnds_ && b == '\r') {
            column_ = 1;
        } else if (b < 0x20 || b == 0x7F) {
            complain("raw control byte " + std::to_string(b));
        } else if (b < 0x80) {
            put(b);
        } else if (b >= 0xC2 && b <= 0xDF) {
            // The lead byte gives its payload bits and the number of bytes still to come. C0, C1
            // and anything above F4 cannot start valid UTF-8 and end in the complaint below.
            utf8_ = b & 0x1F;
            utf8Left_ = 1;
        } else if (b >= 0xE0 && b <= 0xEF) {
            utf8_ = b & 0x0F;
            utf8Left_ = 2;
        } else if (b >= 0xF0 && b <= 0xF4) {
            utf8_ = b & 0x07;
            utf8Left_ = 3;
        } else {
            complain("broken UTF-8");
        }
    }

    void put(char32_t c) {
        // Wrapping is put off until the next character. In 100 columns, writing column 100 leaves
        // the cursor at 101, and only another character moves it to the next row, so the bottom
        // right cell can be filled without disturbing anything. The cursor may still stand at 101
        // when wrapping is switched off, hence the step back.
        if (column_ > columns_) {
            if (!autoWrap_) {
                column_ = columns_;
            } else {
                column_ = 1;
                if (row_ < rows_) ++row_;
            }
        }
        at(row_, column_) = {c, foreground_, background_};
        ++column_;
        // Without wrapping the cursor stays on the last column, and further characters overwrite
        // that cell.
        if (column_ > columns_ && !autoWrap_) column_ = columns_;
    }

    // Splits parameters at semicolons, with -1 for one left out: "5;;7" gives 5, -1, 7, and an
    // empty text gives a single -1. Other characters, such as the space in "2 q", are skipped.
    static std::vector<int> numbers(std::string_view text) {
        std::vector<int> values;
        int value = -1;
        for (const char c : text) {
            if (c >= '0' && c <= '9') {
                value = (value < 0 ? 0 : value) * 10 + (c - '0');
            } else if (c == ';') {
                values.push_back(value);
                value = -1;
            }
        }
        values.push_back(value);
        return values;
    }

    static console::Rgb standard(int ansi, bool bright) {
        // ANSI has red in bit 0 and blue in bit 2, the CGA palette the other way round, so those
        // bits change places: ANSI 1 (red) becomes 4, and 3 becomes 6. Bright colours lie 8
        // further on.
        const int cga = (ansi & 1) << 2 | (ansi & 2) | (ansi & 4) >> 2;
        return console::kCgaPalette[static_cast<std::size_t>(cga + (bright ? 8 : 0))];
    }

    void selectGraphics(const std::vector<int>& p) {
        bool blink = false;
        int backgroundAnsi = -1;
        for (std::size_t i = 0; i < p.size(); ++i) {
            // A parameter left out counts as 0, which makes a bare ESC [ m a reset.
            const int v = p[i] < 0 ? 0 : p[i];
            if (v == 0) {
                foreground_ = Cell{}.foreground;
                background_ = Cell{}.background;
            } else if (v == 5) {
                blink = true;
            } else if (v >= 30 && v <= 37) {
                foreground_ = standard(v - 30, false);
            } else if (v >= 90 && v <= 97) {
                foreground_ = standard(v - 90, true);
            } else if (v >= 40 && v <= 47) {
                backgroundAnsi = v - 40;
                background_ = standard(v - 40, false);
            } else if (v >= 100 && v <= 107) {
                background_ = standard(v - 100, true);
            } else if ((v == 38 || v == 48) && i + 4 < p.size() && p[i + 1] == 2) {
                const console::Rgb rgb{static_cast<std::uint8_t>(p[i + 2]),
                                       static_cast<std::uint8_t>(p[i + 3]),
                                       static_cast<std::uint8_t>(p[i + 4])};
                (v == 38 ? foreground_ : background_) = rgb;
                // Skips the 2 and the three components; otherwise a red value of 5 would be read
                // as blink.
                i += 4;
            } else if (v == 39) {
                foreground_ = Cell{}.foreground;
            } else if (v == 49) {
                background_ = Cell{}.background;
            } else {
                complain("SGR " + std::to_string(v));
            }
        }
        // The Linux console shows blink as a bright background.
        if (blink && backgroundAnsi >= 0) background_ = standard(backgroundAnsi, true);
    }

    void privateMode(int mode, bool set) {
        switch (mode) {
        case 1049: // the alternate screen, saving the cursor on the way in, as xterm does
            // Only real changes count, and a repeated switch neither clears the screen nor
            // overwrites the saved cursor.
            if (set != alternateActive_) ++screenSwitches_;
            if (set && !alternateActive_) {
                // Cleared on the way in, not on the way out, so the last picture can still be read
                // after the program has left.
                alternate_.cells.assign(main_.cells.size(), Cell{});
                savedRow_ = row_;
                savedColumn_ = column_;
            } else if (!set && alternateActive_) {
                row_ = savedRow_;
                column_ = savedColumn_;
            }
            alternateActive_ = set;
            break;
        case 7: autoWrap_ = set; break;
        case 25: cursorVisible_ = set; break;
        case 1004: focusReports_ = set; break;
        default: complain("private mode " + std::to_string(mode));
        }
    }

    void controlSequence(const std::string& body, char final) {
        const char prefix =
            !body.empty() && (body[0] == '?' || body[0] == '>' || body[0] == '<') ? body[0] : 0;
        const std::string params = prefix ? body.substr(1) : body;
        const bool space = !params.empty() && params.back() == ' ';
        const std::vector<int> p = numbers(params);
        // Gives the fallback for a parameter that is missing or left empty: ";5H" means row 1,
        // column 5.
        const auto arg = [&](std::size_t i, int fallback) {
            return i < p.size() && p[i] >= 0 ? p[i] : fallback;
        };
        if (prefix == '?' && (final == 'h' || final == 'l')) {
            for (const int mode : p)
                privateMode(mode, final == 'h');
        } else if (prefix == '?' && final == 'u') {
            // A terminal without the protocol stays silent, and the query is no complaint either.
            if (speaksKitty_) {
                const auto& stack = active().kittyFlags;
                answers_ += "\x1b[?" + std::to_string(stack.empty() ? 0 : stack.back()) + "u";
            }
        } else if (prefix == '>' && final == 'u') {
            // The flags go on the stack of the screen in force, so those pushed on the alternate
            // screen are not seen on the main one.
            if (speaksKitty_) active().kittyFlags.push_back(arg(0, 0));
        } else if (prefix == '<' && final == 'u') {
            auto& stack = active().kittyFlags;
            for (int n = arg(0, 1); n > 0 && !stack.empty(); --n)
                stack.pop_back();
        } else if (prefix == 0 && final == 'c') {
            answers_ += "\x1b[?62;22c";
        } else if (prefix == '?' && final == 'c') {
            // The added 100 keeps the two kinds of cursor sequence apart: "?0c" reads as 100, "0
            // q" as 0.
            cursorShape_ = 100 + arg(0, 0); // the Linux console's cursor sequence
        } else if (prefix == 0 && space && final == 'q') {
            cursorShape_ = arg(0, 0);
        } else if (prefix == 0 && final == 'H') {
            row_ = arg(0, 1);
            column_ = arg(1, 1);
        } else if (prefix == 0 && final == 'C') {
            column_ = std::min(column_ + arg(0, 1), columns_);
        } else if (prefix == 0 && final == 'J' && arg(0, 0) == 2) {
            // Erasing fills with the current colours, not the defaults, and leaves the cursor
            // where it is. Other forms of J are complaints.
            for (Cell& c : active().cells)
                c = {U' ', foreground_, background_};
        } else if (prefix == 0 && final == 'm') {
            selectGraphics(p);
        } else {
            complain("CSI " + body + final);
        }
    }

    int rows_;
    int columns_;
    bool speaksKitty_;
    bool lineEnds_ = false;
    Screen main_;
    Screen alternate_;
    bool alternateActive_ = false;
    bool cursorVisible_ = true;
    bool autoWrap_ = true;
    bool focusReports_ = false;
    int cursorShape_ = 0;
    int row_ = 1;
    // May be one past the last column while a wrap is pending.
    int column_ = 1;
    int savedRow_ = 1;
    int savedColumn_ = 1;
    // The colours for the next characters written; switching screens does not change them.
    console::Rgb foreground_ = Cell{}.foreground;
    console::Rgb background_ = Cell{}.background;
    State state_ = State::Text;
    std::string sequence_;
    char32_t utf8_ = 0;
    int utf8Left_ = 0;
    int bells_ = 0;
    int screenSwitches_ = 0;
    std::string answers_;
    std::vector<std::string> complaints_;
};
