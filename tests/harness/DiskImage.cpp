/*
 * Treats an image as consecutive 512-byte sectors, sector 3 starting at byte 1536, and throws when
 * a file cannot be fully written or read.
 */
#include "tests/harness/DiskImage.h"

#include <fstream>
#include <stdexcept>

namespace e2e {

void writePatternImage(const std::filesystem::path& path, std::uint64_t sectors) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    for (std::uint64_t sector = 0; sector < sectors && out; ++sector) {
        const SectorBytes bytes = patternSector(sector);
        out.write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    }
    // Flushing brings out buffered write errors that the destructor would swallow; a failed open
    // or an earlier failed write ends here too.
    if (!out.flush()) throw std::runtime_error("cannot write the image " + path.string());
}

SectorBytes readSector(const std::filesystem::path& path, std::uint64_t sector) {
    std::ifstream in(path, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(sector * 512));
    SectorBytes bytes{};
    // A read that ends short, as past the end of the image, counts as failure, so no partly filled
    // sector is returned.
    if (!in.read(reinterpret_cast<char*>(bytes.data()), bytes.size()))
        throw std::runtime_error("cannot read sector " + std::to_string(sector) + " of " +
                                 path.string());
    return bytes;
}

} // namespace e2e
