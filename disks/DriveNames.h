#pragma once

#include <array>
#include <string_view>

namespace disks {

// The whole drives the editor knows, in the order the disks given to it take them.
inline constexpr std::array<std::string_view, 8> kDriveNames = {"hda", "hdb", "hdc", "hdd",
                                                                "sda", "sdb", "sdc", "sdd"};

// Whether the drive keys reach partition `number` of a drive: 1 to 9, and 11 to 19 through "t".
constexpr bool reachableByKeys(int number) {
    return (number >= 1 && number <= 9) || (number >= 11 && number <= 19);
}

} // namespace disks
