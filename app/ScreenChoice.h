#pragma once

#include "console/ScreenBackend.h"

#include <memory>
#include <string_view>

namespace app {

// The editor's screen: a window when a display can be reached, else the terminal the program
// was started on, with the standard streams then sent to the command log; null when there is
// neither. Whichever goes away ends the program as host/ProgramEnd describes.
std::unique_ptr<console::ScreenBackend> openWindowOrTerminal(console::Console& console,
                                                             std::string_view title);

} // namespace app
