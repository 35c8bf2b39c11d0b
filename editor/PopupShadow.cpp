/*
 * Draws a popup's shadow by printing the covered dump cells again in dim colours, and blanks the
 * margin beside the popup. The shadow's text is rebuilt from the state's byte address and the
 * buffer file, not read off the screen, so both must still describe the dump being shown.
 */
#include "editor/PopupShadow.h"

#include "editor/NumberText.h"
#include "editor/ScreenLayout.h"

#include "host/BufferFile.h"

#include <string>

namespace editor {

namespace Cga = console::Cga;
using console::Console;
using host::BufferFile;

namespace {

std::string glyphOf(int byte) {
    return std::string(1, static_cast<char>(displayGlyph(byte)));
}

// The buffer position of byte k of dump row `row`.
long positionAt(int row, int k) {
    // Positions count from 1: the top dump row starts at 1, the next at 17.
    return (row - layout::kDumpTop) * 16 + k + 1;
}

} // namespace

void drawPopupShadow(EditorState& state, int top, int bottom) {
    Console& console = state.console;
    const int row = bottom + 1;
    console.setColor(Cga::LightGrey, Cga::Black);
    // The dump's address column starts at 20 and takes column 19 only for an eleventh digit.
    const std::string address = dumpAddressText(state.byteAddress + (row - layout::kDumpTop) * 16);
    const bool eleventhDigit = address.front() != ' ';
    console.locate(row, eleventhDigit ? layout::kAddressColumn : layout::kAddressColumn + 1);
    // Without an eleventh digit the leading blank is dropped and printing starts one column
    // further right, leaving the column before it untouched.
    console.print(eleventhDigit ? address : address.substr(1));
    console.print("  ");
    const BufferFile buffer;
    for (int k = 0; k < 16; ++k)
        console.print(zeroPad(hexText(buffer.readByte(positionAt(row, k))), 2) + " ");
    console.print(" ");
    for (int k = 0; k <= 5; ++k)
        console.print(glyphOf(buffer.readByte(positionAt(row, k))));
    // Starts one row below the top, which offsets the shadow from the popup's corner.
    for (int r = top + 1; r <= row; ++r) {
        console.locate(r, layout::glyphColumnOf(5));
        console.printLine(glyphOf(buffer.readByte(positionAt(r, 5))));
    }
}

void clearPopupMargin(Console& console, int top, int bottom) {
    console.setColor(Cga::White, Cga::Black);
    for (int row = top; row <= bottom; ++row) {
        console.locate(row, layout::kPopupColumn);
        console.printLine("    ");
    }
}

} // namespace editor
