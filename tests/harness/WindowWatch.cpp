/*
 * Types into a window and measures how it is redrawn, over an X connection separate from the
 * drawing program's. Events pass through handlePending, which counts key presses and adds damage
 * reports to a Repaint if the caller gave one. Reports wait in the connection's queue until some
 * method reads them, so discard() before an action keeps earlier drawing out of the next
 * measurement.
 */
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xdamage.h>

#include "tests/harness/WindowWatch.h"

#include "console/x11/CellRaster.h"

#include <poll.h>
#include <stdexcept>

using console::kCellHeight;
using console::kRows;

namespace e2e {

WindowWatch::WindowWatch(const std::string& display, unsigned long window)
    : window_(window) {
    display_ = XOpenDisplay(display.c_str());
    if (!display_) throw std::runtime_error("cannot open the display " + display);
    int event = 0;
    int error = 0;
    int major = 0;
    int minor = 0;
    if (!XTestQueryExtension(display_, &event, &error, &major, &minor))
        throw std::runtime_error("the display has no XTest extension");
    // damageEvent_ receives the extension's first event number, which the server assigns;
    // handlePending adds XDamageNotify to it to recognise reports.
    if (!XDamageQueryExtension(display_, &damageEvent_, &error))
        throw std::runtime_error("the display has no DAMAGE extension");
    // The DAMAGE protocol requires the client to negotiate a version before its other requests.
    XDamageQueryVersion(display_, &major, &minor);
    // Raw rectangles report each drawing operation by itself, with no need to subtract damage
    // before further reports arrive.
    damage_ = XDamageCreate(display_, window_, XDamageReportRawRectangles);
    XSelectInput(display_, window_, KeyPressMask);
    // After this round trip the server has processed the damage and key selections, so drawing
    // from here on is reported.
    XSync(display_, False);
}

WindowWatch::~WindowWatch() {
    XDamageDestroy(display_, damage_);
    if (cover_) XDestroyWindow(display_, cover_);
    XCloseDisplay(display_);
}

// Gives the physical key only, without the Shift state: "A" and "a" lead to the same key, and the
// caller holds Shift_L if it matters.
unsigned WindowWatch::keycode(std::string_view key) {
    const std::string name(key);
    const KeySym keysym = XStringToKeysym(name.c_str());
    const KeyCode code = keysym == NoSymbol ? 0 : XKeysymToKeycode(display_, keysym);
    if (code == 0) throw std::runtime_error("no key gives " + name);
    return code;
}

void WindowWatch::press(std::string_view key) {
    XTestFakeKeyEvent(display_, keycode(key), True, CurrentTime);
    XFlush(display_);
}

void WindowWatch::release(std::string_view key) {
    XTestFakeKeyEvent(display_, keycode(key), False, CurrentTime);
    XFlush(display_);
}

void WindowWatch::tap(std::string_view key) {
    const unsigned code = keycode(key);
    XTestFakeKeyEvent(display_, code, True, CurrentTime);
    XTestFakeKeyEvent(display_, code, False, CurrentTime);
    XFlush(display_);
}

// Empties the queue without blocking. With a null `into` damage reports are dropped, while key
// presses still count. Times are taken when the event is read here, not when the server drew.
void WindowWatch::handlePending(Repaint* into) {
    while (XPending(display_)) {
        XEvent event;
        XNextEvent(display_, &event);
        const auto now = Clock::now();
        if (event.type == KeyPress && event.xkey.window == window_) ++keyPresses_;
        if (event.type != damageEvent_ + XDamageNotify || !into) continue;
        const auto& notify = reinterpret_cast<const XDamageNotifyEvent&>(event);
        if (into->reports++ == 0) into->first = now;
        into->last = now;
        const XRectangle& area = notify.area;
        into->areas.push_back({area.x, area.y, area.width, area.height});
        into->pixels += static_cast<std::uint64_t>(area.width) * area.height;
        // An empty rectangle counts as a report but touches no row; without this test the rounding
        // below could still mark one.
        if (area.width == 0 || area.height == 0) continue;
        const int firstRow = area.y / kCellHeight;
        // The last row is that of the bottom pixel, limited to the screen's last text row. With
        // cells 16 pixels high, y 20 and height 20 end at pixel 39, so rows 1 and 2 are marked.
        const int lastRow = std::min(kRows, (area.y + area.height - 1) / kCellHeight + 1) - 1;
        for (int row = firstRow; row <= lastRow; ++row)
            into->rows |= std::uint64_t{1} << row;
    }
}

void WindowWatch::discard() {
    reported();
}

Repaint WindowWatch::reported() {
    // The round trip brings in every event the server had sent before answering; False keeps them
    // in the queue instead of discarding them.
    XSync(display_, False);
    Repaint repaint;
    handlePending(&repaint);
    return repaint;
}

Repaint WindowWatch::collect(std::chrono::milliseconds quiet, std::chrono::milliseconds timeout) {
    Repaint repaint;
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        handlePending(&repaint);
        const auto now = Clock::now();
        // Until a first report comes only the deadline counts; then each report restarts the quiet
        // period. With quiet 50 and timeout 1000, reports at 10 and 40 ms end the wait at 90, and
        // no report at all ends it at 1000.
        const auto until = repaint.reports ? std::min(deadline, repaint.last + quiet) : deadline;
        if (now >= until) return repaint;
        pollfd fd{ConnectionNumber(display_), POLLIN, 0};
        // Rounded up, since a remainder under a millisecond would become a zero timeout and make
        // the loop spin.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - now);
        ::poll(&fd, 1, static_cast<int>(left.count()));
    }
}

void WindowWatch::pump(std::chrono::milliseconds span) {
    const auto deadline = Clock::now() + span;
    for (;;) {
        // Damage reported during the span is lost to a later collect() or reported().
        handlePending(nullptr);
        const auto now = Clock::now();
        if (now >= deadline) return;
        pollfd fd{ConnectionNumber(display_), POLLIN, 0};
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now);
        ::poll(&fd, 1, static_cast<int>(left.count()));
    }
}

void WindowWatch::setAutoRepeat(std::chrono::milliseconds delay,
                                std::chrono::milliseconds interval) {
    XAutoRepeatOn(display_);
    XkbSetAutoRepeatRate(display_, XkbUseCoreKbd, static_cast<unsigned>(delay.count()),
                         static_cast<unsigned>(interval.count()));
    XSync(display_, False);
}

void WindowWatch::cover(int x, int y, int width, int height) {
    // The window is created once and then only moved, as uncover() unmaps it without destroying
    // it. The position is relative to the root window, not to the watched one.
    if (!cover_) {
        XSetWindowAttributes attributes{};
        attributes.override_redirect = True;
        attributes.background_pixel = WhitePixel(display_, DefaultScreen(display_));
        cover_ =
            XCreateWindow(display_, DefaultRootWindow(display_), x, y, static_cast<unsigned>(width),
                          static_cast<unsigned>(height), 0, CopyFromParent, InputOutput,
                          CopyFromParent, CWOverrideRedirect | CWBackPixel, &attributes);
    } else {
        XMoveResizeWindow(display_, cover_, x, y, static_cast<unsigned>(width),
                          static_cast<unsigned>(height));
    }
    XMapRaised(display_, cover_);
    XSync(display_, False);
}

void WindowWatch::uncover() {
    // Needs an earlier cover(), which creates the window. The request is only flushed, so the
    // resulting repaint is still to be awaited, for example with collect().
    XUnmapWindow(display_, cover_);
    XFlush(display_);
}

} // namespace e2e
