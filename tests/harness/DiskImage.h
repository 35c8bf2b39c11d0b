#pragma once

#include "tests/support/PatternDisk.h"

#include <cstdint>
#include <filesystem>

namespace e2e {

// Writes an image of `sectors` pattern sectors at `path`.
void writePatternImage(const std::filesystem::path& path, std::uint64_t sectors);

// One sector of an image file as it is now.
SectorBytes readSector(const std::filesystem::path& path, std::uint64_t sector);

} // namespace e2e
