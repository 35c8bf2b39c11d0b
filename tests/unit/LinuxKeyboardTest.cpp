/*
 * Checks how key-code bytes become terminal events, using a small keymap built in memory. Helpers
 * spell the bytes of a press or release and the events expected for them, so a case reads as a
 * string of keys and a list of events. The main loop acts as the decoder's caller: it decodes from
 * the front of the buffer, keeps the event if there is one and drops the bytes used. Modifier and
 * lock state carries over from one call to the next, so the order of the bytes matters.
 */
#include "console/terminal/LinuxKeyboard.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace console;

namespace {

using Type = TerminalEvent::Type;

// A typed entry has its type in the high byte and its value in the low one: K(11, 'a') is 0x0B61.
constexpr std::uint16_t K(int type, int value) {
    return static_cast<std::uint16_t>(type << 8 | value);
}
// Flipping the top four bits keeps these entries apart from the typed ones: 0xE9 becomes 0xF0E9,
// and 0x20AC becomes 0xD0AC.
constexpr std::uint16_t unicode(int codePoint) {
    return static_cast<std::uint16_t>(codePoint ^ 0xF000);
}

// Key codes of a PC keyboard.
constexpr int kEsc = 1, kBackspace = 14, kA = 30, kZ = 44, kE = 18, kEnter = 28, kCtrl = 29,
              kLeftShift = 42, kRightShift = 54, kAlt = 56, kCapsLock = 58, kF1 = 59, kNumLock = 69,
              kPad7 = 71, kPadPlus = 78, kUp = 103, kPageDown = 109;
// Table numbers are sums of modifier weights, so Ctrl with Shift is table 4 + 1 = 5. Entries of
// type 7 give the weight as a bit number: the 2 for Ctrl means 1 << 2 = 4.
constexpr int kPlain = 0, kShifted = 1, kControl = 4, kAlted = 8;

// A small keymap in the kernel's terms, as KDGKBENT gives it in Unicode mode.
LinuxKeymap keymap() {
    LinuxKeymap map;
    for (const int table : {kPlain, kShifted, kControl, kControl | kShifted, kAlted}) {
        auto& t = map.entries[static_cast<std::size_t>(table)];
        t.fill(K(2, 0)); // holes
        // Modifiers stand in all five tables, so that a second Shift pressed while the first is
        // held is still found as a Shift.
        t[kLeftShift] = t[kRightShift] = K(7, 0);
        t[kCtrl] = K(7, 2);
        t[kAlt] = K(7, 3);
        t[kCapsLock] = K(2, 7);
        t[kNumLock] = K(2, 8);
        t[kEsc] = K(0, 27);
        t[kBackspace] = K(0, 127);
        t[kEnter] = K(0, 13);
        t[kF1] = K(1, 0);
        t[kUp] = K(6, 3);
        t[kPageDown] = K(1, 25);
        t[kPad7] = K(3, 7);
        t[kPadPlus] = K(3, 10);
    }
    map.entries[kPlain][kA] = K(11, 'a');
    map.entries[kShifted][kA] = K(11, 'A');
    map.entries[kControl][kA] = map.entries[kControl | kShifted][kA] = K(0, 1);
    map.entries[kControl][kZ] = K(0, 26);
    map.entries[kPlain][kE] = unicode(0xE9);
    map.entries[kShifted][kE] = unicode(0xC9);
    map.entries[kPlain][kZ] = unicode(0x20AC); // a code point outside Latin-1
    // The value counts consoles from 0 while the event counts from 1, so this entry is expected as
    // a switch to console 1.
    map.entries[kAlted][kF1] = K(5, 0);
    map.entries[kAlted][kA] = K(8, 'a');
    return map;
}

std::string down(int code) {
    return std::string(1, static_cast<char>(code));
}
std::string up(int code) {
    // The high bit marks a release: code 30 goes down as 0x1E and comes up as 0x9E. That leaves
    // seven bits, so codes from 128 on take a longer form.
    return std::string(1, static_cast<char>(code | 0x80));
}

TerminalEvent pressed(int code, KeyPress key) {
    return {Type::Press, key, code, 0};
}
TerminalEvent released(int code) {
    return {Type::Release, {}, code, 0};
}
KeyPress ch(int c) {
    return KeyPress::character(static_cast<std::uint8_t>(c));
}

struct KeyboardCase {
    const char* what;
    // A std::string and not a C string, because a long code contains a zero byte.
    std::string bytes;
    std::vector<TerminalEvent> expected;
    bool capsLock = false;
    bool numLock = false;
};

TEST(LinuxKeyboard, TurnsKeyCodesIntoTheKeysOfTheKeymap) {
    // A press whose entry types nothing still gives an event, with an empty key. Caps Lock changes
    // the type 11 entry of A but not the Unicode entry of E. Backspace is 127 in the keymap and 8
    // as a key. In the long code the first byte tells press (0x00) from release (0x80), and the
    // next two carry seven bits each: 1 * 128 + 5 = 133. An unmatched release of Shift must not
    // upset the count of held keys, so the A after it is still small.
    const KeyboardCase cases[] = {
        {"a letter", down(kA) + up(kA), {pressed(kA, ch('a')), released(kA)}},
        {"left Shift with a letter",
         down(kLeftShift) + down(kA) + up(kA) + up(kLeftShift),
         {pressed(kLeftShift, {}), pressed(kA, ch('A')), released(kA), released(kLeftShift)}},
        {"right Shift with a letter",
         down(kRightShift) + down(kA) + up(kRightShift) + down(kA),
         {pressed(kRightShift, {}), pressed(kA, ch('A')), released(kRightShift),
          pressed(kA, ch('a'))}},
        {"both Shift keys, one released",
         down(kLeftShift) + down(kRightShift) + up(kRightShift) + down(kA),
         {pressed(kLeftShift, {}), pressed(kRightShift, {}), released(kRightShift),
          pressed(kA, ch('A'))}},
        {"a held key repeats", down(kA) + down(kA), {pressed(kA, ch('a')), pressed(kA, ch('a'))}},
        {"Caps Lock toggles the letters only",
         down(kCapsLock) + up(kCapsLock) + down(kA) + down(kE),
         {pressed(kCapsLock, {}), released(kCapsLock), pressed(kA, ch('A')),
          pressed(kE, ch(0xE9))}},
        {"Caps Lock and Shift cancel out",
         down(kLeftShift) + down(kA),
         {pressed(kLeftShift, {}), pressed(kA, ch('a'))},
         true},
        {"Ctrl+letter",
         down(kCtrl) + down(kA) + down(kZ),
         {pressed(kCtrl, {}), pressed(kA, ch(1)), pressed(kZ, ch(26))}},
        {"Unicode entries", down(kE) + down(kZ), {pressed(kE, ch(0xE9)), pressed(kZ, {})}},
        {"Esc, Backspace, Enter",
         down(kEsc) + down(kBackspace) + down(kEnter),
         {pressed(kEsc, ch(27)), pressed(kBackspace, ch(8)), pressed(kEnter, ch(13))}},
        {"function and cursor keys",
         down(kF1) + down(kUp) + down(kPageDown),
         {pressed(kF1, KeyPress::extended(ScanCode::F1)),
          pressed(kUp, KeyPress::extended(ScanCode::Up)),
          pressed(kPageDown, KeyPress::extended(ScanCode::PageDown))}},
        {"keypad without Num Lock",
         down(kPad7) + down(kPadPlus),
         {pressed(kPad7, {}), pressed(kPadPlus, ch('+'))}},
        {"keypad with Num Lock", down(kPad7), {pressed(kPad7, ch('7'))}, false, true},
        {"Num Lock toggles",
         down(kNumLock) + up(kNumLock) + down(kPad7),
         {pressed(kNumLock, {}), released(kNumLock), pressed(kPad7, ch('7'))}},
        {"Alt+letter types the letter",
         down(kAlt) + down(kA),
         {pressed(kAlt, {}), pressed(kA, ch('a'))}},
        {"Alt+F1 switches consoles",
         down(kAlt) + down(kF1),
         {pressed(kAlt, {}), {Type::SwitchConsole, {}, kF1, 1}}},
        {"a code from 128 on",
         std::string("\x00\x81\x05", 3) + std::string("\x80\x81\x05", 3),
         {pressed(133, {}), released(133)}},
        {"a release without a press",
         up(kLeftShift) + down(kA),
         {released(kLeftShift), pressed(kA, ch('a'))}},
    };
    for (const KeyboardCase& c : cases) {
        const LinuxKeymap map = keymap();
        LinuxKeyboard keyboard(map, c.capsLock, c.numLock);
        std::vector<TerminalEvent> events;
        std::string bytes = c.bytes;
        while (!bytes.empty()) {
            const DecodedInput d = keyboard.decode(bytes);
            // A length of 0 asks for more bytes. Stopping here keeps a case with an incomplete
            // code from looping forever.
            ASSERT_GT(d.length, 0u) << c.what;
            if (d.hasEvent) events.push_back(d.event);
            bytes.erase(0, d.length);
        }
        EXPECT_EQ(events, c.expected) << c.what;
    }
}

TEST(LinuxKeyboard, WaitsForTheRestOfALongCode) {
    const LinuxKeymap map = keymap();
    LinuxKeyboard keyboard(map, false, false);
    // With one byte still to come nothing is consumed, so the caller can keep both bytes and try
    // again when the third arrives.
    EXPECT_EQ(keyboard.decode(std::string("\x00\x81", 2)).length, 0u);
}

TEST(LinuxKeyboard, ConsoleSwitchReleasesWhatWasHeld) {
    const LinuxKeymap map = keymap();
    LinuxKeyboard keyboard(map, false, false);
    keyboard.decode(down(kLeftShift));
    // No release byte for Shift is ever fed in, so without this call the A would come out as a
    // capital.
    keyboard.releaseAll();
    EXPECT_EQ(keyboard.decode(down(kA)).event, pressed(kA, ch('a')));
}

} // namespace
