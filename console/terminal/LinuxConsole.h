#pragma once

#include "console/terminal/LinuxKeyboard.h"

#include <memory>

namespace console {

// The Linux console's side of the terminal back-end, through the console's ioctls: its keyboard
// in medium-raw mode, decoded by a LinuxKeyboard over the kernel's keymap, the Caps Lock and
// Num Lock lights, and switching consoles, which the kernel leaves to the program in that mode.
class LinuxConsole {
public:
    // Whether `fd` is a Linux console: only one answers the keyboard type.
    static bool is(int fd);

    // The keyboard of console `fd`, when medium-raw mode can be had safely: from the console's
    // usual modes only (not where another program already reads raw codes), and with the keymap
    // read beforehand, since the kernel gives its Unicode entries only while the console is in
    // Unicode mode. Null otherwise.
    static std::unique_ptr<LinuxConsole> open(int fd);

    // The keyboard mode the console was found in, for giving the keyboard back.
    int foundMode() const { return foundMode_; }
    LinuxKeyboard& keys() { return *keys_; }

    // Medium-raw mode from here on, nothing held, and the lights set afresh.
    void takeKeyboard();
    // The console does not light Caps Lock and Num Lock in medium-raw mode; the lights follow
    // the keyboard's state here instead.
    void showLocks();
    // Goes to console `number`. What is held now is released there, out of our sight.
    void switchTo(int number);

private:
    LinuxConsole(int fd, int foundMode, bool capsLock, bool numLock);

    int fd_;
    int foundMode_;
    LinuxKeymap keymap_;
    std::unique_ptr<LinuxKeyboard> keys_;
    int lights_ = -1;
};

} // namespace console
