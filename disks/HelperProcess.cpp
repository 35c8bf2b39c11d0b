/*
 * Runs a helper program in the background, its output going to a log file, and ends it together
 * with its owner. start forks and becomeHelper turns the child into the program; the owner then
 * polls running, with pause in between, and can ask lastComplaint why it ended. pid_ is the only
 * state that counts: -1 means there is no child left to wait for or signal.
 */
#include "disks/HelperProcess.h"

#include "disks/Environment.h"
#include "disks/Error.h"

#include "host/Process.h"

#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>

namespace disks {

namespace {

constexpr auto kPoll = std::chrono::milliseconds(2);
constexpr auto kStopGrace = std::chrono::seconds(5);

// Between fork and exec, in a program that may have threads: only system calls.
[[noreturn]] void becomeHelper(pid_t parent, const char* program, char* const* argv,
                               char* const* envp, int logFd) {
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (::getppid() != parent) ::_exit(127); // the parent ended before the line above
    // A signal mask survives exec; with SIGTERM blocked, stop would have to wait out its whole
    // grace.
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    const int in = ::open("/dev/null", O_RDONLY);
    // dup2 leaves its copies open across exec, while logFd itself closes there.
    if (in < 0 || ::dup2(in, STDIN_FILENO) < 0 || ::dup2(logFd, STDOUT_FILENO) < 0 ||
        ::dup2(logFd, STDERR_FILENO) < 0)
        ::_exit(127);
    // Its own process group: a Ctrl-C on qdm's terminal is qdm's to handle, not the helper's.
    ::setpgid(0, 0);
    ::execve(program, argv, envp);
    ::_exit(127);
}

} // namespace

// Success means only that the fork worked. An exec that fails ends the child with status 127,
// which the caller sees as running() turning false.
HelperProcess HelperProcess::start(const std::vector<std::string>& argv,
                                   const std::string& logPath) {
    if (argv.empty()) throw SystemError("geen hulpprogramma om te starten", EINVAL);
    std::vector<std::string> environment = currentEnvironment();
    setVariable(environment, "LC_ALL", "C");
    // Built before the fork, since the child may not allocate memory when the program has threads.
    const std::vector<char*> args = host::execArguments(argv);
    const std::vector<char*> envp = host::execArguments(environment);
    const int logFd = ::open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (logFd < 0) throwSystemError("kan " + logPath + " niet maken");
    // Asked before the fork, so that the child can tell whether its parent is still the same.
    const pid_t parent = ::getpid();
    // execve searches no PATH, so argv.front() has to be a path to the program.
    const host::Child child = host::forkChild(
        [&] { becomeHelper(parent, argv.front().c_str(), args.data(), envp.data(), logFd); });
    ::close(logFd);
    if (!child.started()) throw SystemError("kan " + argv.front() + " niet starten", child.error);
    return HelperProcess(child.pid, logPath);
}

// The source is left with -1, so its destructor does not stop the helper that has moved.
HelperProcess::HelperProcess(HelperProcess&& other) noexcept
    : pid_(std::exchange(other.pid_, -1))
    , logPath_(std::move(other.logPath_)) {}

HelperProcess& HelperProcess::operator=(HelperProcess&& other) noexcept {
    if (this != &other) {
        // The helper held so far is ended first; overwriting pid_ would leave it running without
        // an owner.
        stop();
        pid_ = std::exchange(other.pid_, -1);
        logPath_ = std::move(other.logPath_);
    }
    return *this;
}

HelperProcess::~HelperProcess() {
    stop();
}

// Also reaps a helper that has ended. pid_ is then cleared, because the kernel may give the number
// to another process, which stop would otherwise signal.
bool HelperProcess::running() {
    if (pid_ < 0) return false;
    int status = 0;
    const pid_t done = ::waitpid(pid_, &status, WNOHANG);
    if (done == 0) return true;
    // An interrupted call says nothing of the child, so it counts as running until the next poll.
    if (done < 0 && errno == EINTR) return true;
    pid_ = -1;
    return false;
}

void HelperProcess::pause() {
    std::this_thread::sleep_for(kPoll);
}

// The last line that is not blank, or "" when the log is empty or cannot be read.
std::string HelperProcess::lastComplaint() const {
    std::ifstream in(logPath_);
    std::string last;
    for (std::string line; std::getline(in, line);)
        if (line.find_first_not_of(" \t") != std::string::npos) last = line;
    return last;
}

// Can block for as long as kStopGrace. A second call, or one after running saw the end, does
// nothing.
void HelperProcess::stop() {
    if (pid_ < 0) return;
    ::kill(pid_, SIGTERM);
    host::waitChild(pid_, kStopGrace); // SIGKILL when the grace is over
    pid_ = -1;
}

} // namespace disks
