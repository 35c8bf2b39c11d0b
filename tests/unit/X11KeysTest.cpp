/*
 * Checks, row by row, which key press decodeX11Key makes of an X11 keysym and the text that came
 * with it. A row yields an extended code, a character, or nothing for a key the program ignores.
 */
#include "console/x11/X11Keys.h"

#define XK_MISCELLANY
#define XK_LATIN1
#include <X11/keysymdef.h>

#include <gtest/gtest.h>

using console::decodeX11Key;
using console::KeyPress;

namespace {

struct KeyCase {
    unsigned long keysym;
    const char* text;
    // Given apart from text because a NUL can be typed: "" with length 1 is one zero byte, with
    // length 0 no text.
    int length;
    KeyPress expected;
};

// Extended codes count up from F1 at 59, so F10 is 59 + 9 = 68. Text alone does not decide: both
// Delete keys bring 7F, but only the one off the keypad gives 83.
TEST(X11Keys, DecodeLikeTheKeyTable) {
    const KeyPress nothing{};
    const KeyCase cases[] = {
        {XK_F1, "", 0, KeyPress::extended(59)},
        {XK_F10, "", 0, KeyPress::extended(68)},
        {XK_F11, "", 0, nothing},
        {XK_F12, "", 0, nothing},
        {XK_Home, "", 0, KeyPress::extended(71)},
        {XK_Up, "", 0, KeyPress::extended(72)},
        {XK_Prior, "", 0, KeyPress::extended(73)},
        {XK_Left, "", 0, KeyPress::extended(75)},
        {XK_Right, "", 0, KeyPress::extended(77)},
        {XK_End, "", 0, KeyPress::extended(79)},
        {XK_Down, "", 0, KeyPress::extended(80)},
        {XK_Next, "", 0, KeyPress::extended(81)},
        {XK_Insert, "", 0, KeyPress::extended(82)},
        {XK_Delete, "\x7f", 1, KeyPress::extended(83)},
        {XK_KP_Delete, "\x7f", 1, nothing},
        {XK_KP_Home, "", 0, nothing},
        {XK_KP_7, "7", 1, KeyPress::character('7')},
        {XK_Shift_L, "", 0, nothing},
        {XK_Control_L, "", 0, nothing},
        {XK_Alt_L, "", 0, nothing},
        {XK_Return, "\r", 1, KeyPress::character(13)},
        {XK_BackSpace, "\b", 1, KeyPress::character(8)},
        {XK_Tab, "\t", 1, KeyPress::character(9)},
        {XK_Escape, "\x1b", 1, KeyPress::character(27)},
        {XK_J, "J", 1, KeyPress::character('J')},
        {XK_a, "\x01", 1, KeyPress::character(1)}, // Ctrl+A
        {XK_eacute, "\xe9", 1, KeyPress::character(0xE9)},
        {XK_2, "", 1, nothing}, // Ctrl+2 types a NUL, which is never delivered
    };
    // EXPECT_EQ lets the loop go on after a mismatch, so one run reports every wrong row, with its
    // keysym in hex.
    for (const KeyCase& c : cases)
        EXPECT_EQ(decodeX11Key(c.keysym, c.text, c.length), c.expected) << std::hex << c.keysym;
}

} // namespace
