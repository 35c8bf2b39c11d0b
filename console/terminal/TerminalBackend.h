#pragma once

#include "console/ScreenBackend.h"

#include <memory>
#include <optional>

namespace console {

class Console;

// The terminal that standard input and standard output both are, on descriptors of its own, so
// that the standard streams can be taken off it afterwards; none when they are not one terminal.
struct TerminalDescriptors {
    int in;
    int out;
};
std::optional<TerminalDescriptors> claimTerminal();

// The console on a claimed terminal. The terminal is left as it was found when the back-end
// goes, and on every signal that ends or stops the program; `ended` is told, with the terminal
// given back, when the terminal goes away or a signal that ends the program arrives.
std::unique_ptr<ScreenBackend> openTerminalScreen(Console& console, TerminalDescriptors terminal,
                                                  ScreenEndHandler ended);

} // namespace console
