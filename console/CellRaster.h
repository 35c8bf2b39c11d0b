#pragma once

#include "console/TextScreen.h"

#include <array>
#include <cstdint>

// Pixel values of the 16 colours in whatever format the target wants.
using PixelPalette = std::array<std::uint32_t, 16>;

inline constexpr int kCellWidth = 8;
inline constexpr int kCellHeight = 16;
inline constexpr int kScreenWidth = 800;
inline constexpr int kScreenHeight = 600;

// Paints the 100 cells of one screen row (1-based) as 800 x 16 pixels into `pixels`, whose
// pixel rows are `stride` pixels apart, starting at the row's top-left pixel: glyph bits in the
// foreground colour, clear bits in the background colour, and the line-entry cursor's bottom
// line over its cell.
void rasterRow(const CellGrid& cells, const LineCursor& cursor, int row,
               const PixelPalette& palette, std::uint32_t* pixels, int stride);
