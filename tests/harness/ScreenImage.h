#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace e2e {

// A colour as 0xRRGGBB.
using PixelRgb = std::uint32_t;

// The palette index of a colour, or -1 for a colour the program never draws.
int paletteIndex(PixelRgb colour);
PixelRgb paletteRgb(int index);

// One 8 x 16 cell read back from the pixels. A cell of one colour reads as a blank (glyph 32)
// with only its background known. A glyph whose inverse is another glyph (such as the left and
// right half blocks) reads as the one with fewer lit pixels; exact pixel comparison has no such
// limit.
struct ScreenCell {
    bool decoded = false;   // false: more than two colours, one outside the palette, or no glyph
    std::uint8_t glyph = 0; // code page 437
    int foreground = -1;    // -1 when not known
    int background = -1;
};

// The pixels of the program's window, and the text screen they show.
class ScreenImage {
public:
    ScreenImage(int width, int height, std::vector<PixelRgb> pixels);

    int width() const { return width_; }
    int height() const { return height_; }
    PixelRgb pixel(int x, int y) const { return pixels_[static_cast<std::size_t>(y * width_ + x)]; }

    // Rows and columns are 1-based, as on the text screen.
    ScreenCell cell(int row, int column) const;
    // The glyph codes of the columns `first` to `last` of a row; a cell that cannot be read
    // gives the byte 0, which no cell reads as (the blank glyph 0 reads as 32).
    std::string text(int row, int first = 1, int last = 100) const;
    // The whole screen as printable lines, for failure messages.
    std::string printable() const;

private:
    int width_;
    int height_;
    std::vector<PixelRgb> pixels_;
};

} // namespace e2e
