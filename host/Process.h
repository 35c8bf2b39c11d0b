#pragma once

#include <chrono>
#include <csignal>
#include <functional>
#include <optional>
#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

// Every child the program starts goes through here: the shell of a command, the streamed reads,
// the set-up tools, the sandbox's launcher and the terminal's guard. A child is described once,
// in a ChildLaunch, started with startChild (an exec) or forkChild (code of the program's own that
// ends in an exec or an _exit), and waited for with waitChild, which gives how it ended.

namespace host {

struct ChildLaunch {
    std::string program; // the path executed, as it stands (no search of PATH)
    std::vector<std::string> argv;
    // NAME=value entries; none for the program's own environment.
    std::optional<std::vector<std::string>> environment;
    // {the child's descriptor, the program's descriptor duplicated onto it}, in order.
    std::vector<std::pair<int, int>> descriptors;
    bool ownProcessGroup = false; // leads a group of its own, which a kill of -pid then reaches
    int directory = -1; // a descriptor of the directory it runs in; -1 for the program's own
    // The signal mask the child starts with; none for the calling thread's.
    std::optional<sigset_t> mask;
    // Signals set back to their default even where the program ignores them (exec keeps an
    // ignored signal ignored).
    std::optional<sigset_t> defaults;
    // The real-time signals the program may handle, reset before the exec as every handled
    // standard signal is, so that none runs a handler of the program's in the child; none for all
    // of them (a few dozen calls more).
    std::optional<sigset_t> handledRealtime;
};

// How a child ended, or that it never ran.
struct EndStatus {
    enum class How { Exited, Signalled, NotStarted, TimedOut };
    How how = How::NotStarted;
    int code = 0; // the exit status, the signal's number, or the errno of the failed start

    bool succeeded() const { return how == How::Exited && code == 0; }
    // As a shell gives it: the exit status, 128 + N for signal N, -1 for a child that never ran
    // (or was killed at its time limit: 128 + SIGKILL).
    int shellStatus() const;
};

// A started child: its pid, or -1 with `error` the errno of why it could not start.
struct Child {
    pid_t pid = -1;
    int error = 0;
    bool started() const { return pid > 0; }
};

// Starts `launch.program`: nothing of the program's runs in the child before the exec (its signal
// handlers cannot either: every signal is held while the child exists without having exec'd).
// The start fails, with the exec's errno, when the program cannot be executed.
Child startChild(const ChildLaunch& launch);

// Forks a child that runs `body`, which must end in an exec or an _exit (the child is _exit(127)
// if it returns). As the program has threads, `body` may make system calls only: no allocation,
// no locks.
Child forkChild(const std::function<void()>& body);

// Waits for the child to end and reaps it; with a time limit, a child still running when it is
// over is killed (SIGKILL) and reaped, and TimedOut is given.
EndStatus waitChild(pid_t pid, std::optional<std::chrono::milliseconds> limit = std::nullopt);

// The strings as the null-terminated array of pointers an exec takes; it points into `entries`,
// which must outlive it.
std::vector<char*> execArguments(const std::vector<std::string>& entries);

} // namespace host
