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

// One row of the dump in two prints, one per colour pair, rather than one print per byte: the
// cells come out the same, for a fraction of the calls into the console.
void printDumpRow(Console& console, const BufferFile& buffer, int row, double byteAddress) {
    static constexpr char kHexDigits[] = "0123456789ABCDEF";
    std::string bytes = zeroPad(hexText(16 * row + byteAddress), 10) + "  ";
    char glyphs[16];
    for (int k = 0; k < 16; ++k) {
        const int byte = buffer.readByte(16 * row + k + 1);
        bytes += kHexDigits[byte >> 4 & 15];
        bytes += kHexDigits[byte & 15];
        bytes += ' ';
        glyphs[k] = static_cast<char>(displayGlyph(byte));
    }
    bytes += ' ';
    console.locate(0, 20);
    console.print(bytes);
    console.setColor(Cga::White, Cga::DarkGrey);
    console.print(std::string_view(glyphs, sizeof glyphs));
    console.setColor(Cga::White, Cga::Black);
    console.newLine();
}

} // namespace

void drawSectorView(EditorState& state) {
    Console& console = state.console;
    state.sectorNumber = state.byteAddress / 512;

    console.setColor(Cga::Black, Cga::LightGrey);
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

    console.setColor(Cga::White, Cga::Black);
    drawChsPanel(console, state.sectorNumber);
    console.locate(3, 0);

    if (!state.skipReread)
        state.runShell(readSectorCommand(deviceName(state), decimalText(state.sectorNumber)));

    const BufferFile buffer(kBufferFileName);
    for (int row = 0; row < 32; ++row)
        printDumpRow(console, buffer, row, state.byteAddress);
}
