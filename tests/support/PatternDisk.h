#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

using SectorBytes = std::array<std::uint8_t, 512>;

// The content of every test disk, sector by sector: byte i of sector s is (i + s) mod 256,
// except the last 16 bytes, which read "qdm sector " and the sector number in five digits.
// Sector 0 thus holds the bytes 7 to 13 and 46 that the view shows as "." and every other value,
// and any sector shown can be told apart from its neighbours.
inline SectorBytes patternSector(std::uint64_t sector) {
    SectorBytes bytes{};
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<std::uint8_t>((i + sector) & 255);
    char tag[17];
    std::snprintf(tag, sizeof tag, "qdm sector %05llu",
                  static_cast<unsigned long long>(sector % 100000));
    for (std::size_t i = 0; i < 16; ++i)
        bytes[496 + i] = static_cast<std::uint8_t>(tag[i]);
    return bytes;
}

// The first `sectors` pattern sectors as one byte string, as a device or an image holds them.
inline std::string patternDisk(std::uint64_t sectors) {
    std::string bytes;
    bytes.reserve(sectors * 512);
    for (std::uint64_t sector = 0; sector < sectors; ++sector) {
        const SectorBytes s = patternSector(sector);
        bytes.append(s.begin(), s.end());
    }
    return bytes;
}
