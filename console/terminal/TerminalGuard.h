#pragma once

#include <string_view>
#include <termios.h>

namespace console {

// A small process that outlives the program to give the terminal back when the program could
// not (SIGKILL, the out-of-memory killer): it waits on a socket from the program, and when the
// socket closes while the program holds the terminal, it writes the sequences that leave the
// program's modes, puts back the settings and, on the Linux console, the keyboard mode. That
// is what makes the console's medium-raw keyboard safe to use: a console left in it takes no
// typed commands any more.
class TerminalGuard {
public:
    // Forks the guard for terminal `fd`, whose settings were `saved` and keyboard mode
    // `keyboardMode` (-1 when it is not a Linux console, or its mode is not to be touched).
    // Returns false when no process can be made.
    bool start(int fd, const termios& saved, int keyboardMode);
    ~TerminalGuard();

    bool running() const { return socket_ >= 0; }
    // The program holds the terminal now; `leave` gives it back (at most 255 bytes).
    void holding(std::string_view leave);
    // The program has given the terminal back itself.
    void released();

    // For signal handlers: the socket, to which the byte kReleased may be sent.
    int socket() const { return socket_; }
    static constexpr char kReleased = 'F';
    static constexpr char kHolding = 'A';

private:
    int socket_ = -1;
};

} // namespace console
