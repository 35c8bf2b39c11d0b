/*
 * Forks a child that blocks on a socket and restores the terminal if the stream ends while the
 * last message said it was held. The parent sends either a lone kReleased byte, or kHolding, a
 * length byte and that many bytes of leave sequence. Until start() succeeds, both senders do
 * nothing.
 */
#include "console/terminal/TerminalGuard.h"

#include "console/terminal/TerminalRestore.h"
#include "host/Process.h"

#include <csignal>
#include <string>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace console {

namespace {

// The guard, after fork: only system calls, no allocation, as the program has threads.
[[noreturn]] void guard(int messages, int fd, const termios& saved, int keyboardMode) {
    for (const int s : {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGTSTP, SIGTTIN, SIGTTOU, SIGPIPE})
        std::signal(s, SIG_IGN);
    ::prctl(PR_SET_NAME, "qdm-guard", 0, 0, 0);
    bool holding = false;
    char leave[256];
    unsigned char leaveLength = 0;
    for (;;) {
        char message = 0;
        const ssize_t n = ::read(messages, &message, 1);
        if (n < 0) continue; // interrupted
        if (n == 0) break;   // the program is gone
        if (message == TerminalGuard::kReleased) holding = false;
        if (message != TerminalGuard::kHolding) continue;
        if (::read(messages, &leaveLength, 1) != 1) break;
        std::size_t got = 0;
        while (got < leaveLength) {
            const ssize_t m = ::read(messages, leave + got, leaveLength - got);
            if (m <= 0) break;
            got += static_cast<std::size_t>(m);
        }
        // Only a sequence received whole is replayed: with 12 of 20 bytes read, this turns false.
        holding = got == leaveLength;
    }
    if (holding) restoreTerminal(fd, saved, keyboardMode, leave, leaveLength, true);
    ::_exit(0);
}

} // namespace

bool TerminalGuard::start(int fd, const termios& saved, int keyboardMode) {
    // A socket rather than a pipe: writing to a guard that has died must not raise SIGPIPE.
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return false;
    // The child must drop its copy of the program's end, or read() would not return 0 when the
    // program dies.
    const host::Child child = host::forkChild([&] {
        ::close(fds[1]);
        guard(fds[0], fd, saved, keyboardMode);
    });
    ::close(fds[0]);
    if (!child.started()) {
        ::close(fds[1]);
        return false;
    }
    socket_ = fds[1];
    return true;
}

TerminalGuard::~TerminalGuard() {
    // This close is the end of stream the guard waits for, so it exits, restoring first if still
    // told to hold.
    if (socket_ >= 0) ::close(socket_);
}

void TerminalGuard::holding(std::string_view leave) {
    if (socket_ < 0) return;
    std::string message(1, kHolding);
    // The length must fit one byte: 300 bytes go as kHolding, 255 and the first 255, which the
    // guard reads back as unsigned.
    message += static_cast<char>(std::min<std::size_t>(leave.size(), 255));
    message += leave.substr(0, 255);
    [[maybe_unused]] const auto n = ::send(socket_, message.data(), message.size(), MSG_NOSIGNAL);
}

void TerminalGuard::released() {
    if (socket_ < 0) return;
    [[maybe_unused]] const auto n = ::send(socket_, &kReleased, 1, MSG_NOSIGNAL);
}

} // namespace console
