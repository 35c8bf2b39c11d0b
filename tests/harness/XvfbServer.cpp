/*
 * Runs an Xvfb process for as long as an object lives. The constructor opens the log, makes a pipe
 * and forks; the child becomes the server in runServer, while the parent waits in
 * readDisplayNumber for the number to arrive through the pipe. The constructor returns only once
 * it has that number, so clients can connect to display() at once. pid_ is positive while there is
 * a child to end, and stop() resets it to -1 after reaping, so a second call does nothing.
 */
#include "tests/harness/XvfbServer.h"

#include "tests/harness/Timeouts.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <linux/close_range.h>
#include <poll.h>
#include <sstream>
#include <stdexcept>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace e2e {

namespace {

using Clock = std::chrono::steady_clock;

// The descriptor on which the server reports its display number.
constexpr int kDisplayFd = 3;

// Keeps the last 2000 bytes, which may begin in the middle of a line. A log that cannot be read
// gives an empty string.
std::string logTail(const std::filesystem::path& logFile) {
    std::ifstream in(logFile);
    std::stringstream text;
    text << in.rdbuf();
    const std::string all = text.str();
    return all.size() > 2000 ? all.substr(all.size() - 2000) : all;
}

// Runs in the forked child and leaves by exec or _exit only. A plain exit would run the test
// process's exit handlers and flush its copied output buffers a second time.
[[noreturn]] void runServer(const std::string& program, int logFd, int displayFd, pid_t parent) {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // The death signal covers only a parent that dies after the prctl call. If it died before, the
    // child already has another parent and leaves by itself.
    if (::getppid() != parent) ::_exit(127);
    const int null = ::open("/dev/null", O_RDONLY);
    ::dup2(null, STDIN_FILENO);
    ::dup2(logFd, STDOUT_FILENO);
    ::dup2(logFd, STDERR_FILENO);
    // The pipe is close-on-exec. dup2 onto the same number would leave that flag set, so it is
    // cleared by hand; a copy on another number starts without it. The log is duplicated earlier
    // because it may itself occupy descriptor 3, which this step overwrites.
    if (displayFd == kDisplayFd)
        ::fcntl(kDisplayFd, F_SETFD, 0);
    else
        ::dup2(displayFd, kDisplayFd);
    ::syscall(SYS_close_range, kDisplayFd + 1U, ~0U, CLOSE_RANGE_CLOEXEC);
    ::execl(program.c_str(), program.c_str(), "-displayfd", "3", "-nolisten", "tcp", "-screen", "0",
            "1024x768x24", static_cast<char*>(nullptr));
    ::_exit(127);
}

// Reads the display number the server writes once it accepts clients.
std::string readDisplayNumber(int fd, Clock::time_point deadline) {
    std::string number;
    for (;;) {
        // Rounding up turns a remaining 0.3 ms into 1 ms; rounding down would give 0 and end the
        // wait early.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) return "";
        pollfd poller{fd, POLLIN, 0};
        // A timeout or an interrupting signal leads back to the top, where the time left is worked
        // out anew.
        if (::poll(&poller, 1, static_cast<int>(left.count())) <= 0) continue;
        char c = 0;
        const ssize_t got = ::read(fd, &c, 1);
        if (got < 0 && errno == EINTR) continue;
        // End of file means the server exited without finishing its line. The parent sees it only
        // because it closed its own write end after the fork.
        if (got <= 0) return "";
        // Only the newline completes the number, so "1" is never taken for the start of "12".
        if (c == '\n') return number;
        number += c;
    }
}

} // namespace

std::string findXvfb() {
    const char* path = std::getenv("PATH");
    std::stringstream directories(path ? path : "/usr/bin:/bin");
    for (std::string directory; std::getline(directories, directory, ':');) {
        const std::string candidate = directory + "/Xvfb";
        // The first match in PATH order wins, and empty entries are skipped rather than read as
        // the current directory.
        if (!directory.empty() && ::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return "";
}

XvfbServer::XvfbServer(const std::filesystem::path& logFile) {
    const std::string program = findXvfb();
    if (program.empty()) throw std::runtime_error("no Xvfb in PATH");
    const int logFd = ::open(logFile.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (logFd < 0) throw std::runtime_error("cannot write " + logFile.string());
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) < 0) {
        ::close(logFd);
        throw std::runtime_error("cannot make a pipe for Xvfb");
    }
    // Taken before the fork, so that the child can compare it with its parent at that later
    // moment.
    const pid_t parent = ::getpid();
    pid_ = ::fork();
    if (pid_ == 0) runServer(program, logFd, pipeFds[1], parent);
    ::close(logFd);
    ::close(pipeFds[1]);
    if (pid_ < 0) {
        ::close(pipeFds[0]);
        throw std::runtime_error("cannot fork Xvfb");
    }
    const std::string number = readDisplayNumber(pipeFds[0], Clock::now() + kServerStartTimeout);
    ::close(pipeFds[0]);
    if (number.empty()) {
        // The destructor will not run after this throw, so the child is ended here. That also lets
        // the log receive its last lines before logTail reads it.
        stop();
        throw std::runtime_error("Xvfb did not start; its log ends:\n" + logTail(logFile));
    }
    display_ = ":" + number;
}

XvfbServer::~XvfbServer() {
    stop();
}

// A terminated server removes its lock file and socket; only one that hangs is killed.
void XvfbServer::stop() {
    // kill with 0 or a negative number would signal a process group or more, not one child.
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    const auto deadline = Clock::now() + kServerStopTimeout;
    int status = 0;
    // 0 means the child is still running. Its pid, once reaped, or an error ends the loop.
    while (::waitpid(pid_, &status, WNOHANG) == 0) {
        if (Clock::now() > deadline) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    pid_ = -1;
}

} // namespace e2e
