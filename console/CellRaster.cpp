/*
 * Turns one row of text cells into pixels in the target's own format. A table built at compile
 * time widens each glyph row byte into eight masks, and rasterRow uses them to pick between a
 * cell's two colours. The cursor line is painted last, over the finished cells.
 */
#include "console/CellRaster.h"

#include "console/Font.h"

#include <array>

namespace {

// For each glyph row byte, all-ones for the pixels it sets: a pixel is then
// bg ^ ((fg ^ bg) & mask), eight at a time, without a branch per pixel.
using RowMasks = std::array<std::array<std::uint32_t, kCellWidth>, 256>;

constexpr RowMasks makeRowMasks() {
    RowMasks masks{};
    // Bit 7 is the leftmost pixel: for bits 0xC0, shifts by 0 and 1 leave 0x80 set, so only the
    // first two masks are all-ones.
    for (unsigned bits = 0; bits < 256; ++bits)
        for (int x = 0; x < kCellWidth; ++x)
            masks[bits][static_cast<std::size_t>(x)] = (bits << x & 0x80) ? ~0u : 0u;
    return masks;
}

constexpr RowMasks kRowMasks = makeRowMasks();

} // namespace

void rasterRow(const CellGrid& cells, const LineCursor& cursor, int row,
               const PixelPalette& palette, std::uint32_t* pixels, int stride) {
    const TextCell* cell = &cells[static_cast<std::size_t>((row - 1) * kColumns)];
    for (int column = 0; column < kColumns; ++column, ++cell) {
        const std::uint32_t bg = palette[cell->background & 15];
        const std::uint32_t diff = palette[cell->foreground & 15] ^ bg;
        const std::uint8_t* glyph = kFont8x16[cell->glyph];
        std::uint32_t* out = pixels + column * kCellWidth;
        for (int y = 0; y < kCellHeight; ++y, out += stride) {
            const auto& mask = kRowMasks[glyph[y]];
            // An all-ones mask gives bg ^ fg ^ bg, which is fg; a zero mask leaves bg.
            for (int x = 0; x < kCellWidth; ++x)
                out[x] = bg ^ (diff & mask[static_cast<std::size_t>(x)]);
        }
    }
    if (cursor.visible && cursor.row == row) {
        std::uint32_t* line =
            pixels + (kCellHeight - 1) * stride + (cursor.column - 1) * kCellWidth;
        for (int x = 0; x < kCellWidth; ++x)
            line[x] = palette[cursor.colour & 15];
    }
}
