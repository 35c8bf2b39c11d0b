#include "editor/Editor.h"
#include "editor/NumberText.h"

#include "host/BufferFile.h"
#include "host/Commands.h"
#include "host/WorkFiles.h"

#include <cmath>

namespace {

// The cylinder/head/sector panel always translates with 255 heads and 63 sectors per track,
// whatever geometry the device reported.
void drawChsPanel(Console& console, double sectorNumber) {
    const double cylinder = std::floor(sectorNumber / 16065);
    const std::int32_t head = floorInt32(sectorNumber / 63) % 255;
    const std::int32_t sector = nearestInt32(sectorNumber) % 63 + 1;
    console.locate(5, 1);
    console.printNumber(cylinder);
    console.print("    ");
    console.locate(8, 1);
    console.printNumber(head);
    console.print("  ");
    console.locate(11, 1);
    console.printNumber(sector);
    console.print(" ");
}

std::string hexByte(int byte) {
    return zeroPad(hexText(byte), 2);
}

} // namespace

void drawSectorView(EditorState& state) {
    Console& console = state.console;
    state.sectorNumber = state.byteAddress / 512;

    console.setColor(0, 7);
    console.locate(2, 31);
    console.print(zeroPad(hexText(state.sectorNumber), 8));
    console.locate(2, 46);
    console.print(zeroPad(decimalText(state.sectorNumber), 9));
    console.locate(2, 69);
    console.print(zeroPad(hexText(state.byteAddress), 10));
    console.locate(2, 86);
    console.print(zeroPad(decimalText(state.byteAddress), 12));
    console.locate(2, 12);
    console.print(deviceName(state) + " ");

    console.setColor(15, 0);
    drawChsPanel(console, state.sectorNumber);
    console.locate(3, 0);

    if (!state.skipReread)
        state.runShell(readSectorCommand(deviceName(state), decimalText(state.sectorNumber)));

    const BufferFile buffer(kBufferFileName);
    for (int row = 0; row < 32; ++row) {
        console.locate(0, 20);
        console.print(zeroPad(hexText(16 * row + state.byteAddress), 10) + "  ");
        for (int k = 0; k < 16; ++k)
            console.print(hexByte(buffer.readByte(16 * row + k + 1)) + " ");
        console.print(" ");
        console.setColor(15, 8);
        for (int k = 0; k < 16; ++k) {
            const char glyph = static_cast<char>(displayGlyph(buffer.readByte(16 * row + k + 1)));
            console.print(std::string_view(&glyph, 1));
        }
        console.setColor(15, 0);
        console.newLine();
    }
}
