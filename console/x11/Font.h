#pragma once

#include <cstdint>

namespace console {

// The VGA 8 x 16 text-mode font in code page 437 order, built into the program from Debian's
// console-data package. Row 0 of a glyph is its top pixel row; bit 7 is its leftmost pixel.
extern const std::uint8_t kFont8x16[256][16];

} // namespace console
