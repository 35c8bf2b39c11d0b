#pragma once

#include "tests/harness/ScreenImage.h"

#include <filesystem>

namespace e2e {

// Writes the window's pixels as a PNG of 16 palette colours, the program's own, compressed and
// checked with zlib. Throws std::runtime_error for a pixel outside the palette or a file it
// cannot write.
void writePng(const std::filesystem::path& path, const ScreenImage& image);

} // namespace e2e
