#pragma once

#include "console/TextScreen.h"
#include "console/x11/CellRaster.h"
#include "console/x11/X11FrameImage.h"

#include <cstdint>
#include <vector>

// Xlib's own types, declared here so that its macros (KeyPress among them) stay out of every
// file that includes this one.
struct _XDisplay;
union _XEvent;

namespace console {

// The 16 colours as pixel values of the display's default colour map.
PixelPalette allocateCgaPalette(_XDisplay* display);

// Turns the console's cells into the pixels of one window. It remembers the cells the window
// shows, rasters only those that changed and sends the rectangle around them (or only the
// parts of rows that hold them, where that rectangle would be much larger); an area the server
// lost is sent again from the picture it keeps, without the console.
class X11Painter {
public:
    // `window` shows colour 0 everywhere, as a new window with that background does.
    X11Painter(_XDisplay* display, unsigned long window, const PixelPalette& palette);

    // Brings the rows in `rows` (bit r-1 for row r) to `cells`, and the line-entry cursor to
    // `cursor`. Rows outside `rows` are taken to be as painted before.
    void paintRows(std::uint64_t rows, const CellGrid& cells, const LineCursor& cursor);
    // Sends again the picture of an area the server lost.
    void expose(int x, int y, int width, int height);
    // True for an event that belongs to the painting; it is then taken here.
    bool consume(const _XEvent& event) { return frame_.consume(event); }

private:
    void addArea(int row, int first, int last);
    void sendAreas();

    PixelPalette palette_;
    X11FrameImage frame_;
    CellGrid shown_{};
    LineCursor shownCursor_;
    std::vector<X11FrameImage::Area> areas_;
};

} // namespace console
