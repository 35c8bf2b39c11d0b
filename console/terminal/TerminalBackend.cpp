// The console on a terminal: over SSH, in tmux, on the Linux console. One event thread owns the
// terminal. It sleeps in poll() on the terminal's input, a wake-up descriptor and a pipe that the
// signal handlers write to; it decodes keys, follows the terminal's size, and paints the changes
// of the screen model, at once when the editor waits for a key and within 20 ms otherwise.
//
// The back-end talks to the terminal through descriptors of its own, so that whoever opens it can
// take the program's standard streams off the terminal: nothing the shell commands print may
// land in the picture.

#include "console/terminal/TerminalBackend.h"

#include "console/Console.h"
#include "console/PaintSchedule.h"
#include "console/terminal/LinuxConsole.h"
#include "console/terminal/TerminalGuard.h"
#include "console/terminal/TerminalKeys.h"
#include "console/terminal/TerminalPainter.h"
#include "console/terminal/TerminalRestore.h"
#include "console/terminal/TerminalSignals.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <poll.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace console {

namespace {

using Clock = std::chrono::steady_clock;

// Keyboard enhancement flags of the kitty protocol asked for: disambiguated keys (1), press,
// repeat and release events (2), every key as an event, modifiers alone included (8), and the
// text of each key (16). Release events of the left Shift key need 2 and 8.
constexpr int kKittyFlags = 1 | 2 | 8 | 16;
constexpr int kKittyShiftFlags = 2 | 8;

void writeAll(int fd, std::string_view text) {
    console::writeAll(fd, text.data(), text.size());
}

bool isUpperCaseLetter(KeyPress key) {
    if (!key.isCharacter()) return false;
    const int c = key.code;
    return (c >= 'A' && c <= 'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7);
}

class TerminalScreen final : public ScreenBackend {
public:
    TerminalScreen(Console& console, int in, int out, TerminalTraits traits,
                   ScreenEndHandler ended);
    ~TerminalScreen() override;

    void changed() override { schedule_.changed(); }
    void awaitingInput() override { schedule_.awaitingInput(); }
    void bell() override {
        bells_.fetch_add(1);
        schedule_.wake();
    }

private:
    enum class Keyboard { Asking, Legacy, KittyAsked, Kitty };

    void run();
    void enter();
    void leave();
    bool kitty() const { return keyboard_ == Keyboard::Kitty || keyboard_ == Keyboard::KittyAsked; }
    std::string leaveSequence() const;
    void publishLeaveSequence();
    void handleSignal(int signalNumber);
    void end(ScreenEnd why);
    void suspend();
    void resume();
    void readInput();
    void decodeInput();
    void handle(const TerminalEvent& event);
    void checkSize(bool resized);
    void paint();
    void showLocks();

    Console& console_;
    ScreenEndHandler ended_;
    int in_;
    int out_;
    termios saved_{};
    termios raw_{};
    TerminalPainter painter_;
    CellGrid model_{};
    Keyboard keyboard_ = Keyboard::Asking;
    std::string published_;   // the leave sequence the signal handlers and the guard have
    bool exactShift_ = false; // the terminal reports the Shift keys themselves
    bool small_ = false;
    bool holding_ = false; // the terminal is in our modes, showing our picture
    TerminalGuard guard_;
    // The Linux console's keyboard in medium-raw mode, when it can be had safely.
    std::unique_ptr<LinuxConsole> linuxConsole_;
    sigset_t callerMask_{};
    std::string input_;
    Clock::time_point lastInput_{};
    PaintSchedule schedule_;
    TerminalSignals signals_;
    std::atomic<bool> stop_{false};
    std::atomic<int> bells_{0};
    std::thread thread_;
};

TerminalScreen::TerminalScreen(Console& console, int in, int out, TerminalTraits traits,
                               ScreenEndHandler ended)
    : console_(console)
    , ended_(ended)
    , in_(in)
    , out_(out)
    , painter_(traits) {
    ::tcgetattr(in_, &saved_);
    raw_ = saved_;
    ::cfmakeraw(&raw_);
    raw_.c_cc[VMIN] = 1;
    raw_.c_cc[VTIME] = 0;
    signals_.prepare(out_, saved_);

    std::bitset<256> leftShift;
    leftShift.set(kLeftShiftKeyId);
    console_.setLeftShiftKeys(leftShift);

    if (traits.linuxConsole) {
        keyboard_ = Keyboard::Legacy; // the console speaks no keyboard protocol to ask about
        linuxConsole_ = LinuxConsole::open(in_);
    }
    if (!guard_.start(out_, saved_, linuxConsole_ ? linuxConsole_->foundMode() : -1)) {
        linuxConsole_.reset(); // without a guard a kill could leave the keyboard unusable
    }
    exactShift_ = linuxConsole_ != nullptr;
    signals_.setGuard(guard_.socket());
    signals_.install();

    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTSTP);
    ::pthread_sigmask(SIG_BLOCK, &stop, &callerMask_);

    // The handlers are in place first: a resize or a signal from here on is not lost.
    enter();
    // Does the terminal speak the kitty keyboard protocol? It answers the flags query first if
    // so; every terminal answers the device attributes query, which ends the wait.
    if (keyboard_ == Keyboard::Asking) writeAll(out_, "\x1b[?u\x1b[c");
    checkSize(true);
    thread_ = std::thread([this, stop] {
        ::pthread_sigmask(SIG_UNBLOCK, &stop, nullptr);
        run();
    });
}

TerminalScreen::~TerminalScreen() {
    stop_.store(true);
    schedule_.wake();
    thread_.join();
    leave();
    ::pthread_sigmask(SIG_SETMASK, &callerMask_, nullptr);
    signals_.uninstall();
    ::close(in_);
    if (out_ != in_) ::close(out_);
}

void TerminalScreen::enter() {
    holding_ = true;
    ::tcsetattr(in_, TCSANOW, &raw_);
    if (linuxConsole_) {
        linuxConsole_->takeKeyboard();
        signals_.setKeyboardMode(linuxConsole_->foundMode());
    }
    std::string sequence(TerminalPainter::enterSequence());
    if (kitty()) sequence += "\x1b[>" + std::to_string(kKittyFlags) + "u\x1b[?1004h";
    writeAll(out_, sequence);
    painter_.invalidate();
    publishLeaveSequence();
}

// The kitty flags are popped and focus reports ended before the alternate screen goes, since
// the terminal keeps the flags of each screen apart.
std::string TerminalScreen::leaveSequence() const {
    return (kitty() ? "\x1b[?1004l\x1b[<u" : "") + painter_.leaveSequence();
}

// Called whenever the leave sequence may have changed (the kitty flags pushed, the cursor's
// shape set), so that a crash or a kill gives back exactly what was taken.
void TerminalScreen::publishLeaveSequence() {
    std::string sequence = leaveSequence();
    if (sequence == published_) return;
    signals_.publish(sequence);
    guard_.holding(sequence);
    published_ = std::move(sequence);
}

void TerminalScreen::leave() {
    if (!holding_) return;
    holding_ = false;
    signals_.withdraw();
    const std::string sequence = leaveSequence();
    restoreTerminal(out_, saved_, linuxConsole_ ? linuxConsole_->foundMode() : -1, sequence.data(),
                    sequence.size(), false);
    signals_.setKeyboardMode(-1);
    guard_.released();
    published_.clear();
}

void TerminalScreen::run() {
    while (!stop_.load()) {
        auto wakeAt = PaintSchedule::Clock::time_point::max();
        // The start of an escape sequence is given up after a while; the rest of a console key
        // code always comes.
        if (!input_.empty() && !linuxConsole_)
            wakeAt = std::min(wakeAt, lastInput_ + kSequenceTimeout);
        pollfd fds[3] = {
            {schedule_.fd(), POLLIN, 0}, {signals_.relayed(), POLLIN, 0}, {in_, POLLIN, 0}};
        ::poll(fds, 3, pollTimeout(wakeAt));
        if (fds[0].revents & POLLIN) schedule_.drain();
        if (fds[1].revents & POLLIN) {
            char signals[16];
            const ssize_t n = ::read(signals_.relayed(), signals, sizeof signals);
            for (ssize_t i = 0; i < n; ++i)
                handleSignal(signals[i]);
        }
        if (fds[2].revents & (POLLIN | POLLHUP | POLLERR)) readInput();
        decodeInput();

        if (const int bells = bells_.exchange(0); bells > 0 && holding_)
            writeAll(out_, std::string(static_cast<std::size_t>(std::min(bells, 3)), '\a'));
        if (schedule_.due()) paint();
    }
}

void TerminalScreen::handleSignal(int signalNumber) {
    switch (signalNumber) {
    case SIGWINCH: checkSize(true); break;
    case SIGTSTP: suspend(); break;
    case SIGCONT:
        // After our own stop, or after one we did not see coming (SIGSTOP): the terminal may
        // have been reset meanwhile, so it is taken again and drawn whole.
        resume();
        break;
    case SIGTERM:
    case SIGINT:
    case SIGHUP: end({ScreenEnd::Cause::Signal, signalNumber}); break;
    default: {
        // SIGQUIT asks for a core, as a crash gives one: the terminal is given back first.
        leave();
        struct sigaction byDefault {};
        byDefault.sa_handler = SIG_DFL;
        ::sigaction(signalNumber, &byDefault, nullptr);
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, signalNumber);
        ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
        ::raise(signalNumber);
        std::_Exit(128 + signalNumber);
    }
    }
}

