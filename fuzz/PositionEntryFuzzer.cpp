// The position entry of F5 to F8: the first-field and width rules on arbitrary lines, and the
// whole entry typed through the console into each field. Invariants: the field text as its rules
// define it, the position each field's rule gives, that text on the position bar, and no crash,
// undefined behaviour or cursor off the screen.

#include "editor/Editor.h"
#include "editor/NumberText.h"
#include "editor/PositionEntry.h"
#include "fuzz/Invariant.h"
#include "fuzz/PictureCheck.h"
#include "tests/support/ScriptedInput.h"

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace {

struct Field {
    PositionField field;
    int column;
    int width;
};

constexpr std::array<Field, 4> kFields = {{
    {PositionField::SectorHex, 31, 8},
    {PositionField::SectorDecimal, 46, 9},
    {PositionField::AddressHex, 69, 10},
    {PositionField::AddressDecimal, 86, 12},
}};

// The first field is the line's own text from its first character after blanks and tabs (after
// the quote, for a quoted field), and ends where the line does, at its terminator or at 4096.
void checkFirstField(std::string_view line) {
    const std::string field = firstField(line);
    std::size_t start = std::min(line.find_first_not_of(" \t"), line.size());
    const bool quoted = start < line.size() && line[start] == '"';
    if (quoted) ++start;
    require(line.substr(start, field.size()) == field, "the first field is not the line's text");
    const std::size_t end = start + field.size();
    const char terminator = quoted ? '"' : ',';
    require(field.find(terminator) == std::string::npos, "the first field holds its terminator");
    require(field.size() == 4096 || end == line.size() || line[end] == terminator,
            "the first field ends early");
    require(field.size() <= 4096, "the first field is longer than 4096 characters");
}

void checkPositionText(std::string_view line, int width) {
    const std::string field = firstField(line);
    const std::string text = positionText(line, width);
    const auto w = static_cast<std::size_t>(width);
    require(text.size() == (field.empty() ? w - 1 : w),
            "the field text is not as wide as its field (one less when nothing was typed)");
    const std::size_t kept = std::min(field.size(), w);
    require(std::string_view(text).substr(text.size() - kept) ==
                std::string_view(field).substr(field.size() - kept),
            "the field text does not end with the first field's last characters");
    require(text.find_first_not_of('0') >= text.size() - kept, "the padding is not zeros");
}

bool isWholeMultipleOf512(double value) {
    return std::isfinite(value) && std::fmod(value, 512) == 0;
}

// The entry typed into `field`, with the rule the field applies to the text it shows.
void checkEntry(const Field& field, const std::string& typed) {
    Console console;
    ScriptedInput input(console);
    PictureCheck checkPicture(console);
    input.onWait = [&] { checkPicture(); };
    for (const char c : typed)
        input.append({KeyEvent::Type::Key, KeyPress::character(static_cast<std::uint8_t>(c))});
    input.append({KeyEvent::Type::Key, KeyPress::character(CharCode::Enter)});
    EditorState state(console, [](const std::string& line) {
        fail("the position entry ran a command: " + line);
        return 1;
    });
    enterPosition(state, field.field);
    checkPicture();

    const std::string text = positionText(typed, field.width);
    const TextScreen screen = console.snapshot();
    for (std::size_t i = 0; i < text.size(); ++i)
        require(screen.cell(2, field.column + static_cast<int>(i)).glyph ==
                    static_cast<std::uint8_t>(text[i]),
                "the position bar does not show the field text");

    const double address = state.byteAddress;
    switch (field.field) {
    case PositionField::SectorHex:
        require(state.sectorNumber == hexValue(text) && state.sectorNumber < 4294967296.0 &&
                    address == 512 * state.sectorNumber,
                "a hexadecimal sector entry gave another position");
        break;
    case PositionField::SectorDecimal:
        require(sameNumber(state.sectorNumber, decimalValue(text)) &&
                    sameNumber(address, 512 * state.sectorNumber),
                "a decimal sector entry gave another position");
        break;
    case PositionField::AddressHex:
        require(isWholeMultipleOf512(address) && address >= 0 && address < 1099511627776.0,
                "a hexadecimal address entry is no sector boundary below 2^40");
        if (text.find_first_not_of("0123456789ABCDEFabcdef") == std::string::npos)
            require(address == 512 * std::floor(hexValue(text) / 512),
                    "a hexadecimal address entry is not the typed address cut down to a sector");
        break;
    case PositionField::AddressDecimal: {
        const double typedAddress = decimalValue(text);
        if (!std::isfinite(typedAddress)) {
            require(sameNumber(address, typedAddress), "a decimal address entry lost its value");
            break;
        }
        require(isWholeMultipleOf512(address), "a decimal address entry is no sector boundary");
        if (std::fabs(typedAddress) < 4503599627370496.0) // where the subtraction is exact
            require(address <= typedAddress && typedAddress - address < 512,
                    "a decimal address entry is not cut down to the sector it lies in");
        break;
    }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const Field& field = kFields[data[0] % kFields.size()];
    const std::string_view line(reinterpret_cast<const char*>(data + 1), size - 1);
    checkFirstField(line);
    for (const Field& each : kFields)
        checkPositionText(line, each.width);

    // Line entry inserts what it is typed; the control bytes would edit the entry instead.
    std::string typed;
    for (const char c : line)
        if (static_cast<std::uint8_t>(c) >= 32) typed += c;
    checkEntry(field, typed);
    return 0;
}
