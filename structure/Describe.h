#pragma once

#include "structure/PartitionTable.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace structure {

// Where the sector lies on its device.
struct SectorPlace {
    std::uint64_t sector = 0;
    bool wholeDrive = true; // a whole drive, whose sector 0 is its partition table
    std::optional<std::uint64_t> deviceSectors;
    ChsGeometry geometry;
    // Where the device's sector 0 lies on its drive, which CHS fields count from: 0 on the drive
    // itself; none where the drive's table does not say.
    std::optional<std::uint64_t> startOnDrive = 0;
    // The device is an extended partition: its boot records lie anywhere in it, and each
    // record's link to the next counts from its start.
    bool extendedPartition = false;
};

// Where partition `number` (as the kernel numbers it, 1 to 4 the drive's own table) lies, from
// its drive's sector 0: `place` learns its start and whether it is extended, or that its start
// is unknown (a logical partition, a GPT, an unused entry, no table).
void locatePartition(SectorPlace& place, std::string_view driveSector0, int number);

// What a read of further sectors gave: their bytes, fewer or none where the device ends or a
// sector could not be read, and that first sector that could not, where the reader can tell. A
// reader that knows only bytes gives them as they are.
struct SectorsRead {
    std::string bytes;
    std::optional<std::uint64_t> unreadable;

    SectorsRead(std::string read = {}, std::optional<std::uint64_t> failed = std::nullopt)
        : bytes(std::move(read))
        , unreadable(failed) {}
};

// Reads `count` sectors of the same device from `first` on.
using SectorReader = std::function<SectorsRead(std::uint64_t first, std::uint64_t count)>;

// One line of a description, in Dutch, at most kLineWidth characters (names from the disk are
// in UTF-8 and may take more bytes).
struct Line {
    std::string text;
    std::optional<std::uint64_t> jump; // a sector of the same device the line names
    bool damaged = false;              // a check failed, or the value cannot be right
    bool onDrive = false;              // the jump is a sector of the device's whole drive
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
