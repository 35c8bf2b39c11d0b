// The structure view's decoders over any bytes. The input is one byte of flags (bit 0: a whole
// drive, bit 1: the device's size is known, bit 2: the device is an extended partition, bit 3:
// where it lies on its drive is unknown, bits 4 to 7: the partition number that the device's
// sector 0, read as its drive's, places), one byte of the sector number (0 to 191 as they are,
// 192 to 255 the even sectors from 256 on, where a ZFS label keeps its uberblocks), and the
// device's bytes from its sector 0 on. Invariants: no read outside the bytes given (the
// sanitizers see it), no read of more sectors than the view ever reads at once, a handful of
// reads at most, and every line of the description has text and fits the popup.

#include "fuzz/Invariant.h"

#include "structure/Describe.h"

#include <algorithm>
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
    place.sector = data[1] < 192 ? data[1] : 256 + (data[1] - 192) * 2u;
    if (data[0] & 4) place.extendedPartition = true;
    if (data[0] & 8) place.startOnDrive.reset();
    structure::SectorPlace located;
    structure::locatePartition(located, device.substr(0, 512), data[0] >> 4);
    const std::string sector(place.sector < sectors ? device.substr(place.sector * 512, 512) : "");

    int reads = 0;
    const structure::SectorReader read = [&](std::uint64_t first, std::uint64_t count) {
        require(count >= 1 && count <= structure::kMostSectorsRead, "a read of too many sectors");
        ++reads;
        if (first >= sectors) return std::string();
        return std::string(device.substr(first * 512, count * 512));
    };
    const structure::Description description = structure::describeSector(sector, place, read);
    // A GPT's four header places, or a superblock's start and its two copies, and the sectors
    // they lead to.
    require(reads <= 8, "more than eight reads for one sector");
    require(!description.title.empty(), "a description without a title");
    for (const structure::Line& line : description.lines) {
        require(!line.text.empty(), "an empty line");
        const auto characters = std::count_if(line.text.begin(), line.text.end(), [](char c) {
            return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
        });
        require(static_cast<std::size_t>(characters) <= structure::kLineWidth,
                "a line wider than the popup");
    }
    return 0;
}
