#pragma once

#include "console/ScreenBackend.h"

#include <memory>
#include <string_view>

namespace console {

class Console;

// A window of 800 x 600 pixels on the X display named by $DISPLAY, titled `title`, showing the
// console's cells and delivering its keys; null when no display can be opened. `ended` is told
// when the connection to the display breaks.
std::unique_ptr<ScreenBackend> openX11Screen(Console& console, std::string_view title,
                                             ScreenEndHandler ended);

} // namespace console
