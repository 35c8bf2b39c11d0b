/*
 * Starts a program from a launch plan and tracks it until it is reaped. start() resolves the
 * program, gathers the setup steps in order and hands the plan to launch(); the returned object
 * then owns the child through its pid and, where the kernel has one, a pid descriptor. Waiting has
 * two stages: waitForEnd() sees the end without consuming it, then reap() kills the rest of the
 * group and collects the status. A filled status_ means the pid is spent, so signals and further
 * waits stop using it.
 */
#include "sandbox/SandboxProcess.h"

#include "disks/Environment.h"
#include "disks/Error.h"
#include "sandbox/Launch.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>

namespace sandbox {

namespace {

using Clock = std::chrono::steady_clock;

std::string currentDirectory() {
    std::string path(4096, '\0');
    if (!::getcwd(path.data(), path.size()))
        disks::throwSystemError("kan de huidige map niet lezen");
    // getcwd writes a terminated path into the larger buffer; cutting at the first NUL drops the
    // padding, which would otherwise end up in the middle of joined paths.
    path.resize(path.find('\0'));
    return path;
}

// The result is absolute because the plan may change the working directory: "./tool" called from
// /home/x becomes "/home/x/./tool". A bare name is looked up in the PATH of the program's
// environment, not the caller's.
std::string resolveProgram(const std::string& name, const std::vector<std::string>& environment) {
    if (name.empty()) throw disks::SystemError("geen programma om te starten", EINVAL);
    if (name.find('/') != std::string::npos)
        return name.front() == '/' ? name : currentDirectory() + "/" + name;
    std::string path = disks::variable(environment, "PATH");
    if (path.empty()) path = disks::kStandardPath;
    const std::string candidate = disks::findInPath(name, path);
    if (!candidate.empty())
        return candidate.front() == '/' ? candidate : currentDirectory() + "/" + candidate;
    throw disks::SystemError("kan " + name + " niet vinden in " + path, ENOENT);
}

class OpenFile {
public:
    OpenFile(const std::string& path, int flags) {
        // With no path fd_ stays -1, which start() takes as "inherit the caller's stream".
        if (path.empty()) return;
        fd_ = ::open(path.c_str(), flags | O_CLOEXEC, 0644);
        if (fd_ < 0) disks::throwSystemError("kan " + path + " niet openen");
    }
    ~OpenFile() {
        if (fd_ >= 0) ::close(fd_);
    }
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;
    int fd() const { return fd_; }

private:
    int fd_ = -1;
};

disks::SetupStep redirect(int fd, int targetFd) {
    disks::SetupStep step(disks::SetupStep::Kind::Redirect);
    step.fd = fd;
    step.targetFd = targetFd;
    return step;
}

// An exit with 3 gives code 3 and signal 0; a death by SIGKILL gives code 0 and signal 9, so test
// signal before trusting code.
ExitStatus statusOf(int waitStatus) {
    ExitStatus status;
    if (WIFEXITED(waitStatus)) status.code = WEXITSTATUS(waitStatus);
    if (WIFSIGNALED(waitStatus)) status.signal = WTERMSIG(waitStatus);
    return status;
}

} // namespace

std::string ExitStatus::text() const {
    if (signal != 0) return "killed by signal " + std::to_string(signal);
    return "exit status " + std::to_string(code);
}

SandboxProcess SandboxProcess::start(const SandboxOptions& options) {
    if (options.argv.empty()) throw disks::SystemError("geen programma om te starten", EINVAL);
    LaunchPlan plan;
    plan.program = resolveProgram(options.argv.front(), options.environment);
    plan.argv = options.argv;
    plan.environment = options.environment;
    if (options.machineDev && (!options.drives.nodes().empty() || options.terminals))
        throw disks::SystemError("drives en terminals vragen een eigen /dev", EINVAL);
    if (!options.machineDev) plan.steps = disks::privateDevSteps(options.drives, options.terminals);

    // Opened before the launch, so a relative path counts from the caller's directory and a
    // failure throws while there is no child yet. Both descriptors stay open until start()
    // returns.
    const OpenFile input(options.inputFile, O_RDONLY);
    const OpenFile output(options.outputFile, O_WRONLY | O_CREAT | O_APPEND);
    if (input.fd() >= 0) plan.steps.push_back(redirect(input.fd(), STDIN_FILENO));
    if (output.fd() >= 0) {
        // Both streams share one open file, so output and errors are appended in the order they
        // are written.
        plan.steps.push_back(redirect(output.fd(), STDOUT_FILENO));
        plan.steps.push_back(redirect(output.fd(), STDERR_FILENO));
    }
    if (!options.workingDirectory.empty()) {
        disks::SetupStep directory(disks::SetupStep::Kind::ChangeDirectory);
        directory.path = options.workingDirectory;
        plan.steps.push_back(directory);
    }

    const pid_t pid = launch(plan);
    // Without a pid descriptor (kernels before 5.3) waiting falls back to polling.
    const int pidFd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    return SandboxProcess(pid, pidFd);
}

// The source is left with -1 in both fields, so its destructor neither kills the program nor
// closes the descriptor.
SandboxProcess::SandboxProcess(SandboxProcess&& other) noexcept
    : pid_(std::exchange(other.pid_, -1))
    , pidFd_(std::exchange(other.pidFd_, -1))
    , status_(std::exchange(other.status_, std::nullopt)) {}

SandboxProcess& SandboxProcess::operator=(SandboxProcess&& other) noexcept {
    if (this != &other) {
        // A program this object still runs is killed and reaped before the new one is taken over.
        release();
        pid_ = std::exchange(other.pid_, -1);
        pidFd_ = std::exchange(other.pidFd_, -1);
        status_ = std::exchange(other.status_, std::nullopt);
    }
    return *this;
}

SandboxProcess::~SandboxProcess() {
    release();
}

void SandboxProcess::release() {
    if (pid_ > 0 && !status_) {
        kill();
        wait();
    }
    if (pidFd_ >= 0) ::close(pidFd_);
    pidFd_ = -1;
    pid_ = -1;
}

bool SandboxProcess::waitForEnd(std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        siginfo_t info{};
        // WNOWAIT leaves the ended child unreaped for reap(). With WNOHANG the call also returns 0
        // when nothing has ended, hence the zeroed info and the check of si_pid.
        if (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
            info.si_pid == pid_)
            return true;
        // Rounded up, so that 0.4 ms left still sleeps 1 ms instead of giving up early. A timeout
        // of 0 makes one check and returns.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) return false;
        if (pidFd_ >= 0) {
            pollfd fd{pidFd_, POLLIN, 0};
            ::poll(&fd, 1, static_cast<int>(left.count()));
        } else {
            std::this_thread::sleep_for(std::min(left, std::chrono::milliseconds(5)));
        }
    }
}

