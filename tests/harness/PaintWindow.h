#pragma once

#include "console/x11/CellRaster.h"

#include <string>

struct _XDisplay;

namespace e2e {

// A window of the program's size and colours on a connection of the caller's own, mapped and
// exposed once it is made: something for a test or the benchmark to paint into as the program
// does, without the program.
class PaintWindow {
public:
    // Throws std::runtime_error when the display cannot be opened.
    explicit PaintWindow(const std::string& display);
    ~PaintWindow();
    PaintWindow(const PaintWindow&) = delete;
    PaintWindow& operator=(const PaintWindow&) = delete;

    _XDisplay* display() const { return display_; }
    unsigned long window() const { return window_; }
    const console::PixelPalette& palette() const { return palette_; }
    // Makes the server forget an area's pixels, as covering it up would: it shows colour 0.
    void clear(int x, int y, int width, int height);
    // Sends the requests made so far, as the program does after each repaint.
    void flush();
    // Waits until the server has done every request sent so far.
    void sync();

private:
    _XDisplay* display_ = nullptr;
    unsigned long window_ = 0;
    console::PixelPalette palette_{};
};

} // namespace e2e
