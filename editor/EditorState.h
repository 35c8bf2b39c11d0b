#pragma once

#include "console/Console.h"
#include "console/KeyPress.h"
#include "host/Device.h"
#include "host/Geometry.h"
#include "host/TableBackup.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>

namespace editor {

// Everything the editor knows between two keys. The bytes of the sector on screen are not here:
// they live only in the buffer file.
struct EditorState {
    EditorState(console::Console& screen, host::Disks& machineDisks)
        : console(screen)
        , disks(machineDisks) {}

    console::Console& console; // the screen everything is drawn on, and the keyboard
    host::Disks& disks;        // every read and write of a disk, and the sector kept aside

    std::string driveType = "hd";  // "hd" (IDE) or "sd" (SCSI)
    std::string driveLetter = "a"; // one character, "A" to "d"; normally "a" to "d"
    std::string partition;         // "" for the whole drive, else "1"-"9" or "11"-"19"

    std::string prevDriveType = "hd";  // the selection before the latest one-character key,
    std::string prevDriveLetter = "a"; // restored when the new one does not answer the probe
    std::string prevPartition;

    std::string probedDevice;    // the device name last committed; "" so that the first pass probes
    host::DiskGeometry geometry; // what the latest probe found
    // The device's size in bytes as the latest probe learnt it; none when it could not be learnt
    // (End and the searches then go by the geometry, or read to the end).
    std::optional<std::uint64_t> deviceBytes;

    double byteAddress = 0;  // byte offset of the sector on screen
    double sectorNumber = 0; // byteAddress / 512, set by every redraw and by sector entries

    bool keepScreen = false; // the next pass neither redraws nor reads the disk (edit mode's Enter)
    bool skipReread = false; // the next redraw shows the buffer file without reading it (F4)
    // The sector on screen could not be read: the view shows no bytes for it, the buffer file
    // holds zeros for an edit to start from.
    bool screenUnreadable = false;

    bool noticeShown = false; // a notice stands on the key bar's row until the next key
    // The devices for which the editor said that the journal lies on their own disk.
    std::set<std::string> journalOnDiskSaid;
    // What the key bar's row last said was wrong with the working directory; "" while nothing is.
    std::string workDirectorySaid;
    bool asRoot = true;            // the program has root rights, without which no disk can be read
    host::TableBackups tablesKept; // the disks whose partition tables this run saved before a write

    std::string searchPattern; // the bytes the last search looked for; F10 with no entry again
    std::string matchDevice;   // the device of the last match, "" when there is none
    std::uint64_t matchAt = 0; // the byte offset of the last match's first byte on it
    bool matchMarked = false;  // the match's bytes are marked in the dump until the next key
};

// The device name, such as hda, sdb3 or hdc12; the device is /dev/ followed by it.
inline std::string deviceName(const EditorState& state) {
    return state.driveType + state.driveLetter + state.partition;
}

// The device on screen.
inline std::unique_ptr<host::Device> openDevice(const EditorState& state) {
    return state.disks.open(deviceName(state));
}

} // namespace editor
