/*
 * Reads the console's keymap through ioctls, then runs its keyboard in medium-raw mode. open
 * checks the mode and copies the keymap while the console is still in the mode it was found in;
 * takeKeyboard switches afterwards. showLocks sends the lights only when the lock state differs
 * from what it last sent.
 */
#include "console/terminal/LinuxConsole.h"

#include <linux/kd.h>
#include <linux/vt.h>
#include <sys/ioctl.h>

namespace console {

bool LinuxConsole::is(int fd) {
    int keyboardType = 0;
    return ::ioctl(fd, KDGKBTYPE, &keyboardType) == 0;
}

std::unique_ptr<LinuxConsole> LinuxConsole::open(int fd) {
    int mode = 0;
    if (::ioctl(fd, KDGKBMODE, &mode) != 0 || (mode != K_XLATE && mode != K_UNICODE))
        return nullptr;
    // Stays 0, both locks off, if the query fails.
    char flags = 0;
    ::ioctl(fd, KDGKBLED, &flags);
    std::unique_ptr<LinuxConsole> console(
        new LinuxConsole(fd, mode, flags & LED_CAP, flags & LED_NUM));
    for (int table = 0; table < LinuxKeymap::kTables; ++table) {
        for (int key = 0; key < LinuxKeymap::kKeys; ++key) {
            kbentry entry{static_cast<unsigned char>(table), static_cast<unsigned char>(key), 0};
            // One unreadable entry gives up the whole keyboard, so no partly filled keymap is
            // used.
            if (::ioctl(fd, KDGKBENT, &entry) != 0) return nullptr;
            console->keymap_
                .entries[static_cast<std::size_t>(table)][static_cast<std::size_t>(key)] =
                entry.kb_value;
        }
    }
    return console;
}

LinuxConsole::LinuxConsole(int fd, int foundMode, bool capsLock, bool numLock)
    : fd_(fd)
    , foundMode_(foundMode)
    , keys_(std::make_unique<LinuxKeyboard>(keymap_, capsLock, numLock)) {}

void LinuxConsole::takeKeyboard() {
    ::ioctl(fd_, KDSKBMODE, K_MEDIUMRAW);
    keys_->releaseAll();
    // No light combination equals -1, so showLocks is sure to set them.
    lights_ = -1;
    showLocks();
}

void LinuxConsole::showLocks() {
    const int lights = (keys_->capsLock() ? LED_CAP : 0) | (keys_->numLock() ? LED_NUM : 0);
    if (lights == lights_) return;
    lights_ = lights;
    ::ioctl(fd_, KDSETLED, lights);
}

void LinuxConsole::switchTo(int number) {
    ::ioctl(fd_, VT_ACTIVATE, number);
    keys_->releaseAll();
}

} // namespace console
