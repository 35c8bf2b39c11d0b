/*
 * Ends the process with one line of explanation, whether a signal or the program's own code asks
 * for it. The main thread goes straight to finish; another thread stores its reason in gHandedOver
 * and signals the main thread, whose onHandOver then calls finish. prepareProgramEnd fills the
 * globals that these handlers share before it installs them.
 */
#include "host/ProgramEnd.h"

#include "host/WorkFiles.h"
#include "host/WorkPlace.h"

#include <atomic>
#include <cerrno>
#include <sys/syscall.h>
#include <unistd.h>

namespace host {

namespace {

struct EndingText {
    Ending ending;
    int status;
    const char* line;
};

constexpr EndingText kEndings[] = {
    {Ending::Terminated, 128 + SIGTERM, "gestopt door signaal SIGTERM"},
    {Ending::HungUp, 128 + SIGHUP, "gestopt door signaal SIGHUP"},
    {Ending::Interrupted, 128 + SIGINT, "gestopt door signaal SIGINT"},
    {Ending::DisplayLost, 1, "verbinding met het X-beeldscherm verbroken"},
    {Ending::TerminalLost, 128 + SIGHUP, "verbinding met de terminal verbroken"},
};

constexpr int kEndingSignals[] = {SIGTERM, SIGHUP, SIGINT};

// Everything the ending needs, set up beforehand: a signal handler may neither allocate nor
// take a lock.
char gName[64] = "qdm";
std::size_t gNameLength = 3;
std::atomic<int> gMessageFd{STDERR_FILENO};
pid_t gMainThread = 0; // 0 until prepared: then the ending happens on whichever thread asks
int gHandOverSignal = 0;
std::atomic<int> gHandedOver{-1}; // the Ending handed to the main thread, -1 for none

void append(char* line, std::size_t& length, std::size_t capacity, const char* text,
            std::size_t textLength) {
    for (std::size_t i = 0; i < textLength && length < capacity; ++i)
        line[length++] = text[i];
}

std::size_t lengthOf(const char* text) {
    std::size_t length = 0;
    while (text[length] != '\0')
        ++length;
    return length;
}

[[noreturn]] void finish(Ending why) {
    // The first entry also serves an Ending that has no entry of its own, so text is never null.
    const EndingText* text = &kEndings[0];
    for (const EndingText& candidate : kEndings)
        if (candidate.ending == why) text = &candidate;

    // The files go before the message, so that a write which blocks or fails cannot leave them
    // behind.
    for (const char* name : kPassingFileNames)
        ::unlink(name);
    leaveWorkPlace();
    char line[160];
    std::size_t length = 0;
    // Each append stops one byte short of the buffer: at most 159 bytes of text, and the newline
    // still fits after a cut.
    append(line, length, sizeof line - 1, gName, gNameLength);
    append(line, length, sizeof line - 1, ": ", 2);
    append(line, length, sizeof line - 1, text->line, lengthOf(text->line));
    line[length++] = '\n';
    const int fd = gMessageFd.load();
    // A short write goes on where it stopped; an error other than EINTR gives up on the line, so
    // that the exit is still reached.
    for (std::size_t written = 0; written < length;) {
        const ssize_t n = ::write(fd, line + written, length - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        written += static_cast<std::size_t>(n);
    }
    ::_exit(text->status);
}

bool onMainThread() {
    return gMainThread == 0 || ::gettid() == gMainThread;
}

// The first ending handed over wins; the main thread takes it as soon as no command runs.
void handOver(Ending why) {
    int none = -1;
    // Stored before the signal is sent, since onHandOver reads it. With DisplayLost (3) already
    // stored, a later TerminalLost (4) finds no -1 and changes nothing.
    gHandedOver.compare_exchange_strong(none, static_cast<int>(why));
    ::syscall(SYS_tgkill, gMainThread, gMainThread, gHandOverSignal);
}

void onEndingSignal(int signalNumber) {
    const Ending why = endingOfSignal(signalNumber);
    if (onMainThread()) finish(why);
    handOver(why);
}

void onHandOver(int) {
    finish(static_cast<Ending>(gHandedOver.load()));
}

// Empty, but not the same as SIG_IGN: an exec resets a handled signal to its default, whereas an
// ignored one would stay ignored in the commands.
void onBrokenPipe(int) {}

void install(int signalNumber, void (*handler)(int)) {
    struct sigaction now {};
    if (::sigaction(signalNumber, nullptr, &now) != 0 || now.sa_handler == SIG_IGN) return;
    struct sigaction action {};
    action.sa_handler = handler;
    action.sa_flags = SA_RESTART;
    // Holds the other ending signals back while a handler runs, so that finish is not entered a
    // second time halfway through.
    action.sa_mask = endingSignals();
    ::sigaction(signalNumber, &action, nullptr);
}

} // namespace

Ending endingOfSignal(int signalNumber) {
    switch (signalNumber) {
    case SIGHUP: return Ending::HungUp;
    case SIGINT: return Ending::Interrupted;
    default: return Ending::Terminated;
    }
}

sigset_t endingSignals() {
    sigset_t set;
    sigemptyset(&set);
    for (const int s : kEndingSignals)
        sigaddset(&set, s);
    if (gHandOverSignal != 0) sigaddset(&set, gHandOverSignal);
    return set;
}

void prepareProgramEnd(std::string_view name) {
    // Cuts a longer name at 63 bytes; copy adds no terminator itself.
    gNameLength = name.copy(gName, sizeof gName - 1);
    gName[gNameLength] = '\0';
    // Set before the installs, because endingSignals leaves the hand-over signal out of their
    // masks while this is 0.
    gHandOverSignal = SIGRTMIN;
    gMainThread = ::gettid();
    for (const int s : kEndingSignals)
        install(s, onEndingSignal);
    install(gHandOverSignal, onHandOver);
    install(SIGPIPE, onBrokenPipe);
}

void endProgram(Ending why) {
    if (onMainThread()) finish(why);
    handOver(why);
    // pause returns after any handled signal, hence the loop; the main thread's _exit ends this
    // thread too.
    for (;;)
        ::pause();
}

void setEndingMessageOutput(int fd) {
    gMessageFd.store(fd);
}

} // namespace host
