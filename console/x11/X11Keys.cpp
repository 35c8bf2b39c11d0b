#include "console/x11/X11Keys.h"

#define XK_MISCELLANY
#define XK_LATIN1
#include <X11/keysymdef.h>

namespace console {

KeyPress decodeX11Key(unsigned long keysym, const char* text, int length) {
    // Works by offset, so XK_F4 gives ScanCode::F1 + 3.
    if (keysym >= XK_F1 && keysym <= XK_F10)
        return KeyPress::extended(static_cast<std::uint8_t>(ScanCode::F1 + (keysym - XK_F1)));
    switch (keysym) {
    case XK_Home: return KeyPress::extended(ScanCode::Home);
    case XK_Up: return KeyPress::extended(ScanCode::Up);
    case XK_Prior: return KeyPress::extended(ScanCode::PageUp);
    case XK_Left: return KeyPress::extended(ScanCode::Left);
    case XK_Right: return KeyPress::extended(ScanCode::Right);
    case XK_End: return KeyPress::extended(ScanCode::End);
    case XK_Down: return KeyPress::extended(ScanCode::Down);
    case XK_Next: return KeyPress::extended(ScanCode::PageDown);
    case XK_Insert: return KeyPress::extended(ScanCode::Insert);
    case XK_Delete: return KeyPress::extended(ScanCode::Delete);
    // The keypad without Num Lock: its navigation keys type nothing, though some give text.
    case XK_KP_Home:
    case XK_KP_Up:
    case XK_KP_Prior:
    case XK_KP_Left:
    case XK_KP_Begin:
    case XK_KP_Right:
    case XK_KP_End:
    case XK_KP_Down:
    case XK_KP_Next:
    case XK_KP_Insert:
    case XK_KP_Delete: return {};
    default: break;
    }
    // The cast keeps Latin-1 bytes above 127 positive: é becomes 233, also where char is signed.
    if (length == 1 && text[0] != '\0')
        return KeyPress::character(static_cast<std::uint8_t>(text[0]));
    return {};
}

} // namespace console
