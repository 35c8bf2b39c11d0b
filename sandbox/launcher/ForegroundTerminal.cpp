#include "sandbox/launcher/ForegroundTerminal.h"

#include <csignal>
#include <cstring>
#include <unistd.h>

namespace launcher {

namespace {

bool sameSettings(const termios& a, const termios& b) {
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
           a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

// From the background a change of the terminal raises SIGTTOU, which would stop us.
class QuietBackground {
public:
    QuietBackground() {
        sigset_t ttou;
        sigemptyset(&ttou);
        sigaddset(&ttou, SIGTTOU);
        ::sigprocmask(SIG_BLOCK, &ttou, &previous_);
    }
    ~QuietBackground() { ::sigprocmask(SIG_SETMASK, &previous_, nullptr); }
    QuietBackground(const QuietBackground&) = delete;
    QuietBackground& operator=(const QuietBackground&) = delete;

private:
    sigset_t previous_{};
};

} // namespace

ForegroundTerminal::ForegroundTerminal() {
    if (!::isatty(STDIN_FILENO) || ::tcgetpgrp(STDIN_FILENO) != ::getpgrp()) return;
    if (::tcgetattr(STDIN_FILENO, &settings_) < 0) return;
    fd_ = STDIN_FILENO;
    ownGroup_ = ::getpgrp();
}

ForegroundTerminal::~ForegroundTerminal() {
    if (fd_ < 0) return;
    takeBack();
    termios now{};
    if (::tcgetattr(fd_, &now) == 0 && !sameSettings(now, settings_)) {
        // The program ended without putting the terminal back (it was killed): undo what a
        // full-screen program changes, so that the shell after us is usable.
        ::tcsetattr(fd_, TCSANOW, &settings_);
        constexpr char kReset[] = "\x1b[0m\x1b[?25h\x1b[?1049l";
        [[maybe_unused]] const auto written = ::write(fd_, kReset, sizeof kReset - 1);
    }
}

bool ForegroundTerminal::handTo(pid_t group) {
    if (fd_ < 0) return false;
    const QuietBackground quiet;
    return ::tcsetpgrp(fd_, group) == 0;
}

void ForegroundTerminal::takeBack() {
    if (fd_ < 0) return;
    const QuietBackground quiet;
    ::tcsetpgrp(fd_, ownGroup_);
}

} // namespace launcher
