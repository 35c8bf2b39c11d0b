// The position entry of F5 to F8: the first-field and width rules on arbitrary lines, and the
// whole entry typed through the console into each field. Invariants: the field text as its rules
// define it, the position each field's rule gives, that text on the position bar and the bar
// beyond the field's room as it was, and no crash, undefined behaviour or cursor off the screen.

#include "editor/Editor.h"
#include "editor/NumberText.h"
#include "editor/PositionEntry.h"

#include "fuzz/Invariant.h"
#include "fuzz/PictureCheck.h"
#include "host/ShellDisks.h"
#include "tests/support/ScriptedInput.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace CharCode = console::CharCode;
using console::Console;
using console::kColumns;
using console::KeyPress;
using console::TextScreen;
using editor::decimalValue;
using editor::EditorState;
using editor::enterPosition;
using editor::firstField;
using editor::hexValue;
using editor::PositionField;
using editor::positionText;

namespace {

struct Field {
    PositionField field;
    int column;
    int width; // what shorter texts are padded to
    int room;  // the columns up to the next label, which longer ones may take
};

constexpr std::array<Field, 4> kFields = {{
    {PositionField::SectorHex, 31, 8, 10},
    {PositionField::SectorDecimal, 46, 9, 11},
    {PositionField::AddressHex, 69, 10, 12},
    {PositionField::AddressDecimal, 86, 12, 15},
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

void checkPositionText(std::string_view line, const Field& each) {
    const std::string field = firstField(line);
    const std::string text = positionText(line, each.width, each.room);
    const auto w = static_cast<std::size_t>(each.width);
    const std::size_t kept = std::min(field.size(), static_cast<std::size_t>(each.room));
    require(text.size() == (field.empty() ? w - 1 : std::max(w, kept)),
            "the field text is not as wide as its field, or as the typed text up to its room "
            "(one less when nothing was typed)");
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
    host::ShellDisks disks([](const std::string& line) {
        fail("the position entry ran a command: " + line);
        return 1;
    });
    EditorState state(console, disks);
    const TextScreen before = console.snapshot();
    enterPosition(state, field.field);
    checkPicture();

    const std::string text = positionText(typed, field.width, field.room);
    const TextScreen screen = console.snapshot();
    if (typed.size() < 3000) // longer echoes scroll the screen
        for (int column = field.column + field.room; column <= kColumns; ++column)
            require(screen.cell(2, column) == before.cell(2, column),
                    "the echo left a mark on the position bar beyond the field's room");
    for (std::size_t i = 0; i < text.size(); ++i)
        require(screen.cell(2, field.column + static_cast<int>(i)).glyph ==
                    static_cast<std::uint8_t>(text[i]),
                "the position bar does not show the field text");

    const double address = state.byteAddress;
    switch (field.field) {
    case PositionField::SectorHex:
        require(state.sectorNumber == hexValue(text) && state.sectorNumber < 1099511627776.0 &&
                    address == 512 * state.sectorNumber,
                "a hexadecimal sector entry gave another position");
        break;
    case PositionField::SectorDecimal:
        require(sameNumber(state.sectorNumber, decimalValue(text)) &&
                    sameNumber(address, 512 * state.sectorNumber),
                "a decimal sector entry gave another position");
        break;
    case PositionField::AddressHex:
        require(isWholeMultipleOf512(address) && address >= 0 && address < 281474976710656.0,
                "a hexadecimal address entry is no sector boundary below 2^48");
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
        checkPositionText(line, each);

    // Line entry inserts what it is typed; the control bytes would edit the entry instead.
    std::string typed;
    for (const char c : line)
        if (static_cast<std::uint8_t>(c) >= 32) typed += c;
    checkEntry(field, typed);
    return 0;
}
