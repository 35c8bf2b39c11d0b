#include "editor/PositionEntry.h"

#include "editor/Editor.h"
#include "editor/NumberText.h"
#include "editor/PositionFields.h"
#include "editor/ScreenLayout.h"

#include <cmath>

namespace editor {

namespace Cga = console::Cga;
using console::Console;
using console::kColumns;
using console::TextCell;
using console::TextScreen;

namespace {

void setSector(EditorState& state, double sector) {
    state.sectorNumber = sector;
    state.byteAddress = 512 * sector;
}

// The last five hexadecimal digits are the low half, which loses its nine lowest bits, so the
// address is a multiple of 512; all digits before them, the high half, count megabytes.
double hexAddress(const std::string& text) {
    const std::size_t split = text.size() > 5 ? text.size() - 5 : 0;
    const double high = hexValue(text.substr(0, split)) * 1048576;
    const auto low = static_cast<std::int64_t>(hexValue(text.substr(split))) & 0xFFE00;
    return static_cast<double>(low) + high;
}

// After the entry the position bar is as it was before it, but for the field being set: the
// echo's characters that ran past the field's room go, and the labels and values there come
// back, as do the blank columns left of the dump on row 3 for an echo that wrapped there. The
// room itself is left blank for the entered text.
void restoreAroundField(Console& console, const TextScreen& before, const FieldLayout& layout) {
    drawPositionLabels(console, layout.column, layout.column + layout.room - 1);
    const auto restore = [&](int row, int first, int last) {
        for (int column = first; column <= last; ++column) {
            const TextCell& cell = before.cell(row, column);
            console.locate(row, column);
            console.setColor(cell.foreground, cell.background);
            console.print(std::string(1, static_cast<char>(cell.glyph)));
        }
    };
    restore(2, layout.column + layout.room, kColumns);
    restore(3, 1, 18);
    console.setColor(Cga::Black, Cga::LightGrey);
}

} // namespace

std::string firstField(std::string_view line) {
    const auto start = line.find_first_not_of(" \t");
    line.remove_prefix(start == std::string_view::npos ? line.size() : start);
    std::string_view text;
    if (!line.empty() && line.front() == '"') {
        line.remove_prefix(1);
        text = line.substr(0, line.find('"'));
    } else {
        text = line.substr(0, line.find(','));
    }
    return std::string(text.substr(0, 4096));
}

std::string positionText(std::string_view line, int width, int room) {
    std::string text = firstField(line);
    if (text.size() > static_cast<std::size_t>(room))
        text.erase(0, text.size() - static_cast<std::size_t>(room));
    return text.size() > static_cast<std::size_t>(width) ? text : zeroPad(text, width);
}

void enterPosition(EditorState& state, PositionField field) {
    Console& console = state.console;
    const FieldLayout layout = layoutOf(field);
    const auto [column, width, room] = layout;
    const TextScreen before = console.snapshot();

    // The gap takes the colours the view left, so the field shows black in the grey bar.
    console.locate(layout::kPositionRow, column);
    console.print(std::string(static_cast<std::size_t>(width), ' '));
    console.locate(layout::kPositionRow, column);
    console.setColor(Cga::Black, Cga::LightGrey);
    console.print("? ");
    const std::string line = console.readLine();
    console.newLine();
    restoreAroundField(console, before, layout);

    const std::string text = positionText(line, width, room);
    switch (field) {
    case PositionField::SectorHex: setSector(state, hexValue(text)); break;
    case PositionField::SectorDecimal: setSector(state, decimalValue(text)); break;
    case PositionField::AddressHex: state.byteAddress = hexAddress(text); break;
    case PositionField::AddressDecimal:
        state.byteAddress = 512 * std::floor(decimalValue(text) / 512);
        break;
    }

    console.locate(layout::kPositionRow, column);
    console.print(text);
    console.setColor(Cga::White, Cga::Black);
}

} // namespace editor
