#pragma once

#include <optional>
#include <string>

namespace sandbox {

// Why this machine cannot run sandboxes (not root, no loop devices, no mount namespace with a
// tmpfs /dev and device nodes in it), or none when it can. Tries it out in a child process.
std::optional<std::string> sandboxUnavailable();

} // namespace sandbox
