/*
 * Opens its own X connection and puts up a bare window in the program's size and palette, ready to
 * be painted once the constructor returns. Painting requests gather in that connection until flush
 * sends them or sync also waits for the server.
 */
#include <X11/Xlib.h>

#include "tests/harness/PaintWindow.h"

#include "console/x11/X11Painter.h"

#include <stdexcept>

using console::allocateCgaPalette;
using console::kScreenHeight;
using console::kScreenWidth;

namespace e2e {

PaintWindow::PaintWindow(const std::string& display) {
    display_ = XOpenDisplay(display.c_str());
    if (!display_) throw std::runtime_error("cannot open the display " + display);
    palette_ = allocateCgaPalette(display_);
    XSetWindowAttributes attributes{};
    attributes.background_pixel = palette_[0];
    // Keeps a window manager from placing, resizing or framing the window.
    attributes.override_redirect = True;
    attributes.event_mask = ExposureMask;
    window_ = XCreateWindow(display_, DefaultRootWindow(display_), 0, 0, kScreenWidth,
                            kScreenHeight, 0, CopyFromParent, InputOutput, CopyFromParent,
                            CWBackPixel | CWOverrideRedirect | CWEventMask, &attributes);
    XMapWindow(display_, window_);
    XEvent event;
    // Blocks until the first Expose event, since anything drawn before the window is visible would
    // be lost.
    XWindowEvent(display_, window_, ExposureMask, &event);
}

PaintWindow::~PaintWindow() {
    XDestroyWindow(display_, window_);
    XCloseDisplay(display_);
}

void PaintWindow::clear(int x, int y, int width, int height) {
    // The area is filled with the background pixel, palette_[0]; False means no Expose event
    // follows.
    XClearArea(display_, window_, x, y, static_cast<unsigned>(width), static_cast<unsigned>(height),
               False);
}

void PaintWindow::flush() {
    XFlush(display_);
}

void PaintWindow::sync() {
    XSync(display_, False);
}

} // namespace e2e
