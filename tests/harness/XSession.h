#pragma once

#include "tests/harness/ScreenImage.h"

#include <optional>
#include <string>
#include <string_view>

struct _XDisplay;

namespace e2e {

using WindowId = unsigned long;

struct WindowSize {
    int width = 0;
    int height = 0;
};

// The window's WM_NORMAL_HINTS, as far as resizing goes.
struct SizeHints {
    bool hasMinimum = false;
    bool hasMaximum = false;
    WindowSize minimum;
    WindowSize maximum;
};

// The test's own client connection to the display: it finds the program's window, types on the
// keyboard through XTest, plays the window manager's part for the close button and reads the
// window's pixels back. There is no window manager, so the top-level windows are the root's
// children.
class XSession {
public:
    // Throws std::runtime_error when the display cannot be opened or lacks XTest.
    explicit XSession(const std::string& display);
    ~XSession();
    XSession(const XSession&) = delete;
    XSession& operator=(const XSession&) = delete;

    // A top-level window whose WM_NAME is `name` and that is mapped, or 0.
    WindowId findViewableWindow(const std::string& name);
    bool exists(WindowId window);
    void focus(WindowId window);

    // Keys by their keysym names ("Shift_L", "Shift_R", "Next", "Escape", "j", "F2").
    void press(std::string_view key);
    void release(std::string_view key);
    void tap(std::string_view key);
    // Types each character with the key that gives it, holding Shift_L around those that need
    // Shift; also understands "\t", "\r" and "\x1b".
    void type(std::string_view text);

    // What a window manager sends when the user clicks the close button: WM_PROTOCOLS with
    // WM_DELETE_WINDOW.
    void requestClose(WindowId window);

    // The window's pixels, or none when it cannot be read (gone, unmapped).
    std::optional<ScreenImage> capture(WindowId window);
    WindowSize size(WindowId window);
    SizeHints sizeHints(WindowId window);

private:
    void sendKey(std::string_view key, bool down);
    unsigned keycodeOf(unsigned long keysym, std::string_view what);

    _XDisplay* display_ = nullptr;
};

} // namespace e2e
