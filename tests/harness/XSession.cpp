/*
 * Drives an X display from a test over the single Xlib connection that the constructor opens and
 * the destructor closes. Key names and characters become keysyms, keycodeOf turns those into
 * keycodes, and XTest plays them as if from the keyboard. They land in whichever window has the
 * input focus, so a test calls focus before it types. The methods that send something end in
 * XSync, so the server has processed the requests by the time they return. A question about a
 * window that is gone comes back as 0, false, an empty value or nullopt, which relies on the error
 * handler the constructor installs.
 */
#include "tests/harness/XSession.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <bit>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace e2e {

namespace {

// Xlib's default handler ends the process; a window that vanished under a request is an
// outcome the tests look at instead.
int ignoreError(Display*, XErrorEvent*) {
    // Xlib ignores the value. What counts is returning at all: the failed call then reports
    // failure to its own caller.
    return 0;
}

// A window without a WM_NAME and one that is already gone both give an empty string. The name
// belongs to Xlib's allocator, so it is copied before XFree.
std::string windowName(Display* display, Window window) {
    char* name = nullptr;
    if (!XFetchName(display, window, &name) || !name) return "";
    std::string text = name;
    XFree(name);
    return text;
}

// Scales one colour channel of a pixel to 0-255.
unsigned channel(unsigned long pixel, unsigned long mask) {
    // Without this, the shift below would be by the full width of the type, which is undefined,
    // and the division would be by zero.
    if (mask == 0) return 0;
    // Shifting by the mask's trailing zeros brings the channel down to bit 0. With mask 0xF800 and
    // pixel 0x8000, value is 16 and top is 31, so the result is 16 * 255 / 31 = 131. An 8-bit
    // channel has top 255 and comes out unchanged.
    const unsigned long value = (pixel & mask) >> std::countr_zero(mask);
    const unsigned long top = mask >> std::countr_zero(mask);
    return static_cast<unsigned>(value * 255 / top);
}

// Printable Latin-1 characters have keysyms equal to their codes, so only the control characters
// need a case. The cast through unsigned char keeps a byte above 127 from being sign-extended into
// a huge keysym.
unsigned long keysymOfCharacter(char c) {
    switch (c) {
    case '\t': return XK_Tab;
    case '\r':
    case '\n': return XK_Return;
    case '\x1b': return XK_Escape;
    case '\b': return XK_BackSpace;
    default: return static_cast<unsigned char>(c);
    }
}

} // namespace

XSession::XSession(const std::string& display) {
    display_ = XOpenDisplay(display.c_str());
    if (!display_) throw std::runtime_error("cannot open the display " + display);
    // The handler is one for the whole process, not one per connection, so it also covers any
    // other display the test opens through Xlib.
    XSetErrorHandler(ignoreError);
    int event = 0;
    int error = 0;
    int major = 0;
    int minor = 0;
    if (!XTestQueryExtension(display_, &event, &error, &major, &minor)) {
        // The destructor does not run for an object whose constructor throws, so the connection
        // has to be closed here.
        XCloseDisplay(display_);
        throw std::runtime_error("the display " + display + " has no XTest extension");
    }
}

XSession::~XSession() {
    XCloseDisplay(display_);
}

// XQueryTree lists the children from the bottom of the stack to the top, so of several viewable
// windows with the same name the lowest one is returned.
WindowId XSession::findViewableWindow(const std::string& name) {
    Window root = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display_, DefaultRootWindow(display_), &root, &parent, &children, &count))
        return 0;
    WindowId found = 0;
    for (unsigned i = 0; i < count && !found; ++i) {
        XWindowAttributes attributes{};
        // A window can vanish after the tree was read. Its name then comes back empty or its
        // attributes fail, and the search goes on with the next child.
        if (windowName(display_, children[i]) == name &&
            XGetWindowAttributes(display_, children[i], &attributes) &&
            attributes.map_state == IsViewable)
            found = children[i];
    }
    if (children) XFree(children);
    return found;
}

// An unmapped window still exists; only a destroyed one makes the request fail.
bool XSession::exists(WindowId window) {
    XWindowAttributes attributes{};
    return XGetWindowAttributes(display_, window, &attributes) != 0;
}

// The server refuses the focus to a window that is not viewable, and the error handler swallows
// that refusal, so wait until findViewableWindow has found the window before calling this.
void XSession::focus(WindowId window) {
    XSetInputFocus(display_, window, RevertToParent, CurrentTime);
    XSync(display_, False);
}

// `what` serves only the error text. Keycode 0 is Xlib's answer for a keysym that no key of the
// current layout carries.
unsigned XSession::keycodeOf(unsigned long keysym, std::string_view what) {
    const KeyCode code = XKeysymToKeycode(display_, keysym);
    if (code == 0) throw std::runtime_error("no key gives " + std::string(what));
    return code;
}

