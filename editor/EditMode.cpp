// The byte editor: a cursor over the 512 bytes of the dump, typing hexadecimal digits into the
// hex columns or characters into the glyph columns. Every typed byte goes straight into the
// buffer file; nothing reaches the disk from here.

#include "editor/Editor.h"
#include "editor/NumberText.h"
#include "editor/ScreenLayout.h"
#include "editor/Unreadable.h"

#include "host/BufferFile.h"

namespace editor {

namespace Cga = console::Cga;
namespace CharCode = console::CharCode;
namespace ScanCode = console::ScanCode;
using console::Console;
using console::KeyPress;
using host::BufferFile;

namespace {

enum class InputMode { Hex, Character };

struct EditCursor {
    int row = layout::kDumpTop;      // screen row, on the dump
    int column = layout::kHexColumn; // column of the cursor's hex digit
    int position = 1;                // buffer file position of the byte under the cursor, 1 to 512
    bool lowNibble = false;          // hex mode: on the byte's second digit
    InputMode inputMode = InputMode::Hex;

    int byteIndex() const { return (column - layout::kHexColumn) / 3; } // byte k of its row
    int glyphColumn() const { return layout::glyphColumnOf(byteIndex()); }
};

constexpr KeyPress kRight = KeyPress::extended(ScanCode::Right);
constexpr KeyPress kUp = KeyPress::extended(ScanCode::Up);
constexpr KeyPress kDown = KeyPress::extended(ScanCode::Down);

std::string hexDigit(int value) {
    return std::string(1, "0123456789ABCDEF"[value & 15]);
}
std::string hexDigits(int byte) {
    return hexDigit(byte >> 4) + hexDigit(byte);
}
std::string glyphOf(int byte) {
    return std::string(1, static_cast<char>(displayGlyph(byte)));
}

void printGlyphAt(Console& console, const EditCursor& cursor, int byte) {
    console.locate(cursor.row, cursor.glyphColumn());
    console.setColor(Cga::White, Cga::DarkGrey);
    console.print(glyphOf(byte));
    console.setColor(Cga::White, Cga::Black);
}

// Shows the cursor, waits for a key, and puts the cells back in the view's colours. The cursor
// is black on light green: in hex mode on the digit, with the byte's glyph white on red beside
// it; in character mode on the glyph, with both digits white on red.
KeyPress waitWithCursor(Console& console, EditCursor& cursor, int byte) {
    const bool hex = cursor.inputMode == InputMode::Hex;
    if (!hex && cursor.lowNibble) { // switched over from hex mode while on a low digit
        --cursor.column;
        cursor.lowNibble = false;
    }
    const std::string digits =
        hex ? hexDigit(cursor.lowNibble ? byte : byte >> 4) : hexDigits(byte);
    const auto paint = [&](int column, const std::string& text, bool cursorCell) {
        console.setColor(cursorCell ? Cga::Black : Cga::White,
                         cursorCell ? Cga::LightGreen : Cga::Red);
        console.locate(cursor.row, column);
        console.print(text);
    };
    paint(cursor.column, digits, hex);
    paint(cursor.glyphColumn(), glyphOf(byte), !hex);
    const KeyPress key = console.waitKey();
    console.setColor(Cga::White, Cga::Black);
    console.locate(cursor.row, cursor.column);
    console.print(digits);
    printGlyphAt(console, cursor, byte);
    return key;
}

// Typing a digit or a character moves the cursor on: `key` becomes a Right.
void typeHexDigit(Console& console, KeyPress& key, BufferFile& buffer, const EditCursor& cursor,
                  int byte) {
    int digit = key.code - '0';
    if (digit > 16) digit -= 7;
    const int newByte = cursor.lowNibble ? (byte & 240) + digit : digit * 16 + (byte & 15);
    buffer.writeByte(cursor.position, newByte);
    if (!cursor.lowNibble) {
        // The glyph follows in the next pass, whose cursor is on this byte's low digit.
        console.locate(cursor.row, cursor.column);
        console.print(hexDigits(newByte));
    } else {
        console.locate(cursor.row, cursor.column - 1);
        console.print(hexDigits(newByte));
        printGlyphAt(console, cursor, newByte);
    }
    key = kRight;
}

void typeCharacter(Console& console, KeyPress& key, BufferFile& buffer, const EditCursor& cursor) {
    const int newByte = key.code;
    buffer.writeByte(cursor.position, newByte);
    console.locate(cursor.row, cursor.column);
    console.print(hexDigit(newByte >> 4));
    console.locate(cursor.row, cursor.column + 1);
    console.print(hexDigit(newByte));
    printGlyphAt(console, cursor, newByte);
    key = kRight;
}

void handleCharacterKey(Console& console, KeyPress& key, BufferFile& buffer, EditCursor& cursor,
                        int byte) {
    const auto toggleMode = [&] {
        cursor.inputMode =
            cursor.inputMode == InputMode::Hex ? InputMode::Character : InputMode::Hex;
    };
    if (cursor.inputMode == InputMode::Hex) {
        if (key.is(KeyPress::character(CharCode::Tab))) toggleMode();
        if (key.isCharacter() && key.code >= '0' && key.code <= '9')
            typeHexDigit(console, key, buffer, cursor, byte);
        if (key.isCharacter() && key.code >= 'a' && key.code <= 'f')
            key = KeyPress::character(static_cast<std::uint8_t>(key.code - 32));
        if (key.isCharacter() && key.code >= 'A' && key.code <= 'F')
            typeHexDigit(console, key, buffer, cursor, byte);
    } else {
        if (key.is(KeyPress::character(CharCode::Tab))) toggleMode();
        if (key.isCharacter() && key.code > 31) typeCharacter(console, key, buffer, cursor);
    }
}

// Left and Right step through the digits (hex mode) or bytes in reading order; one that leaves
// the row becomes an Up or Down, which the checks after it carry out.
void moveCursor(KeyPress& key, EditCursor& cursor) {
    const bool hex = cursor.inputMode == InputMode::Hex;
    if (key.is(KeyPress::extended(ScanCode::Left))) {
        if (hex) {
            --cursor.column;
            cursor.lowNibble = !cursor.lowNibble;
            if (cursor.lowNibble) {
                --cursor.position;
                --cursor.column;
            }
        } else {
            --cursor.position;
            cursor.column -= 3;
        }
        if (cursor.column < layout::kHexColumn) {
            cursor.column = hex ? layout::kHexLastColumn : layout::kHexLastColumn - 1;
            cursor.position += 16;
            key = kUp;
        }
    }
    if (key.is(kRight)) {
        if (hex) {
            ++cursor.column;
            cursor.lowNibble = !cursor.lowNibble;
            if (!cursor.lowNibble) {
                ++cursor.position;
                ++cursor.column;
            }
        } else {
            ++cursor.position;
            cursor.column += 3;
        }
        if (cursor.column > layout::kHexLastColumn) {
            cursor.column = layout::kHexColumn;
            cursor.position -= 16;
            key = kDown;
        }
    }
    if (key.is(kUp)) {
        --cursor.row;
        cursor.position -= 16;
        if (cursor.row < layout::kDumpTop) {
            cursor.row = layout::kDumpBottom;
            cursor.position += 512;
        }
    }
    if (key.is(kDown)) {
        ++cursor.row;
        cursor.position += 16;
        if (cursor.row > layout::kDumpBottom) {
            cursor.row = layout::kDumpTop;
            cursor.position -= 512;
        }
    }
}

bool endsEditing(KeyPress key) {
    return key.is(KeyPress::character(CharCode::Enter)) ||
           key.is(KeyPress::character(CharCode::Esc));
}

} // namespace

void runEditMode(EditorState& state) {
    EditCursor cursor;
    startFromZerosWhenUnreadable(state);
    BufferFile buffer;
    KeyPress key;
    do {
        const int byte = buffer.readByte(cursor.position);
        key = waitWithCursor(state.console, cursor, byte);
        if (key.isCharacter()) handleCharacterKey(state.console, key, buffer, cursor, byte);
        if (key.isExtended()) moveCursor(key, cursor);
    } while (!endsEditing(key));
    if (key.is(KeyPress::character(CharCode::Enter))) state.keepScreen = true;
}

} // namespace editor
