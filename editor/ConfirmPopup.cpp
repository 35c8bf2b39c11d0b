#include "editor/ConfirmPopup.h"

#include "editor/NumberText.h"

#include "host/BufferFile.h"

namespace {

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
    console.locate(17, 36);
    console.print(lowDigit(buffer.readByte(226)));
    for (int position = 227; position <= 236; ++position)
        console.print(" " + hexDigits(buffer.readByte(position)));
    console.print(" ");
    for (int row = 11; row <= 16; ++row) {
        console.locate(row, 66);
        console.printLine(lowDigit(buffer.readByte((row - 3) * 16 + 12)));
    }
}

// The Shift state that counts is the one sampled right after the poll that delivered the key.
bool nextKeyWithLeftShift(Console& console, KeyPress& key) {
    for (;;) {
        key = console.readKey();
        const bool shiftHeld = console.isLeftShiftDown();
        if (!key.isNone()) return shiftHeld;
        console.waitForKey();
    }
}

} // namespace

void drawConfirmPopup(EditorState& state, const std::vector<std::string>& rows) {
    Console& console = state.console;
    console.setColor(Cga::White, Cga::Red);
    for (int row = 10; row <= 16; ++row) {
        console.locate(row, 35);
        console.printLine(rows.at(static_cast<std::size_t>(row - 10)));
    }
    drawShadow(console);
}

bool confirmWithLeftShift(EditorState& state) {
    Console& console = state.console;
    int confirmCount = 0;
    KeyPress key;
    bool shiftHeld = nextKeyWithLeftShift(console, key);
    if (key.is(KeyPress::character('J')) && shiftHeld) {
        confirmCount = 1;
        console.locate(15, 44);
        console.setColor(Cga::Yellow, Cga::Red);
        console.print("Shift-J");
        shiftHeld = nextKeyWithLeftShift(console, key);
        if (key.is(KeyPress::character('A')) && shiftHeld) {
            confirmCount = 2;
            console.locate(15, 55);
            console.setColor(Cga::Yellow, Cga::Red);
            console.print("Shift-A");
        }
    }
    console.waitUntilLeftShiftUp();
    return confirmCount == 2;
}

void coverHexColumns(Console& console) {
    for (int row = 3; row <= 34; ++row) {
        console.locate(row, 32);
        console.printLine(std::string(47, ' '));
    }
}
