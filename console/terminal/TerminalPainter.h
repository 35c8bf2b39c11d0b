#pragma once

#include "console/TextScreen.h"

#include <string>
#include <string_view>

namespace console {

// How a terminal takes colours: the 16 standard ones, or any RGB value (COLORTERM says so).
enum class TerminalColours { Standard, Rgb };

// What differs between terminals as far as drawing goes.
struct TerminalTraits {
    TerminalColours colours = TerminalColours::Standard;
    // The Linux console: bright backgrounds through the blink attribute, which its frame-buffer
    // console shows as a bright background, and its own cursor-shape sequence.
    bool linuxConsole = false;
};

// The text a terminal too small for the picture shows instead.
inline constexpr std::string_view kTooSmallText =
    "Maak het venster minstens 100 x 37 tekens groot.";
inline constexpr int kMinimumTerminalRows = kRows;
inline constexpr int kMinimumTerminalColumns = kColumns;

// Turns the screen model into the bytes that show it on a terminal, remembering what the
// terminal shows so that each frame sends only the cells that changed. The terminal must be in
// the state enterSequence leaves it in: auto-wrap off, cursor hidden.
class TerminalPainter {
public:
    explicit TerminalPainter(TerminalTraits traits)
        : traits_(traits) {}

    // What the terminal shows is unknown (it was resized, or given back and taken again): the
    // next frame clears it and draws every cell.
    void invalidate() { valid_ = false; }

    // The bytes that bring the terminal from what it shows to `cells` and `cursor`; "" when
    // they already match. The line-entry cursor becomes the terminal's cursor, an underline.
    std::string frame(const CellGrid& cells, const LineCursor& cursor);

    // One clear line asking for a larger terminal; the picture is drawn whole afterwards.
    std::string tooSmall();

    // The sequences that put the terminal into the painter's state, and back (given the
    // terminal's own cursor shape and colours again).
    static std::string_view enterSequence();
    std::string leaveSequence() const;

private:
    void moveTo(std::string& out, int row, int column);
    // The same, for the next changed cell of `cells`, the frame being drawn.
    void moveTo(std::string& out, const CellGrid& cells, int row, int column);
    void colours(std::string& out, const TextCell& cell);
    void showCursor(std::string& out, const LineCursor& cursor);

    TerminalTraits traits_;
    bool valid_ = false;
    CellGrid shown_{};
    LineCursor shownCursor_;
    bool cursorShapeSet_ = false;
    int row_ = 0; // where the terminal's cursor stands; 0 when unknown
    int column_ = 0;
    int foreground_ = -1; // the colours in force on the terminal; -1 when unknown
    int background_ = -1;
};

} // namespace console
