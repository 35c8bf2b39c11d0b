#include "console/x11/CellRaster.h"

#include "console/x11/Font.h"

#include <array>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// For each glyph row byte, all-ones for the pixels it sets: a pixel is then
// bg ^ ((fg ^ bg) & mask), eight at a time, without a branch per pixel.
using RowMasks = std::array<std::array<std::uint32_t, kCellWidth>, 256>;

constexpr RowMasks makeRowMasks() {
    RowMasks masks{};
    for (unsigned bits = 0; bits < 256; ++bits)
        for (int x = 0; x < kCellWidth; ++x)
            masks[bits][static_cast<std::size_t>(x)] = (bits << x & 0x80) ? ~0u : 0u;
    return masks;
}

alignas(16) constexpr RowMasks kRowMasks = makeRowMasks();

} // namespace

// Pixel row by pixel row across the cells rather than cell by cell: each pixel row of the text
// row is then written from left to right. Where SSE2 is there, the pixels also bypass the cache:
// the X server reads them next, from another core, and a store that first fetched the line
// from that core's cache cost twice as much as the raster itself.
void rasterCells(const CellGrid& cells, int row, int first, int last, const PixelPalette& palette,
                 std::uint32_t* pixels, int stride) {
    if (first > last) return;
    const TextCell* run = &cells[static_cast<std::size_t>((row - 1) * kColumns + (first - 1))];
    const auto count = static_cast<std::size_t>(last - first + 1);
    std::array<std::uint32_t, kColumns> backgrounds;
    std::array<std::uint32_t, kColumns> differences;
    std::array<const std::uint8_t*, kColumns> glyphs;
    for (std::size_t i = 0; i < count; ++i) {
        backgrounds[i] = palette[run[i].background & 15];
        differences[i] = palette[run[i].foreground & 15] ^ backgrounds[i];
        glyphs[i] = kFont8x16[run[i].glyph];
    }
    std::uint32_t* const start = pixels + (first - 1) * kCellWidth;
#if defined(__SSE2__)
    if (reinterpret_cast<std::uintptr_t>(pixels) % 16 == 0 && stride % 4 == 0) {
        for (int y = 0; y < kCellHeight; ++y) {
            auto* out = reinterpret_cast<__m128i*>(start + y * stride);
            for (std::size_t i = 0; i < count; ++i, out += 2) {
                const auto* mask = reinterpret_cast<const __m128i*>(kRowMasks[glyphs[i][y]].data());
                const __m128i bg = _mm_set1_epi32(static_cast<int>(backgrounds[i]));
                const __m128i diff = _mm_set1_epi32(static_cast<int>(differences[i]));
                _mm_stream_si128(out, _mm_xor_si128(bg, _mm_and_si128(diff, _mm_load_si128(mask))));
                _mm_stream_si128(out + 1,
                                 _mm_xor_si128(bg, _mm_and_si128(diff, _mm_load_si128(mask + 1))));
            }
        }
        _mm_sfence();
        return;
    }
#endif
    for (int y = 0; y < kCellHeight; ++y) {
        std::uint32_t* out = start + y * stride;
        for (std::size_t i = 0; i < count; ++i, out += kCellWidth) {
            const auto& mask = kRowMasks[glyphs[i][y]];
            for (int x = 0; x < kCellWidth; ++x)
                out[x] = backgrounds[i] ^ (differences[i] & mask[static_cast<std::size_t>(x)]);
        }
    }
}

void rasterCursor(const LineCursor& cursor, const PixelPalette& palette, std::uint32_t* pixels,
                  int stride) {
    if (!cursor.visible) return;
    std::uint32_t* line = pixels + (kCellHeight - 1) * stride + (cursor.column - 1) * kCellWidth;
    for (int x = 0; x < kCellWidth; ++x)
        line[x] = palette[cursor.colour & 15];
}

void rasterRow(const CellGrid& cells, const LineCursor& cursor, int row,
               const PixelPalette& palette, std::uint32_t* pixels, int stride) {
    rasterCells(cells, row, 1, kColumns, palette, pixels, stride);
    if (cursor.row == row) rasterCursor(cursor, palette, pixels, stride);
}
