#include "editor/PositionEntry.h"

#include "editor/Editor.h"
#include "editor/NumberText.h"

#include <cmath>

namespace {

struct FieldLayout {
    int column; // where the field starts on row 2
    int width;
};

FieldLayout layoutOf(PositionField field) {
    switch (field) {
    case PositionField::SectorHex: return {31, 8};
    case PositionField::SectorDecimal: return {46, 9};
    case PositionField::AddressHex: return {69, 10};
    case PositionField::AddressDecimal: return {86, 12};
    }
    return {31, 8};
}

void setSector(EditorState& state, double sector) {
    state.sectorNumber = sector;
    state.byteAddress = 512 * sector;
}

// Ten hexadecimal digits as two halves of five: the high half counts megabytes, the low half
// loses its nine lowest bits, so the address is a multiple of 512.
double hexAddress(const std::string& text) {
    const double high = hexValue(text.substr(0, 5)) * 1048576;
    const auto low = static_cast<std::int64_t>(hexValue(text.substr(5, 5))) & 0xFFE00;
    return static_cast<double>(low) + high;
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

std::string positionText(std::string_view line, int width) {
    std::string text = firstField(line);
    if (text.size() > static_cast<std::size_t>(width))
        text.erase(0, text.size() - static_cast<std::size_t>(width));
    return zeroPad(text, width);
}

void enterPosition(EditorState& state, PositionField field) {
    Console& console = state.console;
    const auto [column, width] = layoutOf(field);

    // The gap takes the colours the view left, so the field shows black in the grey bar.
    console.locate(2, column);
    console.print(std::string(static_cast<std::size_t>(width), ' '));
    console.locate(2, column);
    console.setColor(Cga::Black, Cga::LightGrey);
    console.print("? ");
    const std::string line = console.readLine();
    console.newLine();

    const std::string text = positionText(line, width);
    switch (field) {
    case PositionField::SectorHex: setSector(state, hexValue(text)); break;
    case PositionField::SectorDecimal: setSector(state, decimalValue(text)); break;
    case PositionField::AddressHex: state.byteAddress = hexAddress(text); break;
    case PositionField::AddressDecimal:
        state.byteAddress = 512 * std::floor(decimalValue(text) / 512);
        break;
    }

    console.locate(2, column);
    console.print(text);
    console.setColor(Cga::White, Cga::Black);
}
