#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace sandbox {

// Which of the drives the editor knows, hda to hdd and sda to sdd, the directory `dev` holds,
// in that order. Partitions, other drives (vda, nvme0n1, sde) and other files do not count.
std::vector<std::string> machineDrives(const std::filesystem::path& dev = "/dev");

} // namespace sandbox