// The terminal is given back here, between frames, before the program ends.
void TerminalScreen::end(ScreenEnd why) {
    leave();
    ended_(why);
}

// Ctrl+Z: the terminal is given back as it was and the job stops as it would in cooked mode;
// after `fg` the terminal is taken again and drawn whole. Only this thread takes SIGTSTP (the
// thread that opened the screen blocks it), so the stop happens right here, before the
// handler comes back. In a process group that no shell controls the kernel discards the stop.
void TerminalScreen::suspend() {
    leave();
    struct sigaction byDefault {};
    byDefault.sa_handler = SIG_DFL;
    struct sigaction ours {};
    ::sigaction(SIGTSTP, &byDefault, &ours);
    ::kill(0, SIGTSTP);
    ::sigaction(SIGTSTP, &ours, nullptr);
    resume();
}

void TerminalScreen::resume() {
    enter();
    checkSize(true);
}

void TerminalScreen::readInput() {
    char buffer[1024];
    const ssize_t n = ::read(in_, buffer, sizeof buffer);
    if (n > 0) {
        input_.append(buffer, static_cast<std::size_t>(n));
        lastInput_ = Clock::now();
        return;
    }
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) return;
    // The terminal hung up: no key can come any more.
    end({ScreenEnd::Cause::TerminalLost});
}

