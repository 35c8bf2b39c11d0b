#include "sandbox/Launch.h"

#include "disks/Environment.h"

#include "disks/Error.h"
#include "host/Process.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <linux/close_range.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace sandbox {

namespace {

// What a child whose set-up failed writes back before it exits: which step, and its errno.
struct Failure {
    int step;
    int error;
};

[[noreturn]] void fail(int reportFd, int step) {
    const Failure failure{step, errno};
    [[maybe_unused]] const auto n = ::write(reportFd, &failure, sizeof failure);
    ::_exit(127);
}

// Runs between fork and exec: system calls only, no allocation.
[[noreturn]] void runChild(const LaunchPlan& plan, char* const* argv, char* const* envp,
                           pid_t parent, int reportFd) {
    ::setpgid(0, 0);
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent) ::_exit(127); // the parent died before the line above
    // Signals the caller blocks must not stay blocked for the program.
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);

    const mode_t umask = ::umask(0); // the nodes get exactly their planned permissions
    const int steps = static_cast<int>(plan.steps.size());
    for (int i = 0; i < steps; ++i)
        if (!disks::perform(plan.steps[static_cast<std::size_t>(i)])) fail(reportFd, i);
    ::umask(umask);
    if (plan.program.empty()) ::_exit(0);

    // Descriptors the caller forgot to mark close-on-exec must not reach the program.
    ::syscall(SYS_close_range, 3U, ~0U, CLOSE_RANGE_CLOEXEC);
    ::execve(plan.program.c_str(), argv, envp);
    fail(reportFd, steps);
}

} // namespace

pid_t launch(const LaunchPlan& plan) {
    const std::vector<char*> argv = host::execArguments(plan.argv);
    const std::vector<char*> envp = host::execArguments(plan.environment);
    int report[2];
    if (::pipe2(report, O_CLOEXEC) < 0) disks::throwSystemError("kan geen pipe maken");

    const pid_t parent = ::getpid();
    const host::Child child = host::forkChild([&] {
        ::close(report[0]);
        runChild(plan, argv.data(), envp.data(), parent, report[1]);
    });
    if (!child.started()) {
        ::close(report[0]);
        ::close(report[1]);
        throw disks::SystemError("kan geen proces starten", child.error);
    }
    const pid_t pid = child.pid;
    ::close(report[1]);
    ::setpgid(pid, pid); // also here, so that the group exists as soon as fork returns

    // The report pipe closes without a word when the exec succeeds.
    Failure failure{};
    ssize_t got = 0;
    do {
        got = ::read(report[0], &failure, sizeof failure);
    } while (got < 0 && errno == EINTR);
    ::close(report[0]);
    if (got != sizeof failure) return pid;

    host::waitChild(pid);
    const auto step = static_cast<std::size_t>(failure.step);
    const std::string what = step < plan.steps.size() ? plan.steps[step].description()
                                                      : "kan " + plan.program + " niet uitvoeren";
    throw disks::SystemError(what, failure.error);
}

} // namespace sandbox
