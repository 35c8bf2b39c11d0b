#pragma once

#include "console/CellRaster.h"

#include <string>

struct _XDisplay;

namespace bench {

// A window of the program's size and colours on a connection of the benchmark's own, mapped and
// exposed once it is made: something to paint into as the program does.
class BenchWindow {
public:
    // Throws std::runtime_error when the display cannot be opened.
    explicit BenchWindow(const std::string& display);
    ~BenchWindow();
    BenchWindow(const BenchWindow&) = delete;
    BenchWindow& operator=(const BenchWindow&) = delete;

    _XDisplay* display() const { return display_; }
    unsigned long window() const { return window_; }
    const PixelPalette& palette() const { return palette_; }
    // Waits until the server has done every request sent so far.
    void sync();

private:
    _XDisplay* display_ = nullptr;
    unsigned long window_ = 0;
    PixelPalette palette_{};
};

} // namespace bench
