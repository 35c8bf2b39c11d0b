#include "editor/Editor.h"
#include "editor/Notice.h"
#include "editor/NumberText.h"
#include "editor/PositionFields.h"
#include "editor/ScreenLayout.h"
#include "editor/Unreadable.h"

#include "console/NumberStyle.h"

#include "host/BufferFile.h"
#include "host/WorkPlace.h"

#include <algorithm>
#include <cmath>

namespace editor {

namespace Cga = console::Cga;
using console::Console;
using console::numberText;
using host::BufferFile;
using host::workPlaceProblem;

namespace {

// A value of the panel from column 1, then at least `blanks` blanks and as many more as clear
// the panel's columns: what a longer value left there goes, however long it was.
void printPanelValue(Console& console, int row, const std::string& value, std::size_t blanks) {
    constexpr auto kPanelColumns = static_cast<std::size_t>(layout::kPanelColumns);
    console.locate(row, layout::kPanelColumn);
    console.print(
        value +
        std::string(std::max(blanks, kPanelColumns - std::min(kPanelColumns, value.size())), ' '));
}

// The cylinder/head/sector panel always translates with 255 heads and 63 sectors per track,
// whatever geometry the device reported. Head and sector come from 64-bit integers, so that they
// hold on disks past 2^31 sectors.
void drawChsPanel(Console& console, double sectorNumber) {
    const double cylinder = std::floor(sectorNumber / 16065);
    const auto head = static_cast<std::int32_t>(nearestInt64(std::floor(sectorNumber / 63)) % 255);
    const auto sector = static_cast<std::int32_t>(nearestInt64(sectorNumber) % 63 + 1);
    printPanelValue(console, layout::kCylinderRow + 1, numberText(cylinder), 4);
    printPanelValue(console, layout::kHeadRow + 1, numberText(head), 2);
    printPanelValue(console, layout::kSectorRow + 1, numberText(sector), 1);
}

// One row of the dump in two prints, one per colour pair, rather than one print per byte: the
// cells come out the same, for a fraction of the calls into the console.
// An unreadable sector shows no bytes at all: "??" and a middle dot, which no byte is shown as
// in the hexadecimal columns.
void printDumpRow(Console& console, const BufferFile& buffer, int row, double byteAddress,
                  bool unreadable) {
    static constexpr char kHexDigits[] = "0123456789ABCDEF";
    constexpr char kNoGlyph = static_cast<char>(250);
    std::string bytes = dumpAddressText(16 * row + byteAddress) + "  ";
    char glyphs[16];
    for (int k = 0; k < 16; ++k) {
        if (unreadable) {
            bytes += "?? ";
            glyphs[k] = kNoGlyph;
            continue;
        }
        const int byte = buffer.readByte(16 * row + k + 1);
        bytes += kHexDigits[byte >> 4 & 15];
        bytes += kHexDigits[byte & 15];
        bytes += ' ';
        glyphs[k] = static_cast<char>(displayGlyph(byte));
    }
    bytes += ' ';
    console.locate(0, layout::kAddressColumn); // row 0: the row it is on
    console.print(bytes);
    console.setColor(Cga::White, Cga::DarkGrey);
    console.print(std::string_view(glyphs, sizeof glyphs));
    console.setColor(Cga::White, Cga::Black);
    console.newLine();
}

// Columns 12 to 17: the longest name, "hda15", and the blank after it.
constexpr std::size_t kDeviceNameColumns = 6;

} // namespace

void drawDump(EditorState& state) {
    Console& console = state.console;
    console.locate(layout::kDumpTop, 0);
    const BufferFile buffer;
    for (int row = 0; row < 32; ++row)
        printDumpRow(console, buffer, row, state.byteAddress, state.screenUnreadable);
    markMatch(state, buffer);
}

void drawSectorView(EditorState& state) {
    Console& console = state.console;
    state.sectorNumber = state.byteAddress / 512;

    console.setColor(Cga::Black, Cga::LightGrey);
    const auto showField = [&](PositionField field, const std::string& text, double value) {
        const FieldLayout layout = layoutOf(field);
        console.locate(layout::kPositionRow, layout.column);
        console.print(fieldText(text, value < 0, layout));
    };
    showField(PositionField::SectorHex, hexText(state.sectorNumber), state.sectorNumber);
    showField(PositionField::SectorDecimal, decimalText(state.sectorNumber), state.sectorNumber);
    showField(PositionField::AddressHex, hexText(state.byteAddress), state.byteAddress);
    showField(PositionField::AddressDecimal, decimalText(state.byteAddress), state.byteAddress);
    // Up to the "Sector:" label, so that a shorter name after hda15 leaves no digit of it behind.
    std::string name = deviceName(state) + " ";
    if (name.size() < kDeviceNameColumns) name.resize(kDeviceNameColumns, ' ');
    console.locate(layout::kPositionRow, layout::kDeviceNameColumn);
    console.print(name);

    console.setColor(Cga::White, Cga::Black);
    drawChsPanel(console, state.sectorNumber);
    console.locate(layout::kDumpTop, 0);

    if (state.skipReread)
        state.screenUnreadable = false;
    else
        readScreenSector(state);

    drawDump(state);
    tellWhenPastTheEnd(state);
    tellWhenTheWorkDirectoryFails(state);
}

void tellWhenTheWorkDirectoryFails(EditorState& state) {
    const std::string& problem = workPlaceProblem();
    if (problem == state.workDirectorySaid) return;
    state.workDirectorySaid = problem;
    // The sector came from the disk all the same: only the copy the user sees is missing.
    if (!problem.empty() && !state.noticeShown)
        showNotice(state, " Werkmap: " + problem + "; het scherm toont de disk zelf",
                   NoticeKind::Warning);
}

} // namespace editor
