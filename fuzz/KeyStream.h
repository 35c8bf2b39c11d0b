#pragma once

#include "console/KeyPress.h"
#include "tests/support/ScriptedInput.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

// The fuzzer's bytes as keyboard input. Bytes 32 to 255 type themselves; the bytes below 32 name
// the keys and Shift events the editor cares about, so that a mutation of one byte turns one key
// into another and short inputs reach the confirmation, the editor and the line entry alike.
//
//   00-07 F1-F8      08 Home     09 Up        0A PageUp   0B Left     0C Right    0D End
//   0E Down          0F PageDown 10 left Shift down       11 left Shift up
//   12 right Shift down          13 right Shift up        14 Delete   15 close button
//   16 Enter         17 Esc      18 Tab       19 Backspace 1A line feed 1B Bell
//   1C the next byte as a character code (0 counts as 1)
//   1D the next byte as an extended key's scan code
//   1E the next byte as a character typed with the left Shift held, as from a terminal
//   1F Insert

class ByteReader {
public:
    ByteReader(const std::uint8_t* data, std::size_t size)
        : data_(data)
        , size_(size) {}
    bool empty() const { return at_ == size_; }
    std::uint8_t next() { return empty() ? 0 : data_[at_++]; }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t at_ = 0;
};

inline KeyEvent nextKeyEvent(ByteReader& bytes) {
    using Type = KeyEvent::Type;
    static constexpr std::array<std::uint8_t, 16> kNamedExtended = {
        console::ScanCode::F1,      console::ScanCode::F2,     console::ScanCode::F3,
        console::ScanCode::F4,      console::ScanCode::F5,     console::ScanCode::F6,
        console::ScanCode::F7,      console::ScanCode::F8,     console::ScanCode::Home,
        console::ScanCode::Up,      console::ScanCode::PageUp, console::ScanCode::Left,
        console::ScanCode::Right,   console::ScanCode::End,    console::ScanCode::Down,
        console::ScanCode::PageDown};
    const auto character = [](std::uint8_t code) {
        return KeyEvent{Type::Key, console::KeyPress::character(code)};
    };
    const std::uint8_t byte = bytes.next();
    if (byte >= 32) return character(byte);
    if (byte < kNamedExtended.size())
        return {Type::Key, console::KeyPress::extended(kNamedExtended[byte])};
    switch (byte) {
    case 0x10: return {Type::LeftShiftDown, {}};
    case 0x11: return {Type::LeftShiftUp, {}};
    case 0x12: return {Type::RightShiftDown, {}};
    case 0x13: return {Type::RightShiftUp, {}};
    case 0x14: return {Type::Key, console::KeyPress::extended(console::ScanCode::Delete)};
    case 0x15: return {Type::Key, console::KeyPress::extended(console::ScanCode::CloseButton)};
    case 0x16: return character(console::CharCode::Enter);
    case 0x17: return character(console::CharCode::Esc);
    case 0x18: return character(console::CharCode::Tab);
    case 0x19: return character(console::CharCode::Backspace);
    case 0x1A: return character(console::CharCode::LineFeed);
    case 0x1B: return character(console::CharCode::Bell);
    case 0x1C: {
        const std::uint8_t code = bytes.next();
        return character(code == 0 ? 1 : code);
    }
    case 0x1D: return {Type::Key, console::KeyPress::extended(bytes.next())};
    case 0x1E: {
        const std::uint8_t code = bytes.next();
        return {Type::KeyWithLeftShift, console::KeyPress::character(code == 0 ? 1 : code)};
    }
    default: return {Type::Key, console::KeyPress::extended(console::ScanCode::Insert)};
    }
}

inline std::vector<KeyEvent> decodeKeyStream(ByteReader bytes) {
    std::vector<KeyEvent> events;
    while (!bytes.empty())
        events.push_back(nextKeyEvent(bytes));
    return events;
}

// What the events say about the left Shift key, read in order: the keys as typed, each with
// whether the left Shift counted as held for it, and whether the key is down at the end.
struct ShiftedKeys {
    struct Typed {
        console::KeyPress key;
        bool leftShift;
    };
    std::vector<Typed> keys;
    bool leftShiftDown = false;
};

inline ShiftedKeys shiftedKeys(std::span<const KeyEvent> events) {
    using Type = KeyEvent::Type;
    ShiftedKeys result;
    for (const KeyEvent& event : events) {
        switch (event.type) {
        case Type::Key: result.keys.push_back({event.key, result.leftShiftDown}); break;
        case Type::KeyWithLeftShift: result.keys.push_back({event.key, true}); break;
        case Type::LeftShiftDown: result.leftShiftDown = true; break;
        case Type::LeftShiftUp: result.leftShiftDown = false; break;
        default: break;
        }
    }
    return result;
}

// How many times the keys hold the complete write confirmation: F2, then "J" typed with the left
// Shift held, then "A" typed with the left Shift held, as three keys in a row.
inline int completeConfirmations(const ShiftedKeys& typed) {
    const auto& keys = typed.keys;
    int count = 0;
    for (std::size_t i = 0; i + 2 < keys.size(); ++i) {
        if (keys[i].key.is(console::KeyPress::extended(console::ScanCode::F2)) &&
            keys[i + 1].key.is(console::KeyPress::character('J')) && keys[i + 1].leftShift &&
            keys[i + 2].key.is(console::KeyPress::character('A')) && keys[i + 2].leftShift)
            ++count;
    }
    return count;
}
