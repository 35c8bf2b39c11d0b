#pragma once

#include "console/CellRaster.h"
#include "console/TextScreen.h"

#include <cstdint>
#include <vector>

// Xlib's own types, declared here so that its macros (KeyPress among them) stay out of every
// file that includes this one.
struct _XDisplay;
struct _XGC;
struct _XImage;

// The 16 colours as pixel values of the display's default colour map.
PixelPalette allocateCgaPalette(_XDisplay* display);

// Turns the console's cells into the pixels of one window. It keeps the picture it sent last,
// so that an uncovered part of the window is repainted from it without the console.
class X11Painter {
public:
    X11Painter(_XDisplay* display, unsigned long window, const PixelPalette& palette);
    ~X11Painter();
    X11Painter(const X11Painter&) = delete;
    X11Painter& operator=(const X11Painter&) = delete;

    // Draws the rows in `rows` (bit r-1 for row r) of `cells`, with `cursor`, and sends them.
    void paintRows(std::uint64_t rows, const CellGrid& cells, const LineCursor& cursor);
    // Sends again what the window should show in an area the server lost.
    void expose(int x, int y, int width, int height);

private:
    void putRows(int firstRow, int lastRow);

    _XDisplay* display_;
    unsigned long window_; // an Xlib Window
    PixelPalette palette_;
    _XGC* gc_ = nullptr;
    _XImage* image_ = nullptr;
    std::vector<std::uint32_t> pixels_; // the whole window, one 32-bit value per pixel
};
