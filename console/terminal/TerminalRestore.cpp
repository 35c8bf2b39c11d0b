/*
 * Sends the leaving bytes through a write loop that carries on after interruptions and short
 * writes, then puts back the keyboard and the saved settings.
 */
#include "console/terminal/TerminalRestore.h"

#include <cerrno>
#include <linux/kd.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace console {

void writeAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return; // the terminal is gone; nothing is left to show anything on
        }
        // After a short write, say 4 of 10 bytes, the next round sends the remaining 6.
        data += n;
        size -= static_cast<std::size_t>(n);
    }
}

void restoreTerminal(int fd, const termios& saved, int keyboardMode, const char* leave,
                     std::size_t leaveLength, bool cutOff) {
    if (cutOff) writeAll(fd, "\x18", 1);
    writeAll(fd, leave, leaveLength);
    // 0 is a real keyboard mode (K_RAW), so only negative values skip this.
    if (keyboardMode >= 0) {
        ::ioctl(fd, KDSKBMODE, keyboardMode);
        ::ioctl(fd, KDSETLED, 0xFF);
    }
    ::tcsetattr(fd, TCSANOW, &saved);
}

} // namespace console
