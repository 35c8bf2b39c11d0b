#pragma once

#include "console/terminal/TerminalKeys.h"

#include <array>
#include <bitset>
#include <cstdint>
#include <string_view>
#include <vector>

namespace console {

// The Linux console's keyboard in medium-raw mode, where the console sends a key code for every
// press (and automatic repeat) and release instead of characters: the only way a console program
// learns which Shift key is down. The key codes are turned into keys here through a copy of the
// kernel's keymap, taken while the console was still translating keys itself.
//
// A keymap entry is the kernel's key symbol: a type and a value, K(type, value), or in Unicode
// mode a code point XOR 0xF000.
struct LinuxKeymap {
    static constexpr int kKeys = 128;
    static constexpr int kTables = 16; // Shift, AltGr, Ctrl and Alt in any combination
    // entries[modifiers][keyCode]; absent tables hold kNoSuchMap
    std::array<std::array<std::uint16_t, kKeys>, kTables> entries{};
    static constexpr std::uint16_t kNoSuchMap = 0x027F;

    LinuxKeymap() {
        for (auto& table : entries)
            table.fill(kNoSuchMap);
    }
};

// Turns medium-raw bytes into key events, keeping the state the kernel would: the modifiers held
// and the Caps Lock and Num Lock toggles. Pure: no system calls.
class LinuxKeyboard {
public:
    LinuxKeyboard(const LinuxKeymap& keymap, bool capsLock, bool numLock)
        : keymap_(keymap)
        , capsLock_(capsLock)
        , numLock_(numLock) {}

    // Decodes one key code from the front of `bytes` (one byte, or three for codes from 128):
    // a press with the key it types and the key code as keyId, or a release. A console switch
    // (Alt+F1 and the like, which the kernel leaves to the program in this mode) comes as
    // type SwitchConsole with the console's number in `value`.
    DecodedInput decode(std::string_view bytes);

    bool capsLock() const { return capsLock_; }
    bool numLock() const { return numLock_; }
    // The console has gone to another one: what was held there is released.
    void releaseAll();

private:
    KeyPress press(int keyCode, TerminalEvent& event);
    int modifiers() const;

    const LinuxKeymap& keymap_;
    bool capsLock_;
    bool numLock_;
    std::bitset<256> held_;
    std::array<int, 9>
        modifierKeysDown_{}; // by the kernel's modifier number, KG_SHIFT to KG_CAPSSHIFT
    int lockedModifiers_ = 0;
};

} // namespace console
