#pragma once

#include "host/Device.h"

#include <map>
#include <optional>
#include <string>

namespace host {

// Before the first write to a disk in a run, the sectors that hold its partition tables (the MBR
// and every extended boot record, the primary and the backup GPT header and their entries) are
// saved into the working directory, each run of them in a file of its own that a write of a
// file onto sectors can put back, with sfdisk's dump beside them.

// The disks whose tables this run has saved, by the name of the disk, with the files' common
// name.
using TableBackups = std::map<std::string, std::string>;

// The disk /dev/<device> is, or is a partition of: hda for hda3.
std::string diskOf(const std::string& device);

// The common name of the files that hold the tables of the disk of /dev/<device>, saved now
// unless this run saved them before; none when they could not be saved.
std::optional<std::string> keepTablesOnce(host::Disks& disks, const std::string& device,
                                          TableBackups& kept);

} // namespace host
