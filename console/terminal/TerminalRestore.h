#pragma once

#include <cstddef>
#include <termios.h>

namespace console {

// Gives terminal `fd` back as it was found: CAN first when `cutOff` (the program stopped where
// it may have left a sequence half-written), then the `leave` bytes that end the program's
// modes, on the Linux console the keyboard mode `keyboardMode` with the lights showing the
// keyboard's own state again (-1: the keyboard is not touched), and the settings `saved`.
//
// The one restore of the back-end, its guard process and its crash handler alike: it makes
// system calls only and allocates nothing, so it is async-signal-safe and may run after fork in
// a program with threads.
void restoreTerminal(int fd, const termios& saved, int keyboardMode, const char* leave,
                     std::size_t leaveLength, bool cutOff);

// Writes all `size` bytes to `fd`, again after an interrupted write; gives up silently when the
// terminal is gone. Async-signal-safe, like the restore that uses it.
void writeAll(int fd, const char* data, std::size_t size);

} // namespace console
