#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

namespace disks {

class LoopDevice;

// One block device node of the private /dev: /dev/<name> with the numbers of `device`.
struct DriveNode {
    std::string name;
    dev_t device = 0;
};

// Which drive names (hda, hda1, sda5, ...) the sandboxed program finds in its /dev, and which
// loop device, or partition of one, each of them is.
class DriveMap {
public:
    // Each throws std::invalid_argument for a name that is not a plain file name, that the
    // private /dev already holds for itself (null, tty, fd, ...), or that is mapped already.
    DriveMap& add(const std::string& name, const LoopDevice& drive);
    DriveMap& add(const std::string& name, dev_t device);

    const std::vector<DriveNode>& nodes() const { return nodes_; }

private:
    std::vector<DriveNode> nodes_;
};

} // namespace disks
