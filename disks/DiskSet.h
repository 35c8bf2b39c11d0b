#pragma once

#include "disks/AttachedDisk.h"
#include "disks/DiskFacts.h"
#include "disks/DriveMap.h"

#include <string>
#include <vector>

namespace disks {

// A disk given on the command line, under the drive name it takes.
struct OpenedDisk {
    std::string name; // hda, hdb, ... sdd, by its place among the disks given
    std::string path; // as given
    DiskFacts facts;
    AttachedDisk loops;
};

// Attaches the disks, which problemWithDisks has found sound, in the order given. Throws
// SystemError naming the disk that could not be attached; what was attached by then goes again.
std::vector<OpenedDisk> attachDisks(const std::vector<std::string>& paths, bool readOnly);

// What sfdisk said of the disks' tables goes into this run's command log, and this gives the one
// line that says so, with its first warning; "" when it said nothing.
std::string tableWarningsNotice(const std::vector<OpenedDisk>& disks);

// The private /dev of the disks: each drive under its name, its partitions under the name and
// their numbers.
DriveMap driveMapOf(const std::vector<OpenedDisk>& disks);

} // namespace disks
