#pragma once

#include <sys/types.h>
#include <termios.h>

namespace launcher {

// The terminal the launcher was started from, handed to the sandboxed program's process group
// while it runs, as a shell hands it to a job: the editor's terminal screen reads keys from it,
// and Ctrl+C and Ctrl+Z typed there reach the editor, not the launcher. Does nothing when
// standard input is no terminal or the launcher is not in its foreground.
class ForegroundTerminal {
public:
    ForegroundTerminal();
    // Takes the terminal back and restores its settings if the program left them changed.
    ~ForegroundTerminal();
    ForegroundTerminal(const ForegroundTerminal&) = delete;
    ForegroundTerminal& operator=(const ForegroundTerminal&) = delete;

    // Whether the terminal went to `group`.
    bool handTo(pid_t group);
    void takeBack();

private:
    int fd_ = -1;
    pid_t ownGroup_ = -1;
    termios settings_{};
};

} // namespace launcher
