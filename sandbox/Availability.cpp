/*
 * Looks for root and a free loop device first, then tries the real set-up: it launches a plan with
 * steps but no program, so the child builds its private /dev and exits with 0. The first obstacle
 * met comes back as text.
 */
#include "sandbox/Availability.h"

#include "disks/Error.h"
#include "sandbox/Launch.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/loop.h>
#include <sys/ioctl.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

namespace sandbox {

std::optional<std::string> sandboxUnavailable() {
    if (::geteuid() != 0)
        return "loop devices en mount namespaces vragen root-rechten; dit draait als uid " +
               std::to_string(::geteuid());

    const int control = ::open("/dev/loop-control", O_RDWR | O_CLOEXEC);
    if (control < 0)
        return std::string("geen loop devices: /dev/loop-control: ") + std::strerror(errno);
    const int free = ::ioctl(control, LOOP_CTL_GET_FREE);
    // Kept before close, which may set errno itself.
    const int loopError = errno;
    ::close(control);
    if (free < 0) return std::string("geen vrij loop device: ") + std::strerror(loopError);

    LaunchPlan plan;
    // Major 7 is the loop driver: if 3 is free, the node is 7:3.
    plan.steps = disks::privateDevSteps(
        disks::DriveMap{}.add("probe", makedev(7, static_cast<unsigned>(free))), true);
    try {
        const pid_t pid = launch(plan);
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        // A failed step is thrown by launch; this catches a child that ended badly without
        // reporting one.
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
            return "de proef met een eigen /dev eindigde abnormaal";
    } catch (const disks::SystemError& error) {
        return std::string("geen eigen /dev: ") + error.what();
    }
    return std::nullopt;
}

} // namespace sandbox
