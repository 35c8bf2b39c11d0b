#pragma once

#include <cstdint>
#include <string>
#include <vector>

// A GNU ddrescue mapfile of a saved run of sectors: the run's sectors finished ("+") but for
// the unreadable ones ("-"), everything before the run not tried ("?"); positions in bytes from
// the device's start, as ddrescue keeps them, so that ddrescue can go on from it and
// ddrescuelog read it. `bad` in ascending order.
std::string rescueMapText(std::uint64_t first, std::uint64_t count,
                          const std::vector<std::uint64_t>& bad);