void TerminalScreen::decodeInput() {
    while (!input_.empty()) {
        const auto idle =
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - lastInput_);
        const DecodedInput decoded = linuxConsole_ ? linuxConsole_->keys().decode(input_)
                                                   : decodeTerminalInput(input_, idle);
        if (decoded.length == 0) return;
        input_.erase(0, decoded.length);
        if (decoded.hasEvent) handle(decoded.event);
    }
}

void TerminalScreen::handle(const TerminalEvent& event) {
    using Type = TerminalEvent::Type;
    switch (event.type) {
    case Type::Press:
        showLocks();
        if (event.key.is(KeyPress::character(26))) {
            suspend(); // Ctrl+Z, whether as a byte, a kitty key or a console key code
        } else if (event.keyId >= 0) {
            console_.keyDown(event.keyId, event.key);
        } else if (!exactShift_ && isUpperCaseLetter(event.key)) {
            console_.keyTypedWithLeftShift(event.key);
        } else if (!event.key.isNone()) {
            console_.keyDown(-1, event.key);
        }
        break;
    case Type::Release:
        if (event.keyId >= 0) console_.keyUp(event.keyId);
        break;
    case Type::KittyFlags:
        if (keyboard_ == Keyboard::Asking) {
            keyboard_ = Keyboard::KittyAsked;
            // push our flags, then ask which of them the terminal took
            writeAll(out_, "\x1b[>" + std::to_string(kKittyFlags) + "u\x1b[?1004h\x1b[?u");
            publishLeaveSequence();
        } else if (kitty()) {
            keyboard_ = Keyboard::Kitty;
            exactShift_ = (event.value & kKittyShiftFlags) == kKittyShiftFlags;
        }
        break;
    case Type::DeviceAttributes:
        if (keyboard_ == Keyboard::Asking) keyboard_ = Keyboard::Legacy;
        break;
    case Type::FocusIn: break;
    case Type::FocusOut: console_.focusLost(); break;
    case Type::SwitchConsole:
        // In medium-raw mode the kernel leaves console switching to the program. What is held
        // now is released on the other console, out of our sight.
        if (linuxConsole_) linuxConsole_->switchTo(event.value);
        console_.focusLost();
        break;
    }
}

