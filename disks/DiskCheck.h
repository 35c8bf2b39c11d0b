#pragma once

#include <optional>
#include <string>
#include <vector>

namespace disks {

// What is wrong with the disks given on the command line, as one line for the user, or none
// when each is a block device or a whole number of sectors of a regular file and no disk comes
// twice. Only looks: nothing is opened for writing, attached or changed.
std::optional<std::string> problemWithDisks(const std::vector<std::string>& paths);

} // namespace disks
