#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace editor {

// The texts of runs of sectors, shared by the editor's keys and the command line.

// A sector number as typed: decimal digits, or hexadecimal ones after 0x or before an h, as the
// position fields take the two; blanks around it allowed. None for anything else.
std::optional<std::uint64_t> sectorNumberOf(const std::string& text);

// The partitions of the disk that sectors `first` to `last` of /dev/<device> lie in, such as
// "hda1, hda2"; for a partition itself its own name.
std::string partitionsTouched(const std::string& device, std::uint64_t first, std::uint64_t last);

} // namespace editor
