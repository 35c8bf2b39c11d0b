/*
 * Paints the help as a green block of fixed Dutch lines over the view, holds it there until a key
 * comes, then clears the popup's margin. The text and the screen rows are tied together: the
 * layout sets the first and last row, and the build stops when the number of lines differs from
 * the rows between them.
 */
#include "editor/Editor.h"
#include "editor/PopupShadow.h"
#include "editor/ScreenLayout.h"
#include "editor/ScreenTexts.h"

#include <iterator>
#include <string>

namespace editor {

namespace Cga = console::Cga;
using console::Console;

namespace {

constexpr int kTop = layout::kHelpTop;
constexpr int kBottom = layout::kHelpBottom;

// `row` is a screen row from kTop to kBottom, not an index, and is not checked here. The strings
// are built on the first call and kept, so the returned reference stays valid.
const std::string& helpText(int row) {
    static const std::string blank(70, ' ');
    // Lines are padded to the 70 columns of `blank` to keep the block's right edge straight; the
    // assertion below counts lines, not widths. An escaped quote is one column on screen.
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
        "   F9              - Wat de sector betekent: structuur en controles.  ",
        "   F10             - Zoek bytes (hex of \"tekst\").                     ",
        "   u               - Laatste schrijfactie ongedaan maken.             ",
        "   o of l          - Sectoren opslaan in bestand of bestand schrijven.",
        "   Disks/partities die niet bestaan kunnen niet bereikt worden.       ",
        "   Het programma is niet begrensd, er kan gewoon verder gebladerd     ",
        "   worden na het indrukken van End. Dit omdat daar altijd nog een     ",
        "   stukje diskruimte is. Daar voorbij loopt-ie vast, kan geen kwaad.  ",
        "   Het programma werkt alleen in Administratormode.                   ",
        blank,
    };
    static_assert(std::size(lines) == kBottom - kTop + 1);
    return lines[row - kTop];
}

} // namespace

void showHelpPopup(EditorState& state) {
    Console& console = state.console;
    console.setColor(Cga::Black, Cga::Green);
    for (int row = kTop; row <= kBottom; ++row) {
        console.locate(row, layout::kPopupColumn);
        console.printLine(helpText(row));
    }
    drawPopupShadow(state, kTop, kBottom);

    // The key is dropped here and the key table gives back F1 for this command, so Esc closes the
    // popup without ending the program.
    console.waitKey(); // any key closes the popup, and does nothing else

    // The next redraw covers the rest.
    clearPopupMargin(console, kTop, kBottom);
}

} // namespace editor
