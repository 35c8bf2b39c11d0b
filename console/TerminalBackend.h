#pragma once

#include "console/ScreenBackend.h"

#include <memory>
#include <string_view>

class Console;

// Where the output of the shell commands goes while the console holds the terminal: a file in
// the working directory, beside the work files, started afresh by each run.
inline constexpr std::string_view kCommandOutputLog = "rsk01.log";

// The console on the terminal that standard input and standard output both are; null when they
// are not one terminal. The terminal is left as it was found when the back-end goes, and on
// every signal that ends or stops the program.
std::unique_ptr<ScreenBackend> openTerminalScreen(Console& console);
