#pragma once

#include "console/TextScreen.h"

#include <array>
#include <cstdint>

namespace console {

// Pixel values of the 16 colours in whatever format the target wants.
using PixelPalette = std::array<std::uint32_t, 16>;

inline constexpr int kCellWidth = 8;
inline constexpr int kCellHeight = 16;
inline constexpr int kScreenWidth = 800;
inline constexpr int kScreenHeight = 600;

// The picture of the cells. Each call paints into `pixels`, whose pixel rows are `stride`
// pixels apart, starting at the top-left pixel of the screen row it paints.

// The 100 cells of one screen row (1-based) as 800 x 16 pixels: glyph bits in the foreground
// colour, clear bits in the background colour, and the line-entry cursor's bottom line over its
// cell.
void rasterRow(const CellGrid& cells, const LineCursor& cursor, int row,
               const PixelPalette& palette, std::uint32_t* pixels, int stride);
// The cells `first` to `last` (1-based columns) of one row, without the cursor.
void rasterCells(const CellGrid& cells, int row, int first, int last, const PixelPalette& palette,
                 std::uint32_t* pixels, int stride);
// The line-entry cursor's bottom line, over whatever its cell shows; nothing when it is hidden.
void rasterCursor(const LineCursor& cursor, const PixelPalette& palette, std::uint32_t* pixels,
                  int stride);

} // namespace console