// The program has ended but is not reaped yet, so its pid, and with it the process group's
// number, cannot have been given to anyone else when the group is killed.
void SandboxProcess::reap() {
    ::kill(-pid_, SIGKILL);
    int waitStatus = 0;
    while (::waitpid(pid_, &waitStatus, 0) < 0 && errno == EINTR) {
    }
    // From here on signal() and release() leave the pid alone, as the kernel may reuse it.
    status_ = statusOf(waitStatus);
}

std::optional<ExitStatus> SandboxProcess::wait(std::chrono::milliseconds timeout) {
    if (status_ || pid_ <= 0) return status_;
    if (!waitForEnd(timeout)) return std::nullopt;
    reap();
    return status_;
}

ExitStatus SandboxProcess::wait() {
    if (pid_ <= 0) return status_.value_or(ExitStatus{});
    // Waits in slices of an hour, since a huge timeout would overflow the deadline and the int
    // that poll takes.
    while (!wait(std::chrono::hours(1))) {
    }
    return *status_;
}

void SandboxProcess::signal(int signalNumber) {
    // A negative pid addresses the whole process group.
    if (pid_ > 0 && !status_) ::kill(-pid_, signalNumber);
}

void SandboxProcess::kill() {
    signal(SIGKILL);
}

} // namespace sandbox