void TerminalScreen::showLocks() {
    if (linuxConsole_ && holding_) linuxConsole_->showLocks();
}

void TerminalScreen::checkSize(bool resized) {
    winsize size{};
    bool small = false;
    if (::ioctl(out_, TIOCGWINSZ, &size) == 0 && (size.ws_row != 0 || size.ws_col != 0))
        small = size.ws_row < kMinimumTerminalRows || size.ws_col < kMinimumTerminalColumns;
    if (small && (resized || !small_) && holding_) writeAll(out_, painter_.tooSmall());
    if (!small && (resized || small_)) {
        painter_.invalidate();
        schedule_.repaintNow();
    }
    small_ = small;
}

void TerminalScreen::paint() {
    schedule_.painting();
    LineCursor cursor;
    console_.takeChanges(model_, cursor);
    if (small_ || !holding_) return;
    writeAll(out_, painter_.frame(model_, cursor));
    publishLeaveSequence();
}

bool sameTerminal(int a, int b) {
    struct stat sa {};
    struct stat sb {};
    return ::isatty(a) && ::isatty(b) && ::fstat(a, &sa) == 0 && ::fstat(b, &sb) == 0 &&
           S_ISCHR(sa.st_mode) && sa.st_rdev == sb.st_rdev;
}

bool wantsRgb() {
    const char* colorTerm = std::getenv("COLORTERM");
    return colorTerm &&
           (std::strcmp(colorTerm, "truecolor") == 0 || std::strcmp(colorTerm, "24bit") == 0);
}

} // namespace

std::optional<TerminalDescriptors> claimTerminal() {
    if (!sameTerminal(STDIN_FILENO, STDOUT_FILENO)) return std::nullopt;
    const int in = ::fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 3);
    const int out = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
    if (in < 0 || out < 0) return std::nullopt;
    return TerminalDescriptors{in, out};
}

std::unique_ptr<ScreenBackend> openTerminalScreen(Console& console, TerminalDescriptors terminal,
                                                  ScreenEndHandler ended) {
    TerminalTraits traits;
    traits.linuxConsole = LinuxConsole::is(terminal.in);
    if (wantsRgb() && !traits.linuxConsole) traits.colours = TerminalColours::Rgb;
    return std::make_unique<TerminalScreen>(console, terminal.in, terminal.out, traits, ended);
}

} // namespace console
