// The console in a window on an X display. An event thread sleeps in poll() on the X connection
// and a wake-up descriptor: it turns key and window events into console input, answers Expose,
// and paints the rows the screen model marked changed within 20 ms. When the editor is about to
// wait for a key, its own thread paints the changes instead, so that the picture does not wait
// for the event thread to wake. Every Xlib call after the window is made, and the painter, are
// under one lock, which makes Xlib's own thread support unnecessary.

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

// Xlib names two event types after what the console calls a key; keep their values only.
constexpr int kXKeyPress = KeyPress;
constexpr int kXKeyRelease = KeyRelease;
#undef KeyPress
#undef KeyRelease

#include "console/x11/X11Backend.h"

#include "console/Console.h"
#include "console/PaintSchedule.h"
#include "console/x11/X11Keys.h"
#include "console/x11/X11Painter.h"

#include <atomic>
#include <bitset>
#include <chrono>
#include <mutex>
#include <optional>
#include <poll.h>
#include <string>
#include <thread>
#include <unistd.h>

namespace console {

namespace {

using Clock = std::chrono::steady_clock;

class X11Screen final : public ScreenBackend {
public:
    X11Screen(Console& console, Display* display, std::string_view title);
    ~X11Screen() override;

    void changed() override { schedule_.changed(); }
    void awaitingInput() override;
    void bell() override { [[maybe_unused]] const auto n = ::write(STDOUT_FILENO, "\a", 1); }

private:
    void run();
    void handle(XEvent& event);
    void handleKey(XKeyEvent& event);
    void handleKeyRelease(XKeyEvent& event);
    void paint();
    void findLeftShiftKeys();

