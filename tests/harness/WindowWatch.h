#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct _XDisplay;

namespace e2e {

using Clock = std::chrono::steady_clock;

// What the server drew into the window after some moment: every rectangle the DAMAGE extension
// reported, as the time the report arrived and the area it covers.
struct DamagedArea {
    int x, y, width, height;
};

struct Repaint {
    std::vector<DamagedArea> areas;
    int reports = 0;
    Clock::time_point first{};
    Clock::time_point last{};
    std::uint64_t pixels = 0; // the sum of the rectangles' areas
    std::uint64_t rows = 0;   // bit r-1 for each text row a rectangle touched
};

// A client connection of its own to a window's display: it types through XTest, hears the
// window being drawn on through DAMAGE, and counts the key presses the window gets.
class WindowWatch {
public:
    // Throws std::runtime_error when the display lacks XTest or DAMAGE.
    WindowWatch(const std::string& display, unsigned long window);
    ~WindowWatch();
    WindowWatch(const WindowWatch&) = delete;
    WindowWatch& operator=(const WindowWatch&) = delete;

    void press(std::string_view key);
    void release(std::string_view key);
    void tap(std::string_view key);

    // Drops what was reported so far.
    void discard();
    // Everything reported so far: after the drawing client's own round trip, all it drew.
    Repaint reported();
    // Collects the reports until none came for `quiet`, or `timeout` passed.
    Repaint collect(std::chrono::milliseconds quiet, std::chrono::milliseconds timeout);

    // Handles events for `span`; key presses on the window are counted meanwhile.
    void pump(std::chrono::milliseconds span);
    // Key presses (first presses and automatic repeats) the window was sent so far.
    int keyPresses() const { return keyPresses_; }

    // The server's automatic repeat: after `delay`, one press per `interval`.
    void setAutoRepeat(std::chrono::milliseconds delay, std::chrono::milliseconds interval);

    // Puts a window of the benchmark's over part of the program's, and takes it away again, so
    // that the program is asked to repaint what it covered.
    void cover(int x, int y, int width, int height);
    void uncover();

private:
    void handlePending(Repaint* into);
    unsigned keycode(std::string_view key);

    _XDisplay* display_ = nullptr;
    unsigned long window_;
    unsigned long damage_ = 0;
    unsigned long cover_ = 0;
    int damageEvent_ = 0;
    int keyPresses_ = 0;
};

} // namespace e2e
