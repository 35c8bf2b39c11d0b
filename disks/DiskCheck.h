#pragma once

#include <optional>
#include <string>
#include <vector>

namespace disks {

// What is wrong with the disks given on the command line, as one line for the user, or none
// when each is a block device, a regular file that is not empty, or a remote disk's URI, and no
// disk comes twice. Only looks: nothing is opened for writing, attached or changed. What an
// image holds (and whether a raw one is a whole number of sectors) identifySource tells.
std::optional<std::string> problemWithDisks(const std::vector<std::string>& paths);

} // namespace disks
