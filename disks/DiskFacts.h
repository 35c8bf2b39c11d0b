#pragma once

#include "disks/PartitionList.h"

#include <cstdint>
#include <string>
#include <vector>

namespace disks {

// Where one file system of a disk is mounted on this machine.
struct Mount {
    int partition; // its partition's number; 0 for the disk itself
    std::string mountPoint;
};

// What the kernel knows of a disk given on the command line, for the line it gets at start.
struct DiskFacts {
    bool image = false; // a regular file rather than a block device
    std::string kind;   // what the start line calls it where not "disk-image": "qcow2-image", ...
    std::uint64_t bytes = 0;
    std::string model;  // "" where the kernel knows none (an image, a loop or virtio device)
    std::string serial; // likewise
    std::vector<Mount> mounts;
};

// Asks lsblk about a block device and stat about an image. A fact that cannot be learnt stays
// empty.
DiskFacts factsOf(const std::string& path);

// The same from the text of `lsblk --json --bytes` about one device.
DiskFacts factsOfLsblkJson(const std::string& json);

// A size for people, in binary units with one decimal where it is not whole: "16 MiB",
// "1,5 GiB", "512 B".
std::string sizeText(std::uint64_t bytes);

// The line of a disk at start: "hda = /dev/vda, 256 GiB, model ..., serienummer ...; hda1
// gekoppeld op /".
std::string startLine(const std::string& name, const std::string& path, const DiskFacts& facts,
                      bool readOnly);

// The line that names the partitions of disk `name` the drive keys cannot reach, with the way to
// open the first of them as a disk of its own; "" for none.
std::string unreachableLine(const std::string& name, const std::string& path, bool image,
                            const std::vector<PartitionExtent>& partitions);
// The same without the way to open them, for a disk whose partitions have no node nor a range of
// a file (a VM image, a remote disk).
std::string unreachableList(const std::string& name, const std::string& path,
                            const std::vector<PartitionExtent>& partitions);

// The lines that say which table entries of disk `name` are not attached, and why: one per
// entry, except that the entries which overlap partitions before them (a looping chain of boot
// records repeats the same ones dozens of times) share one line.
std::vector<std::string> refusedLines(const std::string& name,
                                      const std::vector<RefusedPartition>& refused);

// What `qdm --list` prints: every disk and partition of this machine as lsblk sees them, each
// with its size, model, serial and mount points and the command line that opens it, and then
// the other kinds of DISK (sourceKindsList).
std::string machineList(const std::string& program);
std::string machineListOfLsblkJson(const std::string& program, const std::string& json);

} // namespace disks
