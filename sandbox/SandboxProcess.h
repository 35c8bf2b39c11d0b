#pragma once

#include "disks/DriveMap.h"

#include <chrono>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace sandbox {

struct SandboxOptions {
    // argv[0] names the program: a path (relative ones from the caller's directory), or a bare
    // name looked up in the PATH of `environment`.
    std::vector<std::string> argv;
    std::string workingDirectory;         // "" keeps the caller's
    std::vector<std::string> environment; // NAME=value entries: all the program gets
    disks::DriveMap drives;               // the block devices of the private /dev
    bool terminals = false;               // a devpts instance of its own at /dev/pts, /dev/ptmx
    std::string inputFile;                // standard input from this file; "" inherits it
    std::string outputFile;               // standard output and error appended; "" inherits
    // The machine's own /dev and mounts instead: for a program that makes sandboxes itself,
    // which needs the loop devices. No drives then.
    bool machineDev = false;
};

struct ExitStatus {
    int code = 0;   // the exit status, when the program exited
    int signal = 0; // the signal that ended it, else 0
    bool exited() const { return signal == 0; }
    std::string text() const; // "exit status 0", "killed by signal 9"
};

// A program running in a mount namespace of its own, whose /dev is a fresh tmpfs holding only
// null, zero, tty, urandom, the fd, stdin, stdout and stderr links, the nodes of the drive map
// and, if asked for, pts. Mount propagation is private, so nothing mounted there is seen
// outside, and it all goes when the last process of the run ends.
//
// The program leads a process group of its own, which is what kill() and the end of the run
// clean up: the commands it started go with it. It is also killed when the process that started
// it dies.
class SandboxProcess {
public:
    // Throws disks::SystemError naming the step that failed (the namespace, a mount, a node, the
    // working directory, the program) with its errno.
    static SandboxProcess start(const SandboxOptions& options);

    SandboxProcess(SandboxProcess&& other) noexcept;
    SandboxProcess& operator=(SandboxProcess&& other) noexcept;
    SandboxProcess(const SandboxProcess&) = delete;
    SandboxProcess& operator=(const SandboxProcess&) = delete;
    // Kills the process group if the program still runs, and reaps the program.
    ~SandboxProcess();

    pid_t pid() const { return pid_; }

    // The program's end, waiting at most `timeout`; none while it still runs. Once it has
    // ended, whatever else is left in its process group is killed.
    std::optional<ExitStatus> wait(std::chrono::milliseconds timeout);
    ExitStatus wait();
    bool running() { return !wait(std::chrono::milliseconds(0)); }

    // Sends `signalNumber` to the whole process group.
    void signal(int signalNumber);
    void kill();

private:
    SandboxProcess(pid_t pid, int pidFd)
        : pid_(pid)
        , pidFd_(pidFd) {}
    bool waitForEnd(std::chrono::milliseconds timeout);
    void reap();
    void release();

    pid_t pid_ = -1;
    int pidFd_ = -1;
    std::optional<ExitStatus> status_;
};

} // namespace sandbox
