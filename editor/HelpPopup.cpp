#include "editor/Editor.h"
#include "editor/NumberText.h"
#include "editor/ScreenTexts.h"

#include "host/BufferFile.h"
#include "host/WorkFiles.h"

#include <string>

namespace {

const std::string& helpText(int row) {
    static const std::string blank(70, ' ');
    static const std::string lines[] = {
        blank,
        "   Quintaro Disk Manager 1.1 voor Linux. " + std::string(kMakerNotice) + "   ",
        blank,
        "   PageUp/PageDown - Sector omhoog of omlaag.                         ",
        "   Home/End        - Naar eerste of laatste sector.                   ",
        "   e               - Editmode. Met tab naar hex- of asciimode.        ",
        "                     Editmode afsluiten met Enter.                    ",
        "   F2              - Sector terugschrijven naar disk. (!)             ",
        "   h of s          - hda of sda of hdb of sdb enz.                    ",
        "   0               - De hele drive.                                   ",
        "   a, b, c, d      - hda of sda, hdb of sdb, hdc of sdc, hdd of sdd   ",
        "   1 tm 9/t0 tm t9 - 1e tm 9e partitie of 10e tm 19e partitie.        ",
        "   F5 tm F8        - Ga naar sector of adres (hex/decimaal).          ",
        "   F3 of F4        - Bewaar een sector of haal hem weer op.           ",
        "   Disks/partities die niet bestaan kunnen niet bereikt worden.       ",
        "   Het programma is niet begrensd, er kan gewoon verder gebladerd     ",
        "   worden na het indrukken van End. Dit omdat daar altijd nog een     ",
        "   stukje diskruimte is. Daar voorbij loopt-ie vast, kan geen kwaad.  ",
        "   Het programma werkt alleen in Administratormode.                   ",
        blank,
    };
    return lines[row - 5];
}

std::string glyphOf(int byte) {
    return std::string(1, static_cast<char>(displayGlyph(byte)));
}

// The strip below and right of the popup, printed again from its sources in dim colours: row 25
// of the dump from column 20, and the glyph column 86 from row 6 down.
void drawShadow(EditorState& state) {
    Console& console = state.console;
    console.setColor(Cga::LightGrey, Cga::Black);
    console.locate(0, 20);
    console.print(zeroPad(hexText(state.byteAddress + 352), 10));
    console.print("  ");
    const BufferFile buffer(kBufferFileName);
    for (int position = 353; position <= 368; ++position)
        console.print(zeroPad(hexText(buffer.readByte(position)), 2) + " ");
    console.print(" ");
    for (int position = 353; position <= 358; ++position)
        console.print(glyphOf(buffer.readByte(position)));
    for (int row = 6; row <= 25; ++row) {
        console.locate(row, 86);
        console.printLine(glyphOf(buffer.readByte(54 + 16 * (row - 6))));
    }
}

} // namespace

void showHelpPopup(EditorState& state) {
    Console& console = state.console;
    console.setColor(Cga::Black, Cga::Green);
    for (int row = 5; row <= 24; ++row) {
        console.locate(row, 16);
        console.printLine(helpText(row));
    }
    drawShadow(state);

    console.waitKey(); // any key closes the popup, and does nothing else

    // The next redraw covers the rest; columns 16 to 19 lie left of the dump.
    console.setColor(Cga::White, Cga::Black);
    for (int row = 5; row <= 24; ++row) {
        console.locate(row, 16);
        console.printLine("    ");
    }
}
