/*
 * Describes the building of a private /dev as a list of plain steps, and carries them out one at a
 * time. Planning fills in the paths, modes and device numbers beforehand, so performing a step
 * comes down to system calls on data that is ready. The list depends on its order: the namespace
 * comes first, then its isolation, then the empty /dev, and only then what goes into it. A caller
 * can run the list in its own process or between fork and exec, and turn a failed step into a
 * message.
 */
#include "disks/SetupStep.h"

#include "disks/Error.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace disks {

namespace {

SetupStep node(const std::string& name, mode_t type, mode_t permissions, dev_t device) {
    SetupStep step(SetupStep::Kind::MakeNode);
    step.path = "/dev/" + name;
    step.mode = type | permissions;
    step.device = device;
    return step;
}

SetupStep link(const std::string& name, const std::string& target) {
    SetupStep step(SetupStep::Kind::MakeLink);
    step.path = "/dev/" + name;
    step.source = target;
    return step;
}

SetupStep mount(const std::string& path, const std::string& fsType, unsigned long flags,
                const std::string& data) {
    SetupStep step(SetupStep::Kind::Mount);
    step.path = path;
    // Neither tmpfs nor devpts is backed by a device, so the source is only a label that shows up
    // in the list of mounts.
    step.source = "qdm";
    step.fsType = fsType;
    step.flags = flags;
    step.data = data;
    return step;
}

std::string deviceText(dev_t device) {
    return std::to_string(major(device)) + ":" + std::to_string(minor(device));
}

} // namespace

// Builds strings and so allocates memory, unlike perform; it belongs on the side that reports the
// failure, not between fork and exec.
std::string SetupStep::description() const {
    switch (kind) {
    case Kind::NewMountNamespace: return "kan geen mount namespace maken";
    case Kind::PrivatePropagation: return "kan de mounts niet privé maken";
    case Kind::Mount: return "kan " + fsType + " niet op " + path + " mounten";
    case Kind::MakeDirectory: return "kan de map " + path + " niet maken";
    case Kind::MakeNode: return "kan de node " + path + " (" + deviceText(device) + ") niet maken";
    case Kind::MakeLink: return "kan de link " + path + " -> " + source + " niet maken";
    case Kind::Redirect: return "kan descriptor " + std::to_string(targetFd) + " niet omleiden";
    case Kind::ChangeDirectory: return "kan niet naar de map " + path;
    }
    return "kan de sandbox niet opzetten";
}

std::vector<SetupStep> privateDevSteps(const DriveMap& drives, bool terminals) {
    std::vector<SetupStep> steps;
    steps.emplace_back(SetupStep::Kind::NewMountNamespace);
    // Must come before the first mount: a new namespace starts with the propagation of the old
    // one, and on a shared mount the new /dev would spread back to the rest of the system.
    steps.emplace_back(SetupStep::Kind::PrivatePropagation);
    // Covers the existing /dev with an empty one, so that only the nodes and links made below can
    // be found there. MS_NODEV is left out of the flags because it would make those device nodes
    // impossible to open.
    steps.push_back(mount("/dev", "tmpfs", MS_NOSUID | MS_NOEXEC, "mode=755,size=1m"));
    steps.push_back(node("null", S_IFCHR, 0666, makedev(1, 3)));
    steps.push_back(node("zero", S_IFCHR, 0666, makedev(1, 5)));
    steps.push_back(node("urandom", S_IFCHR, 0666, makedev(1, 9)));
    steps.push_back(node("tty", S_IFCHR, 0666, makedev(5, 0)));
    steps.push_back(link("fd", "/proc/self/fd"));
    steps.push_back(link("stdin", "/proc/self/fd/0"));
    steps.push_back(link("stdout", "/proc/self/fd/1"));
    steps.push_back(link("stderr", "/proc/self/fd/2"));
    // The fresh tmpfs has no pts directory, so it is made before devpts is mounted on it.
    // newinstance keeps these terminals apart from those of the host, and the relative link leads
    // /dev/ptmx to the multiplexer of this same instance.
    if (terminals) {
        SetupStep directory(SetupStep::Kind::MakeDirectory);
        directory.path = "/dev/pts";
        directory.mode = 0755;
        steps.push_back(directory);
        steps.push_back(mount("/dev/pts", "devpts", MS_NOSUID | MS_NOEXEC,
                              "newinstance,ptmxmode=0666,mode=0620"));
        steps.push_back(link("ptmx", "pts/ptmx"));
    }
    for (const DriveNode& drive : drives.nodes())
        steps.push_back(node(drive.name, S_IFBLK, 0660, drive.device));
    return steps;
}

bool perform(const SetupStep& step) {
    switch (step.kind) {
    case SetupStep::Kind::NewMountNamespace: return ::unshare(CLONE_NEWNS) == 0;
    case SetupStep::Kind::PrivatePropagation:
        // Changes only the propagation type of "/" and, through MS_REC, of the mounts below it;
        // the source, filesystem type and data are ignored for such a call.
        return ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
    case SetupStep::Kind::Mount:
        return ::mount(step.source.c_str(), step.path.c_str(), step.fsType.c_str(), step.flags,
                       step.data.c_str()) == 0;
    case SetupStep::Kind::MakeDirectory: return ::mkdir(step.path.c_str(), step.mode) == 0;
    case SetupStep::Kind::MakeNode: return ::mknod(step.path.c_str(), step.mode, step.device) == 0;
    case SetupStep::Kind::MakeLink: return ::symlink(step.source.c_str(), step.path.c_str()) == 0;
    case SetupStep::Kind::Redirect:
        // dup2 onto itself would keep the close-on-exec flag the parent opened it with.
        if (step.fd == step.targetFd) return ::fcntl(step.fd, F_SETFD, 0) == 0;
        return ::dup2(step.fd, step.targetFd) == step.targetFd;
    case SetupStep::Kind::ChangeDirectory: return ::chdir(step.path.c_str()) == 0;
    }
    return false;
}

void enterPrivateDev(const DriveMap& drives) {
    // With a usual umask of 022, a node planned as 0666 would come out as 0644. The old mask is
    // put back on both ways out, but steps already done are not undone when a later one fails.
    const mode_t umask = ::umask(0); // the nodes get exactly their planned permissions
    for (const SetupStep& step : privateDevSteps(drives, false)) {
        if (!perform(step)) {
            ::umask(umask);
            throwSystemError(step.description());
        }
    }
    ::umask(umask);
}

} // namespace disks
