#pragma once

namespace editor {

// Where everything stands on the 100 x 37 screen, rows from 1 at the top and columns from 1 at
// the left: every painter takes its places from here.

namespace layout {

inline constexpr int kTitleRow = 1;
inline constexpr int kPositionRow = 2;       // the position bar: labels and the four value fields
inline constexpr int kDeviceNameColumn = 12; // on the position bar, after "Harddisk: "

// The dump: 32 rows of 16 bytes, each row an address, the bytes in hex and their glyphs.
inline constexpr int kDumpTop = 3;
inline constexpr int kDumpBottom = 34;
inline constexpr int kAddressColumn = 19; // an eleventh digit's; ten digits begin at 20
inline constexpr int kHexColumn = 32;     // byte k's two digits at kHexColumn + 3k
inline constexpr int kHexLastColumn = 78; // the last byte's second digit
inline constexpr int kGlyphColumn = 81;   // byte k's glyph at kGlyphColumn + k

inline constexpr int hexColumnOf(int k) {
    return kHexColumn + 3 * k;
}
inline constexpr int glyphColumnOf(int k) {
    return kGlyphColumn + k;
}
// The dump row of the sector's byte `index`, 0 to 511.
inline constexpr int dumpRowOf(int index) {
    return kDumpTop + index / 16;
}

// The cylinder/head/sector panel at the left, under the position bar: a label, and its value
// on the row below, from column 1 up to the popups' column.
inline constexpr int kPanelColumn = 1;
inline constexpr int kPanelColumns = 15;
inline constexpr int kCylinderRow = 4;
inline constexpr int kHeadRow = 7;
inline constexpr int kSectorRow = 10;

// The key bar; the notices and the entries typed there take its row, the hints the two below.
inline constexpr int kKeyBarRow = 35;
inline constexpr int kHintRow = 36;

// The help and structure popups, from column 16 (right of the panel) over the dump; the help
// on rows 5 to 28, the structure view from row 4 down to row 33 at most, so that the shadow's row
// below it is still the dump's.
inline constexpr int kPopupColumn = 16;
inline constexpr int kHelpTop = 5;
inline constexpr int kHelpBottom = 28;
inline constexpr int kStructureTop = 4;
inline constexpr int kStructureLastRow = 33;

// The value fields of the position bar, each from its first column.
inline constexpr int kSectorHexColumn = 31;
inline constexpr int kSectorDecimalColumn = 46;
inline constexpr int kAddressHexColumn = 69;
inline constexpr int kAddressDecimalColumn = 86;

// An entry typed on the key bar's row: its prompt from column 2.
inline constexpr int kPromptColumn = 2;

// The red confirmation popup: rows 10 to 16 from column 35, its prompt on row 15 with the
// places of "Shift-J" and "Shift-A" in it.
inline constexpr int kConfirmTop = 10;
inline constexpr int kConfirmBottom = 16;
inline constexpr int kConfirmColumn = 35;
inline constexpr int kConfirmPromptRow = 15;
inline constexpr int kConfirmJColumn = 44;
inline constexpr int kConfirmAColumn = 55;

} // namespace layout

} // namespace editor
