/*
 * Collects the device nodes to be offered under drive names, each a name with a device number.
 * Both forms of add end in the one that checks the name before storing it, so a refused name
 * throws and leaves the map as it was.
 */
#include "disks/DriveMap.h"

#include "disks/LoopDevice.h"

#include <algorithm>
#include <array>
#include <stdexcept>
#include <string_view>

namespace disks {

namespace {

// Compared as whole names: "fd" is refused, "fd0" is not.
constexpr std::array<std::string_view, 11> kReservedNames = {
    "null", "zero", "tty", "urandom", "fd", "stdin", "stdout", "stderr", "pts", "ptmx", "shm"};

void checkName(const std::string& name, const std::vector<DriveNode>& nodes) {
    // A slash would lead into another directory, and a NUL would end the name early as a C string.
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos ||
        name.find('\0') != std::string::npos)
        throw std::invalid_argument("not a device name: \"" + name + "\"");
    if (std::find(kReservedNames.begin(), kReservedNames.end(), name) != kReservedNames.end())
        throw std::invalid_argument("/dev/" + name + " is not a drive name");
    if (std::any_of(nodes.begin(), nodes.end(),
                    [&](const DriveNode& node) { return node.name == name; }))
        throw std::invalid_argument("/dev/" + name + " is mapped twice");
}

} // namespace

DriveMap& DriveMap::add(const std::string& name, dev_t device) {
    checkName(name, nodes_);
    nodes_.push_back({name, device});
    return *this;
}

DriveMap& DriveMap::add(const std::string& name, const LoopDevice& drive) {
    return add(name, drive.device());
}

} // namespace disks
