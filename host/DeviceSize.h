#pragma once

#include "host/Shell.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace host {

// The size in bytes that the blockdev tool printed: the decimal number at the start of its
// output. None when the output holds no such number.
std::optional<std::uint64_t> readSizeOutput(std::string_view output);

// Runs "blockdev --getsize64 /dev/<device>" into the size file, reads the size from it and
// removes the file. None when the tool failed or printed no size.
std::optional<std::uint64_t> probeDeviceBytes(const CommandRunner& run, const std::string& device);

} // namespace host
