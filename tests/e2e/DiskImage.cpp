/*
 * Makes and reads the sectors that the tests compare: patternSector computes one from its number
 * alone, so a test can predict what writePatternImage put in an image without opening it, while
 * readSector returns what the file holds now.
 */
#include "tests/e2e/DiskImage.h"

#include <cstdio>
#include <fstream>
#include <stdexcept>

namespace e2e {

SectorBytes patternSector(std::uint64_t sector) {
    SectorBytes bytes{};
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<std::uint8_t>((i + sector) & 255);
    // Eleven characters and five digits fill the 16 bytes; the 17th takes the terminator, which is
    // not copied. The modulus keeps the width: sector 100002 is tagged 00002.
    char tag[17];
    std::snprintf(tag, sizeof tag, "qdm sector %05llu",
                  static_cast<unsigned long long>(sector % 100000));
    for (std::size_t i = 0; i < 16; ++i)
        bytes[496 + i] = static_cast<std::uint8_t>(tag[i]);
    return bytes;
}

void writePatternImage(const std::filesystem::path& path, std::uint64_t sectors) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    for (std::uint64_t sector = 0; sector < sectors && out; ++sector) {
        const SectorBytes bytes = patternSector(sector);
        out.write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    }
    // Also catches a failed write, which ended the loop early.
    if (!out.flush()) throw std::runtime_error("cannot write the image " + path.string());
}

SectorBytes readSector(const std::filesystem::path& path, std::uint64_t sector) {
    std::ifstream in(path, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(sector * 512));
    SectorBytes bytes{};
    if (!in.read(reinterpret_cast<char*>(bytes.data()), bytes.size()))
        throw std::runtime_error("cannot read sector " + std::to_string(sector) + " of " +
                                 path.string());
    return bytes;
}

} // namespace e2e