    Console& console_;
    Display* display_;
    Window window_ = 0;
    Atom deleteWindow_ = 0;
    std::optional<X11Painter> painter_;
    CellGrid shown_{};
    bool detectableRepeat_ = false;
    PaintSchedule schedule_;
    std::mutex mutex_; // the connection, the painter and shown_, once the event thread runs
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

X11Screen::X11Screen(Console& console, Display* display, std::string_view title)
    : console_(console)
    , display_(display) {
    const int screen = DefaultScreen(display_);
    const PixelPalette palette = allocateCgaPalette(display_);

    XSetWindowAttributes attributes{};
    attributes.background_pixel = palette[0];
    attributes.event_mask =
        KeyPressMask | KeyReleaseMask | ExposureMask | FocusChangeMask | StructureNotifyMask;
    window_ =
        XCreateWindow(display_, RootWindow(display_, screen), 0, 0, kScreenWidth, kScreenHeight, 0,
                      DefaultDepth(display_, screen), InputOutput, DefaultVisual(display_, screen),
                      CWBackPixel | CWEventMask, &attributes);

    const std::string name(title);
    XStoreName(display_, window_, name.c_str());
    XClassHint classHint{const_cast<char*>(name.c_str()), const_cast<char*>(name.c_str())};
    XSetClassHint(display_, window_, &classHint);
    XSizeHints* size = XAllocSizeHints();
    size->flags = PSize | PMinSize | PMaxSize | PBaseSize;
    size->width = size->min_width = size->max_width = size->base_width = kScreenWidth;
    size->height = size->min_height = size->max_height = size->base_height = kScreenHeight;
    XSetWMNormalHints(display_, window_, size);
    XFree(size);
    deleteWindow_ = XInternAtom(display_, "WM_DELETE_WINDOW", False);
    XSetWMProtocols(display_, window_, &deleteWindow_, 1);

    Bool supported = False;
    XkbSetDetectableAutoRepeat(display_, True, &supported);
    detectableRepeat_ = supported;
    findLeftShiftKeys();

    painter_.emplace(display_, window_, palette);

    XMapWindow(display_, window_);
    XFlush(display_);
    thread_ = std::thread([this] { run(); });
}

X11Screen::~X11Screen() {
    stop_.store(true);
    schedule_.wake();
    thread_.join();
    painter_.reset();
    XDestroyWindow(display_, window_);
    XCloseDisplay(display_);
}

void X11Screen::findLeftShiftKeys() {
    int minCode = 0;
    int maxCode = 0;
    XDisplayKeycodes(display_, &minCode, &maxCode);
    std::bitset<256> leftShift;
    for (int code = minCode; code <= maxCode && code < 256; ++code) {
        if (XkbKeycodeToKeysym(display_, static_cast<KeyCode>(code), 0, 0) == XK_Shift_L)
            leftShift.set(static_cast<std::size_t>(code));
    }
    console_.setLeftShiftKeys(leftShift);
}

void X11Screen::run() {
    const int xfd = ConnectionNumber(display_);
    std::unique_lock lock(mutex_);
    while (!stop_.load()) {
        // Sending a picture lets Xlib read the events that arrive meanwhile into its queue,
        // where poll() cannot see them: they would wait for the next event to come in.
        const int timeout = XQLength(display_) > 0 ? 0 : -1;
        lock.unlock();
        pollfd fds[2] = {{xfd, POLLIN, 0}, {schedule_.fd(), POLLIN, 0}};
        ::poll(fds, 2, timeout);
        lock.lock();
        if (fds[1].revents & POLLIN) schedule_.drain();
        while (XPending(display_)) {
            XEvent event;
            XNextEvent(display_, &event);
            handle(event);
        }
        if (schedule_.due()) paint();
    }
}

void X11Screen::handle(XEvent& event) {
    if (painter_->consume(event)) return;
    switch (event.type) {
    case kXKeyPress: handleKey(event.xkey); break;
    case kXKeyRelease: handleKeyRelease(event.xkey); break;
    case FocusOut: console_.focusLost(); break;
    case MappingNotify:
        XRefreshKeyboardMapping(&event.xmapping);
        findLeftShiftKeys();
        break;
    case ClientMessage:
        if (static_cast<Atom>(event.xclient.data.l[0]) == deleteWindow_)
            console_.keyTyped(KeyPress::extended(ScanCode::CloseButton));
        break;
    case Expose: {
        const XExposeEvent& area = event.xexpose;
        painter_->expose(area.x, area.y, area.width, area.height);
        XFlush(display_);
        break;
    }
    default: break;
    }
}

void X11Screen::handleKey(XKeyEvent& event) {
    char text[8];
    KeySym keysym = NoSymbol;
    const int length = XLookupString(&event, text, sizeof text, &keysym, nullptr);
    console_.keyDown(static_cast<int>(event.keycode), decodeX11Key(keysym, text, length));
}

void X11Screen::handleKeyRelease(XKeyEvent& event) {
    // Without detectable auto-repeat the server sends each repeat as a release and a press with
    // the same time stamp; the press then counts as a repeat and the key stays held.
    if (!detectableRepeat_ && XEventsQueued(display_, QueuedAfterReading)) {
        XEvent next;
        XPeekEvent(display_, &next);
        if (next.type == kXKeyPress && next.xkey.keycode == event.keycode &&
            next.xkey.time == event.time)
            return;
    }
    console_.keyUp(static_cast<int>(event.keycode));
}

// The events Xlib read into its queue while this thread sent the picture are the event
// thread's, asleep in poll() on a connection that has nothing more to read.
void X11Screen::awaitingInput() {
    if (!schedule_.pending()) return;
    const std::lock_guard lock(mutex_);
    paint();
    if (XQLength(display_) > 0) schedule_.wake();
}

void X11Screen::paint() {
    schedule_.painting();
    LineCursor cursor;
    const std::uint64_t rows = console_.takeChanges(shown_, cursor);
    painter_->paintRows(rows, shown_, cursor);
    XFlush(display_);
}

// Xlib's error handlers take no data of their own.
ScreenEndHandler gEnded = nullptr;

// The connection to the display broke (the server ended): no key can come any more. Xlib ends
// the process itself when this returns, so the ending is handed on from here.
int displayLost(Display*) {
    gEnded({ScreenEnd::Cause::DisplayLost});
    return 1;
}

} // namespace

std::unique_ptr<ScreenBackend> openX11Screen(Console& console, std::string_view title,
                                             ScreenEndHandler ended) {
    Display* display = XOpenDisplay(nullptr);
    if (!display) return nullptr;
    gEnded = ended;
    XSetIOErrorHandler(displayLost);
    return std::make_unique<X11Screen>(console, display, title);
}

} // namespace console
