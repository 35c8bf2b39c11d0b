#pragma once

#include "structure/PartitionTable.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace structure {

// Where the sector lies on its device.
struct SectorPlace {
    std::uint64_t sector = 0;
    bool wholeDrive = true; // a whole drive, whose sector 0 is its partition table
    std::optional<std::uint64_t> deviceSectors;
    ChsGeometry geometry;
};

// Reads `count` sectors of the same device from `first` on: fewer bytes, or none, where the
// device ends or the read fails.
using SectorReader = std::function<std::string(std::uint64_t first, std::uint64_t count)>;

// One line of a description, in Dutch, at most kLineWidth characters (names from the disk are
// in UTF-8 and may take more bytes).
struct Line {
    std::string text;
    std::optional<std::uint64_t> jump; // a sector of the same device the line names
    bool damaged = false;              // a check failed, or the value cannot be right
};

inline constexpr std::size_t kLineWidth = 62;

struct Description {
    std::string title;
    std::vector<Line> lines;
    bool known = false; // a structure was recognised
    bool damaged() const;
};

// What the sector means, by its signature and its place. Never reads outside `sector` (which
// should hold 512 bytes) or what `read` gives.
Description describeSector(std::string_view sector, const SectorPlace& place,
                           const SectorReader& read);

// The most further sectors one description reads: a GPT entry table larger than this is
// reported, not read.
inline constexpr std::uint64_t kMostSectorsRead = 2048;

} // namespace structure
