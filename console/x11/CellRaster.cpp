#include "console/x11/CellRaster.h"

#include "console/x11/Font.h"

#include <array>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace console {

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

alignas(32) constexpr RowMasks kRowMasks = makeRowMasks();

#if defined(__x86_64__)
// A cell's background and the bits that turn it into its foreground, in every lane.
struct CellColours {
    __m256i background;
    __m256i difference;
};

// A cell's pixel row is 32 bytes: with AVX2 it is one store, half the instructions of SSE2, and
// with the colours and glyph rows set out beforehand in the form the stores take them, the loop
// costs little more than the stores alone.
__attribute__((target("avx2"))) void rasterCellsWide(const TextCell* run, std::size_t count,
                                                     const PixelPalette& palette,
                                                     std::uint32_t* start, int stride) {
    std::array<CellColours, kColumns> colours;
    std::array<std::array<std::uint8_t, kCellHeight>, kColumns> glyphRows;
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint32_t background = palette[run[i].background & 15];
        colours[i].background = _mm256_set1_epi32(static_cast<int>(background));
        colours[i].difference =
            _mm256_set1_epi32(static_cast<int>(palette[run[i].foreground & 15] ^ background));
        std::memcpy(glyphRows[i].data(), kFont8x16[run[i].glyph], kCellHeight);
    }
    for (int y = 0; y < kCellHeight; ++y) {
        auto* out = reinterpret_cast<__m256i*>(start + y * stride);
        for (std::size_t i = 0; i < count; ++i, ++out) {
            const auto* mask = reinterpret_cast<const __m256i*>(
                kRowMasks[glyphRows[i][static_cast<std::size_t>(y)]].data());
            _mm256_stream_si256(out, _mm256_xor_si256(colours[i].background,
                                                      _mm256_and_si256(colours[i].difference,
                                                                       _mm256_load_si256(mask))));
        }
    }
    _mm_sfence();
}
#endif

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
#if defined(__x86_64__)
    static const bool wide = __builtin_cpu_supports("avx2");
    if (wide && reinterpret_cast<std::uintptr_t>(pixels) % 32 == 0 && stride % 8 == 0) {
        rasterCellsWide(run, count, palette, pixels + (first - 1) * kCellWidth, stride);
        return;
    }
#endif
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

} // namespace console
