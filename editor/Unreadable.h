#pragma once

#include "editor/EditorState.h"

#include "host/Device.h"
#include "host/RescueMap.h"

#include <cstdint>
#include <optional>
#include <string>

namespace editor {

// Sectors that cannot be read: how the editor waits for a slow read, says why a read failed,
// and keeps what it learnt in the disk's rescue map (rsk01.map) for the next search, the next
// run and ddrescue.

// A read that keeps the screen answering: while it is still out after about a second, the key
// bar's row says so, with the seconds so far. `seconds` gets how long it took.
host::ReadResult patientRead(EditorState& state, host::Device& device,
                             const host::SectorNumber& first, std::uint64_t count,
                             host::ReadFor purpose, double* seconds = nullptr);

// Why a read failed, in a few words for the notice row: the errno's meaning and name, or that
// the drive is gone.
std::string readFailureText(host::Device& device, int error, double seconds);

// The rescue map of the disk that /dev/<device> is or lies on, and where the device begins on
// it; none when the kernel tells nothing of the device (no block device).
struct DeviceMap {
    host::RescueMap map;
    std::string file;              // its file in the work directory
    std::uint64_t firstSector = 0; // the device's sector 0 on the disk
};
std::optional<DeviceMap> deviceMap(const std::string& device);
// Adds `count` unreadable sectors of /dev/<device> from `first` on to its disk's map, and keeps
// the map; the number of those that were new.
std::uint64_t noteUnreadable(const std::string& device, std::uint64_t first, std::uint64_t count);

// The pass's read of the sector on screen: the bytes into the buffer file, or, when the sector
// cannot be read, 512 zeros there (what an edit starts from) with the notice saying why, and
// the sector kept in the map. The view then shows it as unreadable.
void readScreenSector(EditorState& state);
// Edit mode on a sector that could not be read: it starts from the zeros of the buffer file,
// shown as bytes now, and the key bar's row says so.
void startFromZerosWhenUnreadable(EditorState& state);

} // namespace editor
