#pragma once

#include "disks/AttachedDisk.h"
#include "disks/DiskFacts.h"
#include "disks/DriveMap.h"
#include "disks/ServedDisk.h"
#include "disks/Source.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace disks {

// A disk given on the command line, under the drive name it takes.
struct OpenedDisk {
    std::string name; // hda, hdb, ... sdd, by its place among the disks given
    std::string path; // as given
    Source source;
    DiskFacts facts;
    bool readOnly = false;              // --read-only, or a source that cannot be written
    std::unique_ptr<ServedDisk> server; // the helpers under the loop devices: they go last
    // The loop devices qdm attached: over an image, over a served disk's file, or over a block
    // device's partitions where the kernel made no nodes of them (a loop device given by path).
    std::optional<LoopDevice> wholeLoop;
    // Its table's partitions as loop devices, those the keys cannot reach (also of the kernel's
    // own partitions) and those refused.
    AttachedTable table;
    std::vector<DriveNode> nodes; // the drive and its partitions, as the private /dev holds them
};

// Finds out what each disk is (identifySource) and then attaches them, which problemWithDisks
// has found sound, in the order given. A block device is its own drive, with the kernel's own
// nodes of its partitions, so that qdm's reads and writes reach the device and no cache of a
// loop device stands between; with --read-only it is reached through read-only loop devices
// instead. Throws Refusal for a disk qdm will not open, before anything is attached, or when a
// server cannot be reached; SystemError naming the disk that could not be attached. What was
// attached by then goes again.
std::vector<OpenedDisk> attachDisks(const std::vector<std::string>& paths, bool readOnly);

// What sfdisk said of the disks' tables goes into this run's command log, and this gives the one
// line that says so, with its first warning; "" when it said nothing.
std::string tableWarningsNotice(const std::vector<OpenedDisk>& disks);

// The private /dev of the disks: each drive under its name, its partitions under the name and
// their numbers.
DriveMap driveMapOf(const std::vector<OpenedDisk>& disks);

// The lines a disk gets on standard error at start: what it is, and what it cannot do.
std::vector<std::string> startLines(const OpenedDisk& disk);

} // namespace disks
