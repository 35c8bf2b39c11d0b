#include "host/Shell.h"

#include "host/ProgramEnd.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

char kShell[] = "sh";
char kOption[] = "-c";
char kCLocale[] = "LC_ALL=C";

// The program's environment with LC_ALL=C in place of any LC_ALL before: the commands' messages
// and number formats do not depend on the user's language, and the tools skip loading the
// locale's files on every key (half a millisecond under a UTF-8 locale, a sixth of a dd).
std::vector<char*> commandEnvironment() {
    std::vector<char*> variables;
    for (char** variable = environ; *variable; ++variable)
        if (std::strncmp(*variable, "LC_ALL=", 7) != 0) variables.push_back(*variable);
    variables.push_back(kCLocale);
    variables.push_back(nullptr);
    return variables;
}

// In the child of vfork, before the exec: a signal that reached it now would run one of the
// program's handlers in the program's memory. Resets what the program can handle, the standard
// signals and the real-time ones among `ending` (its hand-over signal), to their defaults, one
// call each, and puts an ignored one back as it was: exec keeps an ignored signal ignored and
// resets every handled one, so the command starts as exec alone would start it. (glibc's
// posix_spawn goes through every signal number instead, two calls each.)
void resetHandledSignals(const sigset_t& ending) {
    struct sigaction byDefault {};
    byDefault.sa_handler = SIG_DFL;
    const auto reset = [&](int s) {
        struct sigaction before {};
        if (::sigaction(s, &byDefault, &before) == 0 && before.sa_handler == SIG_IGN)
            ::sigaction(s, &before, nullptr);
    };
    for (int s = 1; s < SIGRTMIN; ++s)
        if (s != SIGKILL && s != SIGSTOP) reset(s);
    for (int s = SIGRTMIN; s < NSIG; ++s)
        if (sigismember(&ending, s) == 1) reset(s);
}

// Starts /bin/sh -c `commandLine` with `mask` and `environment`: vfork and exec, with every
// signal held in the program meanwhile, so that none reaches the child before it is reset.
// Gives the child's pid, or -1 when no shell could be started (the child says so through the
// memory it shares with the program until its exec).
pid_t spawnShell(const std::string& commandLine, const sigset_t& mask, const sigset_t& ending,
                 char* const* environment) {
    char* const argv[] = {kShell, kOption, const_cast<char*>(commandLine.c_str()), nullptr};
    sigset_t all;
    sigfillset(&all);
    sigset_t held;
    ::pthread_sigmask(SIG_SETMASK, &all, &held);
    volatile bool execFailed = false;
    pid_t pid = ::vfork();
    if (pid == 0) {
        resetHandledSignals(ending);
        ::sigprocmask(SIG_SETMASK, &mask, nullptr);
        ::execve("/bin/sh", argv, environment);
        execFailed = true;
        ::_exit(127);
    }
    ::pthread_sigmask(SIG_SETMASK, &held, nullptr);
    if (pid > 0 && execFailed) {
        while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
        pid = -1;
    }
    return pid;
}

} // namespace

// What std::system does, /bin/sh -c and a wait, but without ignoring SIGINT and SIGQUIT in the
// program meanwhile: a Ctrl+C or kill -INT during a command would be lost then. The signals
// that end the program are held back instead, so they end it once the command is over; the
// command itself runs with the program's mask as it was and gets such signals as they come.
int runShell(const std::string& commandLine) {
    std::fflush(nullptr);
    const std::vector<char*> environment = commandEnvironment();
    const sigset_t ending = endingSignals();
    sigset_t before;
    ::pthread_sigmask(SIG_BLOCK, &ending, &before);
    const pid_t pid = spawnShell(commandLine, before, ending, environment.data());
    int outcome = -1;
    if (pid > 0) {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        if (WIFEXITED(status)) outcome = WEXITSTATUS(status);
        if (WIFSIGNALED(status)) outcome = 128 + WTERMSIG(status);
    }
    ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
    return outcome;
}

void deleteFile(const std::string& name) {
    std::remove(name.c_str());
}

std::string shellWord(std::string_view text) {
    const auto literal = [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == '/' || c == '.' || c == '_' || c == '-' || c == '+' || c == '=' || c == ',';
    };
    bool plain = !text.empty();
    for (const char c : text)
        plain = plain && literal(c);
    if (plain) return std::string(text);

    std::string quoted = "'";
    for (const char c : text) {
        if (c == '\'')
            quoted += "'\\''";
        else
            quoted += c;
    }
    return quoted + "'";
}