void XSession::sendKey(std::string_view key, bool down) {
    // A string_view need not end in a NUL, which XStringToKeysym requires.
    const std::string name(key);
    const KeySym keysym = XStringToKeysym(name.c_str());
    if (keysym == NoSymbol) throw std::runtime_error("no keysym is called " + name);
    // No modifier is added. A keysym found only on a key's shifted level gives the plain symbol
    // unless the test holds Shift itself.
    XTestFakeKeyEvent(display_, keycodeOf(keysym, name), down ? True : False, CurrentTime);
    XSync(display_, False);
}

void XSession::press(std::string_view key) {
    sendKey(key, true);
}
void XSession::release(std::string_view key) {
    sendKey(key, false);
}

void XSession::tap(std::string_view key) {
    press(key);
    release(key);
}

void XSession::type(std::string_view text) {
    const unsigned shift = keycodeOf(XK_Shift_L, "Shift_L");
    for (const char c : text) {
        const KeySym keysym = keysymOfCharacter(c);
        const std::string what = "the character " + std::to_string(static_cast<unsigned char>(c));
        const auto code = static_cast<KeyCode>(keycodeOf(keysym, what));
        bool shifted = false;
        // Level 0 is the key alone and level 1 the key with Shift. For 'A' the key's level 0 is
        // 'a', which differs, and level 1 matches, so Shift is held. A character on neither level
        // throws, after those before it have already been typed.
        if (XkbKeycodeToKeysym(display_, code, 0, 0) != keysym) {
            if (XkbKeycodeToKeysym(display_, code, 0, 1) != keysym)
                throw std::runtime_error("no plain or shifted key gives " + what);
            shifted = true;
        }
        // Shift goes down before the key and up after it within one character, so it cannot leak
        // into a plain character that follows.
        if (shifted) XTestFakeKeyEvent(display_, shift, True, CurrentTime);
        XTestFakeKeyEvent(display_, code, True, CurrentTime);
        XTestFakeKeyEvent(display_, code, False, CurrentTime);
        if (shifted) XTestFakeKeyEvent(display_, shift, False, CurrentTime);
        XSync(display_, False);
    }
}

void XSession::requestClose(WindowId window) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display_, "WM_PROTOCOLS", False);
    // With format 32 Xlib takes the data from the long array, even where a long has 64 bits.
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display_, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    // With an empty event mask the server delivers the event to the client that created the
    // window, whatever events that client selected. It is a request: the program decides whether
    // to close.
    XSendEvent(display_, window, False, NoEventMask, &event);
    XSync(display_, False);
}

std::optional<ScreenImage> XSession::capture(WindowId window) {
    XWindowAttributes attributes{};
    // XGetImage fails on a window that is not viewable, so that case is sorted out first.
    if (!XGetWindowAttributes(display_, window, &attributes) || attributes.map_state != IsViewable)
        return std::nullopt;
    XImage* image = XGetImage(display_, window, 0, 0, static_cast<unsigned>(attributes.width),
                              static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
    // The window can still go, or shrink below the size just read, between the two requests.
    if (!image) return std::nullopt;
    const int width = image->width;
    const int height = image->height;
    std::vector<PixelRgb> pixels(static_cast<std::size_t>(width) *
                                 static_cast<std::size_t>(height));
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const unsigned long pixel = XGetPixel(image, x, y);
            // Pixels are stored row by row from the top left, each packed as 0xRRGGBB. The masks
            // come from the image, so the display's own channel layout does not matter.
            pixels[static_cast<std::size_t>(y * width + x)] =
                channel(pixel, image->red_mask) << 16 | channel(pixel, image->green_mask) << 8 |
                channel(pixel, image->blue_mask);
        }
    }
    XDestroyImage(image);
    return ScreenImage(width, height, std::move(pixels));
}

WindowSize XSession::size(WindowId window) {
    XWindowAttributes attributes{};
    // A window that is gone gives 0 by 0.
    if (!XGetWindowAttributes(display_, window, &attributes)) return {};
    return {attributes.width, attributes.height};
}

SizeHints XSession::sizeHints(WindowId window) {
    XSizeHints hints{};
    long supplied = 0;
    SizeHints result;
    // A window without the property gives a result with both flags false and all sizes 0.
    if (!XGetWMNormalHints(display_, window, &hints, &supplied)) return result;
    result.hasMinimum = (hints.flags & PMinSize) != 0;
    result.hasMaximum = (hints.flags & PMaxSize) != 0;
    // The sizes are copied whether or not the window set them, so they mean something only when
    // hasMinimum or hasMaximum is true.
    result.minimum = {hints.min_width, hints.min_height};
    result.maximum = {hints.max_width, hints.max_height};
    return result;
}

} // namespace e2e
