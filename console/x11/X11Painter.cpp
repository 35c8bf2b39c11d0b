#include <X11/Xlib.h>

#include "console/x11/X11Painter.h"

#include "console/Palette.h"

#include <algorithm>

namespace console {

namespace {

// Changed cells of a row closer together than this go out in one area: another request costs
// more than sending the unchanged cells between them again.
constexpr int kAreaGap = 8;

std::uint64_t rowBit(int row) {
    return std::uint64_t{1} << (row - 1);
}

} // namespace

PixelPalette allocateCgaPalette(Display* display) {
    const Colormap colormap = DefaultColormap(display, DefaultScreen(display));
    PixelPalette palette{};
    for (std::size_t i = 0; i < palette.size(); ++i) {
        XColor colour{};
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
    : palette_(palette)
    , frame_(display, window, palette[0]) {}

void X11Painter::paintRows(std::uint64_t rows, const CellGrid& cells, const LineCursor& cursor) {
    // A cursor that moves or goes leaves its old cell to be rastered again without the mark,
    // and brings its mark to a cell that may not have changed.
    const bool cursorMoved = cursor != shownCursor_;
    const auto cellIndex = [](const LineCursor& at) {
        return (at.row - 1) * kColumns + (at.column - 1);
    };
    const int uncovered = cursorMoved && shownCursor_.visible ? cellIndex(shownCursor_) : -1;
    const int covered = cursorMoved && cursor.visible ? cellIndex(cursor) : -1;
    if (uncovered >= 0) rows |= rowBit(shownCursor_.row);
    if (covered >= 0) rows |= rowBit(cursor.row);

    std::uint32_t* pixels = nullptr;
    areas_.clear();
    for (int row = 1; row <= kRows; ++row) {
        if (!(rows & rowBit(row))) continue;
        const int base = (row - 1) * kColumns;
        const auto changed = [&](int column) {
            const int index = base + column - 1;
            return cells[static_cast<std::size_t>(index)] !=
                       shown_[static_cast<std::size_t>(index)] ||
                   index == uncovered || index == covered;
        };
        std::uint32_t* rowPixels = nullptr;
        for (int column = 1; column <= kColumns;) {
            if (!changed(column)) {
                ++column;
                continue;
            }
            if (!pixels) pixels = frame_.pixels();
            if (!rowPixels)
                rowPixels = pixels + static_cast<std::size_t>((row - 1) * kCellHeight) *
                                         X11FrameImage::stride();
            // The unchanged cells between changed ones are rastered again with them: one pass
            // along each pixel row costs less than many short ones.
            const int first = column;
            int last = column;
            for (; column <= kColumns && column <= last + kAreaGap; ++column)
                if (changed(column)) last = column;
            column = last + 1;
            rasterCells(cells, row, first, last, palette_, rowPixels, X11FrameImage::stride());
            std::copy(cells.begin() + base + first - 1, cells.begin() + base + last,
                      shown_.begin() + base + first - 1);
            if (cursor.visible && cursor.row == row && cursor.column >= first &&
                cursor.column <= last) {
                rasterCursor(cursor, palette_, rowPixels, X11FrameImage::stride());
            }
            addArea(row, first, last);
        }
    }
    shownCursor_ = cursor;
    sendAreas();
}

// The server pays more for each area than for the pixels of a few rows: the areas go out as
// the one rectangle around them, unless that would send more than twice their pixels (a cell
// typed far from the position bar, say).
void X11Painter::sendAreas() {
    if (areas_.empty()) return;
    int left = kScreenWidth;
    int top = kScreenHeight;
    int right = 0;
    int bottom = 0;
    long pixels = 0;
    for (const X11FrameImage::Area& area : areas_) {
        left = std::min(left, area.x);
        top = std::min(top, area.y);
        right = std::max(right, area.x + area.width);
        bottom = std::max(bottom, area.y + area.height);
        pixels += static_cast<long>(area.width) * area.height;
    }
    if (static_cast<long>(right - left) * (bottom - top) <= 2 * pixels)
        frame_.send({{left, top, right - left, bottom - top}});
    else
        frame_.send(areas_);
}

void X11Painter::addArea(int row, int first, int last) {
    const X11FrameImage::Area area{(first - 1) * kCellWidth, (row - 1) * kCellHeight,
                                   (last - first + 1) * kCellWidth, kCellHeight};
    // The same columns of the row above go out with it in one piece.
    if (!areas_.empty()) {
        X11FrameImage::Area& above = areas_.back();
        if (above.x == area.x && above.width == area.width && above.y + above.height == area.y) {
            above.height += area.height;
            return;
        }
    }
    areas_.push_back(area);
}

void X11Painter::expose(int x, int y, int width, int height) {
    const int left = std::max(0, x);
    const int top = std::max(0, y);
    const int right = std::min(kScreenWidth, x + width);
    const int bottom = std::min(kScreenHeight, y + height);
    if (left >= right || top >= bottom) return;
    frame_.send({{left, top, right - left, bottom - top}});
}

} // namespace console
