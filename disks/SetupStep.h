#pragma once

#include "disks/DriveMap.h"

#include <string>
#include <sys/types.h>
#include <vector>

namespace disks {

// One thing the child does between fork and exec. The parent plans the steps, with every string
// and number ready, so that the child only makes system calls.
struct SetupStep {
    enum class Kind {
        NewMountNamespace,
        PrivatePropagation, // of every mount, so that nothing leaks out
        Mount,
        MakeDirectory,
        MakeNode,
        MakeLink,
        Redirect, // descriptor `fd` onto `targetFd`
        ChangeDirectory,
    };

    explicit SetupStep(Kind stepKind)
        : kind(stepKind) {}

    Kind kind;
    std::string path;   // the mount point, node, link, directory
    std::string source; // what a link points to; the mount's source name
    std::string fsType;
    std::string data; // mount options
    unsigned long flags = 0;
    mode_t mode = 0; // file type and permissions of a node or directory
    dev_t device = 0;
    int fd = -1;
    int targetFd = -1;

    std::string description() const;
};

// The steps that give the child its own mount namespace and its private /dev.
std::vector<SetupStep> privateDevSteps(const DriveMap& drives, bool terminals);

// Does one step; false with errno set when it fails. Safe between fork and exec.
bool perform(const SetupStep& step);

// Puts the calling process, which must have no other threads yet, in a mount namespace of its
// own whose /dev holds only the drives; every program it starts from then on sees that /dev.
// Throws SystemError naming the step that failed.
void enterPrivateDev(const DriveMap& drives);

} // namespace disks
