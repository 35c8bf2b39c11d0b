#pragma once

#include "host/RescueMap.h"

#include <cstdint>
#include <optional>
#include <string>

namespace host {

// The rescue maps of the work directory, one per disk: the first disk found to have unreadable
// sectors gets "rsk01.map", each further one "rsk01.2.map", "rsk01.3.map" and so on, and each
// names its disk on its line "# qdm disk: …". A partition's sectors are kept in the map of the
// disk it lies on, at the disk's own positions, so that ddrescue can be run on the whole disk
// with the map as it stands.

// Where a device lies: the disk it is or is part of, as a text that stays the same across runs
// (the file behind a loop device, the disk's model, serial number and WWN), and the disk's
// sector at which the device begins.
struct DiskPlace {
    std::string disk;
    std::uint64_t firstSector = 0;
    std::uint64_t diskBytes = 0; // the whole disk's size; 0 when not known
};

// Asks the kernel (sysfs) about the block device at `path`; none when it is no block device.
std::optional<DiskPlace> diskPlaceOf(const std::string& path);

// The map file of `disk` in `directory`: the one that names it, or else the first free name.
std::string mapFileOf(const std::string& disk, const std::string& directory = ".");
// The map of `disk` kept in `directory`; none when there is no such file.
std::optional<RescueMap> loadMap(const std::string& disk, const std::string& directory = ".");
// Writes the map into its file whole (a new file renamed over the old one, so that a crash
// leaves the old map or the new one, never half of one); false when that fails.
bool saveMap(const RescueMap& map, const std::string& directory = ".");

} // namespace host
