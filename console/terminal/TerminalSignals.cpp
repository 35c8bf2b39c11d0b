#include "console/terminal/TerminalSignals.h"

#include "console/terminal/TerminalGuard.h"
#include "console/terminal/TerminalRestore.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace console {

namespace {

// What a signal handler needs to give the terminal back, kept where it can reach it without
// locks or allocation. `leaveLength` 0 means the terminal is not ours at the moment.
struct RestoreState {
    int fd = -1;
    termios saved{};
    int keyboardMode = -1; // the Linux console's, while it is in medium-raw mode
    int guard = -1;
    char leave[128] = {};
    std::atomic<std::size_t> leaveLength{0};
};
RestoreState gRestore;
int gSignalPipe[2] = {-1, -1};

// Handed to the event thread, which acts on signals between frames, never inside one.
void relaySignal(int signalNumber) {
    const int savedErrno = errno;
    const char byte = static_cast<char>(signalNumber);
    [[maybe_unused]] const auto n = ::write(gSignalPipe[1], &byte, 1);
    errno = savedErrno;
}

// A crash cannot wait for the event thread: the terminal is restored here, with CAN first to
// cut off a sequence the crash may have left half-written, and the signal then does what it
// would have done.
void crashed(int signalNumber) {
    const std::size_t length = gRestore.leaveLength.load();
    if (length > 0) {
        restoreTerminal(gRestore.fd, gRestore.saved, gRestore.keyboardMode, gRestore.leave, length,
                        true);
        [[maybe_unused]] const auto g =
            ::send(gRestore.guard, &TerminalGuard::kReleased, 1, MSG_NOSIGNAL);
    }
    std::signal(signalNumber, SIG_DFL);
    std::raise(signalNumber);
}

} // namespace

void TerminalSignals::prepare(int fd, const termios& saved) {
    gRestore.fd = fd;
    gRestore.saved = saved;
}

void TerminalSignals::setGuard(int socket) {
    gRestore.guard = socket;
}

void TerminalSignals::install() {
    ::pipe2(gSignalPipe, O_NONBLOCK | O_CLOEXEC);
    std::size_t i = 0;
    struct sigaction relay {};
    relay.sa_handler = relaySignal;
    relay.sa_flags = SA_RESTART;
    sigfillset(&relay.sa_mask);
    for (const int s : kRelayed)
        ::sigaction(s, &relay, &previous_[i++]);
    struct sigaction crash {};
    crash.sa_handler = crashed;
    crash.sa_flags = SA_RESETHAND | SA_NODEFER;
    for (const int s : kCrashes)
        ::sigaction(s, &crash, &previous_[i++]);
}

void TerminalSignals::uninstall() {
    std::size_t i = 0;
    for (const int s : kRelayed)
        ::sigaction(s, &previous_[i++], nullptr);
    for (const int s : kCrashes)
        ::sigaction(s, &previous_[i++], nullptr);
    ::close(gSignalPipe[0]);
    ::close(gSignalPipe[1]);
    gSignalPipe[0] = gSignalPipe[1] = -1;
}

int TerminalSignals::relayed() const {
    return gSignalPipe[0];
}

void TerminalSignals::setKeyboardMode(int mode) {
    gRestore.keyboardMode = mode;
}

void TerminalSignals::publish(std::string_view leave) {
    gRestore.leaveLength.store(0);
    leave.copy(gRestore.leave, sizeof gRestore.leave);
    gRestore.leaveLength.store(std::min(leave.size(), sizeof gRestore.leave));
}

void TerminalSignals::withdraw() {
    gRestore.leaveLength.store(0);
}

} // namespace console
