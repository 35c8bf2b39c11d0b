#pragma once

#include <string_view>

namespace editor {

// The maker's notice in the title bar and the help popup: 26 characters.
inline constexpr std::string_view kMakerNotice = "(c) Quintaro Software 2026";
static_assert(kMakerNotice.size() == 26);

} // namespace editor
