#pragma once

#include "host/Shell.h"

#include <string>
#include <string_view>

namespace host {

// A device's geometry as the sfdisk tool reports it, with the output line it was read from.
struct DiskGeometry {
    double cylinders = 0;
    double heads = 0;
    double sectorsPerTrack = 0;
    std::string line; // the last line the latest probe captured; "" when it captured none
};

// The last line of the tool's output: lines end at a line feed (a carriage return right before
// it is dropped), and a last line without one counts too, whole. "" for empty output.
std::string lastLine(std::string_view output);

// Sets `geometry.line` to `line` and, when the line holds "linders", reads the three counts from
// it, in English ("cylinders", "heads") or Dutch ("cilinders", "koppen") wording.
void readGeometryLine(const std::string& line, DiskGeometry& geometry);

// Runs "sfdisk -g /dev/<device>" into the probe file, reads its last line into `geometry` and
// removes the file. A device that does not exist leaves `line` "" and the counts unchanged.
void probeGeometry(const CommandRunner& run, const std::string& device, DiskGeometry& geometry);

} // namespace host
