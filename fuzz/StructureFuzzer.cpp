// The structure view's decoders over any bytes. The input is one byte of flags (bit 0: a whole
// drive, bit 1: the device's size is known), one byte of the sector number, and the device's
// bytes from its sector 0 on. Invariants: no read outside the bytes given (the sanitizers see
// it), no read of more sectors than the view ever reads at once, a handful of reads at most,
// and every line of the description has text.

#include "fuzz/Invariant.h"

#include "structure/Describe.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const std::string_view device(reinterpret_cast<const char*>(data) + 2, size - 2);
    const std::uint64_t sectors = device.size() / 512;
    structure::SectorPlace place;
    place.wholeDrive = (data[0] & 1) != 0;
    if (data[0] & 2) place.deviceSectors = sectors;
    place.sector = data[1];
    const std::string sector(place.sector < sectors ? device.substr(place.sector * 512, 512) : "");

    int reads = 0;
    const structure::SectorReader read = [&](std::uint64_t first, std::uint64_t count) {
        require(count >= 1 && count <= structure::kMostSectorsRead, "a read of too many sectors");
        ++reads;
        if (first >= sectors) return std::string();
        return std::string(device.substr(first * 512, count * 512));
    };
    const structure::Description description = structure::describeSector(sector, place, read);
    require(reads <= 4, "more than four reads for one sector");
    require(!description.title.empty(), "a description without a title");
    for (const structure::Line& line : description.lines)
        require(!line.text.empty(), "an empty line");
    return 0;
}
