/*
 * Turns the pixels of a window back into text by reversing the drawing: each cell's two colours
 * are split into bit patterns, which are looked up among the pictures of the program's own font.
 * cell() does this work, and text() and printable() call it for one cell after another. The
 * palette conversions match colours exactly, so a pixel that is even slightly off makes its cell
 * unreadable.
 */
#include "tests/harness/ScreenImage.h"

#include "console/Palette.h"
#include "console/x11/CellRaster.h"
#include "console/x11/Font.h"

#include <array>
#include <bit>
#include <map>
#include <optional>
#include <stdexcept>

using console::kCellHeight;
using console::kCellWidth;
using console::kColumns;
using console::kFont8x16;
using console::kRows;

namespace e2e {

namespace {

using GlyphBits = std::array<std::uint8_t, kCellHeight>;

// Every distinct glyph picture, mapped to the lowest code that draws it, except that the blank
// picture maps to 32.
const std::map<GlyphBits, std::uint8_t>& glyphsByPicture() {
    // Built on the first call and kept, as the table is consulted up to twice for each cell that
    // is read.
    static const std::map<GlyphBits, std::uint8_t> table = [] {
        std::map<GlyphBits, std::uint8_t> pictures;
        // The blank picture goes in before the loop because emplace leaves an existing entry
        // alone. That keeps 32 for it although lower codes may be blank too, and gives other
        // shared pictures their lowest code.
        pictures[GlyphBits{}] = 32;
        for (int code = 0; code < 256; ++code) {
            GlyphBits bits{};
            for (int y = 0; y < kCellHeight; ++y)
                bits[static_cast<std::size_t>(y)] = kFont8x16[code][y];
            pictures.emplace(bits, static_cast<std::uint8_t>(code));
        }
        return pictures;
    }();
    return table;
}

std::optional<std::uint8_t> glyphOf(const GlyphBits& bits) {
    const auto& table = glyphsByPicture();
    const auto found = table.find(bits);
    if (found == table.end()) return std::nullopt;
    return found->second;
}

int litPixels(std::uint8_t glyph) {
    int count = 0;
    for (int y = 0; y < kCellHeight; ++y)
        count += std::popcount(kFont8x16[glyph][y]);
    return count;
}

char printableGlyph(const ScreenCell& cell) {
    if (!cell.decoded) return '#';
    return cell.glyph >= 32 && cell.glyph < 127 ? static_cast<char>(cell.glyph) : '~';
}

} // namespace

// The search runs upwards, so if two entries had the same colour the lower index would be given.
int paletteIndex(PixelRgb colour) {
    for (int i = 0; i < 16; ++i)
        if (paletteRgb(i) == colour) return i;
    return -1;
}

// Red goes to bits 16 to 23, green to 8 to 15 and blue to the lowest eight: AA, 55, 00 becomes
// 0xAA5500.
PixelRgb paletteRgb(int index) {
    const console::Rgb c = console::paletteColour(static_cast<std::uint8_t>(index));
    return static_cast<PixelRgb>(c.red) << 16 | static_cast<PixelRgb>(c.green) << 8 | c.blue;
}

ScreenImage::ScreenImage(int width, int height, std::vector<PixelRgb> pixels)
    : width_(width)
    , height_(height)
    , pixels_(std::move(pixels)) {
    // pixel() indexes without a check and relies on this match between the size and the buffer.
    if (pixels_.size() != static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_))
        throw std::invalid_argument("pixel count does not match the image size");
}

ScreenCell ScreenImage::cell(int row, int column) const {
    const int left = (column - 1) * kCellWidth;
    const int top = (row - 1) * kCellHeight;
    // A cell that is not wholly inside the image counts as unreadable, so text() and printable()
    // can be used on a window smaller than the text screen.
    if (left < 0 || top < 0 || left + kCellWidth > width_ || top + kCellHeight > height_) return {};

    // The top left pixel only names one of the two colours. Whether it is foreground or background
    // is decided below, from which pattern is a glyph.
    const PixelRgb first = pixel(left, top);
    std::optional<PixelRgb> second;
    GlyphBits firstBits{};
    for (int y = 0; y < kCellHeight; ++y) {
        for (int x = 0; x < kCellWidth; ++x) {
            const PixelRgb colour = pixel(left + x, top + y);
            if (colour == first) {
                // The leftmost pixel is the highest bit, as in the font's rows: x = 2 sets 0x20.
                firstBits[static_cast<std::size_t>(y)] |= static_cast<std::uint8_t>(0x80 >> x);
            } else if (!second) {
                second = colour;
            } else if (colour != *second) {
                return {};
            }
        }
    }
    const int firstIndex = paletteIndex(first);
    if (firstIndex < 0) return {};
    // A full block looks the same as a blank, so it too reads as 32, with the block's colour as
    // the background.
    if (!second) return {true, 32, -1, firstIndex};
    const int secondIndex = paletteIndex(*second);
    if (secondIndex < 0) return {};

    GlyphBits secondBits{};
    // With just two colours, what is not the first is the second: a row of 0xF0 gives 0x0F.
    for (std::size_t y = 0; y < secondBits.size(); ++y)
        secondBits[y] = static_cast<std::uint8_t>(~firstBits[y]);
    const std::optional<std::uint8_t> asFirst = glyphOf(firstBits);
    const std::optional<std::uint8_t> asSecond = glyphOf(secondBits);
    // The 0 only fills the field when there is no glyph; such a candidate is not returned below.
    const ScreenCell firstLit{true, asFirst.value_or(0), firstIndex, secondIndex};
    const ScreenCell secondLit{true, asSecond.value_or(0), secondIndex, firstIndex};
    if (asFirst && asSecond) {
        const int a = litPixels(*asFirst);
        const int b = litPixels(*asSecond);
        // On equal counts the lower code wins. Half blocks light 64 of 128 pixels each, so a right
        // half (222) in 15 on 0 reads as a left half (221) in 0 on 15.
        return a < b || (a == b && *asFirst < *asSecond) ? firstLit : secondLit;
    }
    if (asFirst) return firstLit;
    if (asSecond) return secondLit;
    return {};
}

std::string ScreenImage::text(int row, int first, int last) const {
    std::string glyphs;
    for (int column = first; column <= last; ++column) {
        const ScreenCell c = cell(row, column);
        // An unreadable cell still adds one byte, so character i of the result remains column
        // first + i.
        glyphs += c.decoded ? static_cast<char>(c.glyph) : '\0';
    }
    return glyphs;
}

std::string ScreenImage::printable() const {
    std::string lines = "(~ a glyph outside printable ASCII, # a cell that does not read back)\n";
    for (int row = 1; row <= kRows; ++row) {
        // Rows below 10 get a leading space so that the columns line up.
        lines += (row < 10 ? " " : "") + std::to_string(row) + " |";
        for (int column = 1; column <= kColumns; ++column)
            lines += printableGlyph(cell(row, column));
        lines += "|\n";
    }
    return lines;
}

} // namespace e2e
