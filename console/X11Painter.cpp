/*
 * Rasterises changed rows of cells into pixels_, a copy of the whole window, and sends them to the
 * X server through image_. When the image uses 32 bits per pixel, image_ borrows the memory of
 * pixels_; otherwise it has a buffer of its own, which putRows fills by converting each pixel.
 * expose sends from image_ alone, so it shows what the last paintRows left there.
 */
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include "console/X11Painter.h"

#include "console/Palette.h"

#include <algorithm>
#include <cstdlib>

PixelPalette allocateCgaPalette(Display* display) {
    const Colormap colormap = DefaultColormap(display, DefaultScreen(display));
    PixelPalette palette{};
    for (std::size_t i = 0; i < palette.size(); ++i) {
        XColor colour{};
        // 257 spreads 8 bits over X's 16-bit range exactly: 255 * 257 is 65535 and 170 * 257 is
        // 43690.
        colour.red = static_cast<unsigned short>(kCgaPalette[i].red * 257);
        colour.green = static_cast<unsigned short>(kCgaPalette[i].green * 257);
        colour.blue = static_cast<unsigned short>(kCgaPalette[i].blue * 257);
        colour.flags = DoRed | DoGreen | DoBlue;
        XAllocColor(display, colormap, &colour);
        palette[i] = static_cast<std::uint32_t>(colour.pixel);
    }
    return palette;
}

X11Painter::X11Painter(Display* display, Window window, const PixelPalette& palette)
    : display_(display)
    , window_(window)
    , palette_(palette)
    , pixels_(static_cast<std::size_t>(kScreenWidth) * kScreenHeight, palette[0]) {
    const int screen = DefaultScreen(display_);
    const int depth = DefaultDepth(display_, screen);
    gc_ = XCreateGC(display_, window_, 0, nullptr);
    image_ = XCreateImage(display_, DefaultVisual(display_, screen), static_cast<unsigned>(depth),
                          ZPixmap, 0, nullptr, kScreenWidth, kScreenHeight, 32, 0);
    if (image_->bits_per_pixel == 32) {
        // The image points straight into the vector, so pixels_ must not be resized while image_
        // lives.
        image_->data = reinterpret_cast<char*>(pixels_.data());
    } else {
        // From calloc, since XDestroyImage releases it with free; bytes_per_line includes any
        // padding of the lines.
        image_->data = static_cast<char*>(
            calloc(static_cast<std::size_t>(image_->bytes_per_line), kScreenHeight));
    }
}

X11Painter::~X11Painter() {
    // XDestroyImage frees the data too, so memory that belongs to the vector must be detached
    // first.
    if (image_->data == reinterpret_cast<char*>(pixels_.data())) image_->data = nullptr;
    XDestroyImage(image_);
    XFreeGC(display_, gc_);
}

void X11Painter::paintRows(std::uint64_t rows, const CellGrid& cells, const LineCursor& cursor) {
    // Neighbouring changed rows go out in one request: bits for rows 2, 3 and 5 give putRows(2, 3)
    // and putRows(5, 5).
    for (int row = 1; row <= kRows;) {
        if (!(rows >> (row - 1) & 1)) {
            ++row;
            continue;
        }
        const int first = row;
        for (; row <= kRows && (rows >> (row - 1) & 1); ++row)
            rasterRow(cells, cursor, row, palette_,
                      pixels_.data() +
                          static_cast<std::size_t>(row - 1) * kCellHeight * kScreenWidth,
                      kScreenWidth);
        putRows(first, row - 1);
    }
}

void X11Painter::expose(int x, int y, int width, int height) {
    XPutImage(display_, window_, gc_, image_, x, y, x, y, static_cast<unsigned>(width),
              static_cast<unsigned>(height));
}

void X11Painter::putRows(int firstRow, int lastRow) {
    const int top = (firstRow - 1) * kCellHeight;
    const int height = (lastRow - firstRow + 1) * kCellHeight;
    if (image_->data != reinterpret_cast<char*>(pixels_.data())) {
        for (int y = top; y < top + height; ++y)
            for (int x = 0; x < kScreenWidth; ++x)
                XPutPixel(image_, x, y, pixels_[static_cast<std::size_t>(y) * kScreenWidth + x]);
    }
    XPutImage(display_, window_, gc_, image_, 0, top, 0, top, kScreenWidth,
              static_cast<unsigned>(height));
}
