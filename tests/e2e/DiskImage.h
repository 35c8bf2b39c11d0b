#pragma once

#include <array>
#include <cstdint>
#include <filesystem>

namespace e2e {

using SectorBytes = std::array<std::uint8_t, 512>;

// The content of every test image, sector by sector: byte i of sector s is (i + s) mod 256,
// except the last 16 bytes, which read "qdm sector " and the sector number in five digits.
// Sector 0 thus holds the bytes 7 to 13 and 46 that the view shows as "." and every other value,
// and any sector shown can be told apart from its neighbours.
SectorBytes patternSector(std::uint64_t sector);

// Writes an image of `sectors` pattern sectors at `path`.
void writePatternImage(const std::filesystem::path& path, std::uint64_t sectors);

// One sector of an image file as it is now.
SectorBytes readSector(const std::filesystem::path& path, std::uint64_t sector);

} // namespace e2e
