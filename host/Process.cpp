#include "host/Process.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <poll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace host {

namespace {

// In the child of vfork, before the exec: a signal that reached it now would run one of the
// program's handlers in the program's memory. Resets what the program can handle, the standard
// signals and the real-time ones among `realtime`, to their defaults, one call each, and puts an
// ignored one back as it was unless `defaults` names it: exec keeps an ignored signal ignored and
// resets every handled one, so the command starts as exec alone would start it. (glibc's
// posix_spawn goes through every signal number instead, two calls each.)
void resetHandledSignals(const sigset_t& realtime, const sigset_t& defaults) {
    struct sigaction byDefault {};
    byDefault.sa_handler = SIG_DFL;
    const auto reset = [&](int s) {
        struct sigaction before {};
        if (::sigaction(s, &byDefault, &before) == 0 && before.sa_handler == SIG_IGN &&
            sigismember(&defaults, s) != 1)
            ::sigaction(s, &before, nullptr);
    };
    for (int s = 1; s < SIGRTMIN; ++s)
        if (s != SIGKILL && s != SIGSTOP) reset(s);
    for (int s = SIGRTMIN; s < NSIG; ++s)
        if (sigismember(&realtime, s) == 1 || sigismember(&defaults, s) == 1) reset(s);
}

EndStatus endOf(int waitStatus) {
    if (WIFEXITED(waitStatus)) return {EndStatus::How::Exited, WEXITSTATUS(waitStatus)};
    if (WIFSIGNALED(waitStatus)) return {EndStatus::How::Signalled, WTERMSIG(waitStatus)};
    return {EndStatus::How::NotStarted, ECHILD};
}

EndStatus reap(pid_t pid) {
    int waitStatus = 0;
    while (::waitpid(pid, &waitStatus, 0) < 0) {
        if (errno != EINTR) return {EndStatus::How::NotStarted, errno};
    }
    return endOf(waitStatus);
}

} // namespace

int EndStatus::shellStatus() const {
    switch (how) {
    case How::Exited: return code;
    case How::Signalled: return 128 + code;
    case How::TimedOut: return 128 + SIGKILL;
    case How::NotStarted: return -1;
    }
    return -1;
}

std::vector<char*> execArguments(const std::vector<std::string>& entries) {
    std::vector<char*> pointers;
    for (const std::string& entry : entries)
        pointers.push_back(const_cast<char*>(entry.c_str()));
    pointers.push_back(nullptr);
    return pointers;
}

namespace {

// What the child of vfork takes, all of it made before: it may not allocate.
struct ExecPlan {
    const ChildLaunch& launch;
    char* const* argv;
    char* const* envp;
    sigset_t mask;
    sigset_t realtime;
    sigset_t defaults;
};

// In the child of vfork: system calls only, then the exec; its errno goes to `error`, which the
// child shares with the program until then.
[[noreturn]] void execChild(const ExecPlan& plan, volatile int& error) {
    resetHandledSignals(plan.realtime, plan.defaults);
    if (plan.launch.ownProcessGroup) ::setpgid(0, 0);
    // A descriptor already in its place only loses its close-on-exec.
    for (const auto& [to, from] : plan.launch.descriptors)
        if (from == to ? ::fcntl(to, F_SETFD, 0) : ::dup2(from, to)) {
        }
    ::sigprocmask(SIG_SETMASK, &plan.mask, nullptr);
    if (plan.launch.directory < 0 || ::fchdir(plan.launch.directory) == 0)
        ::execve(plan.launch.program.c_str(), plan.argv, plan.envp);
    error = errno;
    ::_exit(127);
}

} // namespace

// vfork and exec, with every signal held in the program meanwhile, so that none reaches the
// child before it is reset.
Child startChild(const ChildLaunch& launch) {
    const std::vector<char*> argv = execArguments(launch.argv);
    const std::vector<char*> ownEnvironment =
        launch.environment ? execArguments(*launch.environment) : std::vector<char*>{};
    ExecPlan plan{launch, argv.data(), launch.environment ? ownEnvironment.data() : environ,
                  {},     {},          {}};
    sigemptyset(&plan.defaults);
    if (launch.defaults) plan.defaults = *launch.defaults;
    sigfillset(&plan.realtime);
    if (launch.handledRealtime) plan.realtime = *launch.handledRealtime;

    std::fflush(nullptr);
    sigset_t all;
    sigfillset(&all);
    sigset_t held;
    ::pthread_sigmask(SIG_SETMASK, &all, &held);
    plan.mask = launch.mask ? *launch.mask : held;
    volatile int execError = 0;
    const pid_t pid = ::vfork();
    if (pid == 0) execChild(plan, execError);
    const int forkError = errno;
    ::pthread_sigmask(SIG_SETMASK, &held, nullptr);
    if (pid < 0) return {-1, forkError};
    if (execError != 0) {
        reap(pid);
        return {-1, execError};
    }
    return {pid, 0};
}

Child forkChild(const std::function<void()>& body) {
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        body();
        ::_exit(127);
    }
    if (pid < 0) return {-1, errno};
    return {pid, 0};
}

// A pidfd tells when the child ends without a signal handler or a thread; without one (an old
// kernel) the wait has no limit.
EndStatus waitChild(pid_t pid, std::optional<std::chrono::milliseconds> limit) {
    if (limit) {
        const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
        if (pidfd >= 0) {
            pollfd ready{pidfd, POLLIN, 0};
            const auto deadline = std::chrono::steady_clock::now() + *limit;
            int got = 0;
            do {
                const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                    deadline - std::chrono::steady_clock::now());
                got = ::poll(&ready, 1, static_cast<int>(std::max<long>(0, left.count())));
            } while (got < 0 && errno == EINTR);
            ::close(pidfd);
            if (got == 0) {
                ::kill(pid, SIGKILL);
                reap(pid);
                return {EndStatus::How::TimedOut, 0};
            }
        }
    }
    return reap(pid);
}

} // namespace host
