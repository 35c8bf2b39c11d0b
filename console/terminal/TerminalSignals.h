#pragma once

#include <csignal>
#include <iterator>
#include <string_view>
#include <termios.h>

namespace console {

// The terminal back-end's signal handlers. The signals it acts on (a resize, Ctrl+Z, fg, the
// ending ones) are relayed through a pipe to its event thread, which acts on them between frames;
// a crash cannot wait, so its handler gives the terminal back at once, from what was published
// here beforehand, without locks or allocation. There is one terminal, so one such set.
class TerminalSignals {
public:
    static constexpr int kRelayed[] = {SIGWINCH, SIGTSTP, SIGCONT, SIGTERM,
                                       SIGINT,   SIGHUP,  SIGQUIT};
    static constexpr int kCrashes[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGSYS};

    // What a crash gives back: terminal `fd`, its settings `saved`, and the guard's socket.
    void prepare(int fd, const termios& saved);
    void setGuard(int socket);
    // The handlers in place, and the pipe to the event thread; install once, uninstall once.
    void install();
    void uninstall();
    int relayed() const; // the pipe's end the event thread reads signal numbers from

    // The Linux console's keyboard mode to put back, -1 for none.
    void setKeyboardMode(int mode);
    // The sequence that leaves the program's modes, while the terminal is ours; withdrawn when it
    // is not (a crash then writes nothing).
    void publish(std::string_view leave);
    void withdraw();

private:
    struct sigaction previous_[std::size(kRelayed) + std::size(kCrashes)] = {};
};

} // namespace console
