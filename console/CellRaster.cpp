#include "console/CellRaster.h"

#include "console/Font.h"

void rasterRow(const CellGrid& cells, const LineCursor& cursor, int row,
               const PixelPalette& palette, std::uint32_t* pixels, int stride) {
    const TextCell* cell = &cells[(row - 1) * kColumns];
    for (int column = 0; column < kColumns; ++column, ++cell) {
        const std::uint32_t fg = palette[cell->foreground & 15];
        const std::uint32_t bg = palette[cell->background & 15];
        const std::uint8_t* glyph = kFont8x16[cell->glyph];
        std::uint32_t* out = pixels + column * kCellWidth;
        for (int y = 0; y < kCellHeight; ++y, out += stride) {
            const unsigned bits = glyph[y];
            for (int x = 0; x < kCellWidth; ++x)
                out[x] = (bits << x & 0x80) ? fg : bg;
        }
    }
    if (cursor.visible && cursor.row == row) {
        std::uint32_t* line =
            pixels + (kCellHeight - 1) * stride + (cursor.column - 1) * kCellWidth;
        for (int x = 0; x < kCellWidth; ++x)
            line[x] = palette[cursor.colour & 15];
    }
}
