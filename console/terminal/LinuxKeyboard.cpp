/*
 * Turns medium-raw bytes into key events by following the kernel's keymap. decode splits off one
 * key code, with its press or release, and passes presses to press, which picks the keymap table
 * from the modifiers and translates the symbol found there by type. Held keys, modifier counts and
 * the two locks persist between calls, so bytes must be decoded in the order they arrive. A press
 * that types nothing still yields an event, with an empty key.
 */
#include "console/terminal/LinuxKeyboard.h"

namespace console {

namespace {

// The kernel's key symbol types and the values this keyboard gives a meaning.
constexpr int kLatin = 0;
constexpr int kFunction = 1;
constexpr int kSpecial = 2;
constexpr int kPad = 3;
constexpr int kConsole = 5;
constexpr int kCursor = 6;
constexpr int kShift = 7;
constexpr int kMeta = 8;
constexpr int kLock = 10;
constexpr int kLetter = 11;
constexpr int kTypes = 15; // anything from here on is a Unicode code point

constexpr int kEnter = 1;
constexpr int kCapsLock = 7;
constexpr int kNumLock = 8;
constexpr int kCapsOn = 13;
constexpr int kBareNumLock = 19;

constexpr int kShiftModifier = 0;
constexpr int kTableModifiers = 4; // Shift, AltGr, Ctrl, Alt select the table

// The high byte is the type, the low one the value: 0x0B61 is type 11, a letter, with value 0x61,
// 'a'.
int typeOf(std::uint16_t symbol) {
    return symbol >> 8;
}
int valueOf(std::uint16_t symbol) {
    return symbol & 0xFF;
}

// Both 0x7F and 0x08 become Backspace; zero, 0x80 to 0x9F and anything above 255 type nothing.
KeyPress character(int code) {
    if (code == 0x7F || code == 0x08) return KeyPress::character(CharCode::Backspace);
    if (code <= 0 || code > 255 || (code >= 0x80 && code < 0xA0)) return {};
    return KeyPress::character(static_cast<std::uint8_t>(code));
}

KeyPress extended(std::uint8_t scanCode) {
    return KeyPress::extended(scanCode);
}

KeyPress functionKey(int value) {
    if (value >= 0 && value <= 9) return extended(static_cast<std::uint8_t>(ScanCode::F1 + value));
    switch (value) {
    case 20: return extended(ScanCode::Home); // Find
    case 21: return extended(ScanCode::Insert);
    case 22: return extended(ScanCode::Delete); // Remove
    case 23: return extended(ScanCode::End);    // Select
    case 24: return extended(ScanCode::PageUp);
    case 25: return extended(ScanCode::PageDown);
    default: return {};
    }
}

KeyPress cursorKey(int value) {
    constexpr std::uint8_t keys[] = {ScanCode::Down, ScanCode::Left, ScanCode::Right, ScanCode::Up};
    return value >= 0 && value < 4 ? extended(keys[value]) : KeyPress{};
}

// The keypad: its operators and Enter always, its digits and point only with Num Lock on (off,
// they are the navigation keys that type nothing, as in the window).
KeyPress padKey(int value, bool numLock) {
    if (value <= 9) return numLock ? character('0' + value) : KeyPress{};
    // Indexed by value - 10, so 14 is the carriage return of the keypad's Enter; 17 is answered
    // before its '?' is reached.
    constexpr char operators[] = "+-*/\r,.?()";
    if (value == 16 || value == 15) return numLock ? character(operators[value - 10]) : KeyPress{};
    if (value == 17) return character(0xB1); // plus-minus
    if (value >= 10 && value <= 19) return character(operators[value - 10]);
    return {};
}

} // namespace

int LinuxKeyboard::modifiers() const {
    int mask = lockedModifiers_;
    // These are counts, not flags: with two keys for one modifier, letting go of one keeps it on.
    for (int m = 0; m < kTableModifiers; ++m)
        if (modifierKeysDown_[static_cast<std::size_t>(m)] > 0) mask |= 1 << m;
    return mask & (LinuxKeymap::kTables - 1);
}

void LinuxKeyboard::releaseAll() {
    held_.reset();
    modifierKeysDown_.fill(0);
}

KeyPress LinuxKeyboard::press(int keyCode, TerminalEvent& event) {
    const std::size_t key = static_cast<std::size_t>(keyCode);
    const bool repeat = held_.test(key);
    held_.set(key);
    if (keyCode >= LinuxKeymap::kKeys) return {};

    // Modifiers are looked up in the plain table on press and on release, so both find the same
    // counter whatever else is held.
    const std::uint16_t plain = keymap_.entries[0][key];
    if (typeOf(plain) == kShift) {
        // An autorepeat must not count again, since only one release will follow.
        if (!repeat && valueOf(plain) < static_cast<int>(modifierKeysDown_.size()))
            ++modifierKeysDown_[static_cast<std::size_t>(valueOf(plain))];
        return {};
    }
    const int mask = modifiers();
    std::uint16_t symbol = keymap_.entries[static_cast<std::size_t>(mask)][key];
    if (symbol == LinuxKeymap::kNoSuchMap) return {};
    // Unicode entries are stored with the 0xF000 bits flipped: 0xF0E4 gives 0xE4.
    if (typeOf(symbol) >= kTypes) return character((symbol ^ 0xF000) & 0xFFFF);

    if (typeOf(symbol) == kLetter && capsLock_) {
        // Caps Lock takes the letter from the table with Shift flipped, so Shift with Caps Lock
        // gives the unshifted letter.
        const std::uint16_t shifted =
            keymap_.entries[static_cast<std::size_t>(mask ^ (1 << kShiftModifier))][key];
        if (shifted != LinuxKeymap::kNoSuchMap) symbol = shifted;
    }
    const int value = valueOf(symbol);
    switch (typeOf(symbol)) {
    case kLatin:
    case kLetter:
    case kMeta: return character(value);
    case kFunction: return functionKey(value);
    case kCursor: return cursorKey(value);
    case kPad: return padKey(value, numLock_);
    case kConsole:
        event.type = TerminalEvent::Type::SwitchConsole;
        // Value 0 stands for console 1.
        event.value = value + 1;
        return {};
    case kLock:
        if (!repeat && value < kTableModifiers) lockedModifiers_ ^= 1 << value;
        return {};
    case kSpecial:
        if (value == kEnter) return KeyPress::character(CharCode::Enter);
        if (!repeat && value == kCapsLock) capsLock_ = !capsLock_;
        if (!repeat && value == kCapsOn) capsLock_ = true;
        if (!repeat && (value == kNumLock || value == kBareNumLock)) numLock_ = !numLock_;
        return {};
    default: return {}; // dead keys, Alt+keypad codes, Braille
    }
}

DecodedInput LinuxKeyboard::decode(std::string_view bytes) {
    if (bytes.empty()) return {};
    const auto first = static_cast<unsigned char>(bytes[0]);
    const bool release = first & 0x80;
    int keyCode = first & 0x7F;
    std::size_t length = 1;
    if (keyCode == 0) { // codes from 128 on: 0 (or 0x80), then the code in two 7-bit halves
        // A long code cut short gives an empty result rather than a code made from part of it.
        if (bytes.size() < 3) return {};
        // Bytes 0x00, 0x81, 0xC8 give 1 << 7 | 0x48, which is 200.
        keyCode = (static_cast<unsigned char>(bytes[1]) & 0x7F) << 7 |
                  (static_cast<unsigned char>(bytes[2]) & 0x7F);
        length = 3;
        // The length still covers all three bytes, though there is no event.
        if (keyCode > 255) return {length, false, {}};
    }

    TerminalEvent event{TerminalEvent::Type::Press, {}, keyCode, 0};
    if (release) {
        const auto key = static_cast<std::size_t>(keyCode);
        // After releaseAll a key can come up that is no longer held; its modifier count is then
        // left alone.
        if (held_.test(key) && keyCode < LinuxKeymap::kKeys) {
            const std::uint16_t plain = keymap_.entries[0][key];
            const auto m = static_cast<std::size_t>(valueOf(plain));
            if (typeOf(plain) == kShift && m < modifierKeysDown_.size() && modifierKeysDown_[m] > 0)
                --modifierKeysDown_[m];
        }
        held_.reset(key);
        event.type = TerminalEvent::Type::Release;
        return {length, true, event};
    }
    event.key = press(keyCode, event);
    return {length, true, event};
}

} // namespace console
