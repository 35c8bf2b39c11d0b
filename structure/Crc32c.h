#pragma once

#include <cstdint>
#include <string_view>

namespace structure {

// CRC-32C (Castagnoli), as Btrfs and XFS check their superblocks with: initial value and final
// xor all ones, bits reflected.
std::uint32_t crc32c(std::string_view bytes);

} // namespace structure
