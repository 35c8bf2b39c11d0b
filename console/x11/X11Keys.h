#pragma once

#include "console/KeyPress.h"

namespace console {

// What one X key press delivers: `keysym` and the text that XLookupString gave for it with the
// modifiers held. Navigation and function keys become extended keys; a one-byte text becomes a
// character (Latin-1, Ctrl+letter 1-26); modifiers alone, F11, F12 and the keypad's navigation
// keys with Num Lock off deliver nothing.
KeyPress decodeX11Key(unsigned long keysym, const char* text, int length);

} // namespace console
