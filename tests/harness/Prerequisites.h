#pragma once

#include <optional>
#include <string>

namespace e2e {

// Why the end-to-end tests cannot run here (not root, no loop devices, no mount namespace, no
// Xvfb), or none.
std::optional<std::string> endToEndUnavailable();

} // namespace e2e
