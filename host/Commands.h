#pragma once

#include <string>

// The only command lines the program runs. `device` is a device name such as hda or sdb3;
// `sector` the sector number as its decimal text. A device name that holds a character the
// shell would interpret is quoted; ordinary names give the plain command text.

// Prints the geometry of /dev/<device> into the probe file.
std::string probeCommand(const std::string& device);
// Prints the size of /dev/<device> in bytes into the size file.
std::string sizeCommand(const std::string& device);
// Copies one sector of the device into the buffer file.
std::string readSectorCommand(const std::string& device, const std::string& sector);
// Copies the buffer file to one sector of the device.
std::string writeSectorCommand(const std::string& device, const std::string& sector);
// Keeps the buffer file aside in the backup file, and brings it back.
std::string saveCopyCommand();
std::string restoreCopyCommand();
