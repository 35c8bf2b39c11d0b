/*
 * Draws the confirmation popup with its shadow, reads the two confirming keys and blanks the hex
 * columns afterwards. The functions share only the screen and its current colours, which carry
 * over from one call to the next: the shadow is drawn last and leaves grey on black, and
 * coverHexColumns prints in whatever colour is set. The popup must therefore be drawn before the
 * keys are asked for.
 */
#include "editor/ConfirmPopup.h"

#include "editor/NumberText.h"
#include "editor/ScreenLayout.h"

#include "host/BufferFile.h"

namespace editor {

namespace Cga = console::Cga;
using console::Console;
using console::KeyPress;
using host::BufferFile;

namespace {

// Padded to two digits so that each byte fills the same columns as in the dump.
std::string hexDigits(int byte) {
    return zeroPad(hexText(byte), 2);
}
std::string lowDigit(int byte) {
    return hexText(byte & 15);
}

// The view under the strip below and right of the popup, dimmed, from the buffer file.
void drawShadow(Console& console) {
    console.setColor(Cga::LightGrey, Cga::Black);
    const BufferFile buffer;
    console.locate(layout::kConfirmBottom + 1, layout::kConfirmColumn + 1);
    // Positions count from 1 with 16 to a row, so 226 is the second byte of the row under the
    // popup. Only its low digit shows, because the strip starts one column right of the popup's
    // edge.
    console.print(lowDigit(buffer.readByte(226)));
    for (int position = 227; position <= 236; ++position)
        console.print(" " + hexDigits(buffer.readByte(position)));
    console.print(" ");
    for (int row = layout::kConfirmTop + 1; row <= layout::kConfirmBottom; ++row) {
        console.locate(row, layout::kConfirmColumn + 31);
        // The popup's right edge falls within the twelfth byte of each row: row 11 gives 8 * 16 +
        // 12 = 140, row 16 gives 220.
        console.printLine(lowDigit(buffer.readByte((row - 3) * 16 + 12)));
    }
}

// The Shift state that counts is the one sampled right after the poll that delivered the key.
bool nextKeyWithLeftShift(Console& console, KeyPress& key) {
    for (;;) {
        key = console.readKey();
        const bool shiftHeld = console.isLeftShiftDown();
        if (!key.isNone()) return shiftHeld;
        // An empty poll is dropped together with its Shift sample, and the wait avoids a busy
        // loop.
        console.waitForKey();
    }
}

} // namespace

std::string confirmRow(std::string text) {
    text.resize(31, ' ');
    return text;
}

void drawConfirmPopup(EditorState& state, const std::vector<std::string>& rows) {
    Console& console = state.console;
    console.setColor(Cga::White, Cga::Red);
    for (int row = layout::kConfirmTop; row <= layout::kConfirmBottom; ++row) {
        console.locate(row, layout::kConfirmColumn);
        // Seven rows are needed; at throws std::out_of_range for a shorter list, and extra rows
        // are ignored.
        console.printLine(rows.at(static_cast<std::size_t>(row - layout::kConfirmTop)));
    }
    drawShadow(console);
}

bool confirmWithLeftShift(EditorState& state) {
    Console& console = state.console;
    int confirmCount = 0;
    KeyPress key;
    bool shiftHeld = nextKeyWithLeftShift(console, key);
    // Both conditions are needed: a capital J from Caps Lock alone fails on Shift. After a wrong
    // first key the second is not read.
    if (key.is(KeyPress::character('J')) && shiftHeld) {
        confirmCount = 1;
        console.locate(layout::kConfirmPromptRow, layout::kConfirmJColumn);
        console.setColor(Cga::Yellow, Cga::Red);
        console.print("Shift-J");
        shiftHeld = nextKeyWithLeftShift(console, key);
        if (key.is(KeyPress::character('A')) && shiftHeld) {
            confirmCount = 2;
            console.locate(layout::kConfirmPromptRow, layout::kConfirmAColumn);
            console.setColor(Cga::Yellow, Cga::Red);
            console.print("Shift-A");
        }
    }
    // Done on every outcome, so a Shift still held does not run on into what follows.
    console.waitUntilLeftShiftUp();
    return confirmCount == 2;
}

void coverHexColumns(Console& console) {
    for (int row = layout::kDumpTop; row <= layout::kDumpBottom; ++row) {
        console.locate(row, layout::kHexColumn);
        // 47 columns are 16 bytes of two digits with 15 blanks between them.
        console.printLine(std::string(47, ' '));
    }
}

} // namespace editor
