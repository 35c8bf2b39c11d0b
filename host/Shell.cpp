#include "host/Shell.h"

#include "host/ProgramEnd.h"

#include <cerrno>
#include <cstdio>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

// What std::system does, /bin/sh -c and a wait, but without ignoring SIGINT and SIGQUIT in the
// program meanwhile: a Ctrl+C or kill -INT during a command would be lost then. The signals
// that end the program are held back instead, so they end it once the command is over; the
// command itself runs with the program's mask as it was and gets such signals as they come.
int runShell(const std::string& commandLine) {
    std::fflush(nullptr);
    const sigset_t ending = endingSignals();
    sigset_t before;
    ::pthread_sigmask(SIG_BLOCK, &ending, &before);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setsigmask(&attributes, &before);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
    char shell[] = "sh";
    char option[] = "-c";
    char* const argv[] = {shell, option, const_cast<char*>(commandLine.c_str()), nullptr};
    pid_t pid = -1;
    int outcome = -1;
    if (::posix_spawn(&pid, "/bin/sh", nullptr, &attributes, argv, environ) == 0) {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        if (WIFEXITED(status)) outcome = WEXITSTATUS(status);
        if (WIFSIGNALED(status)) outcome = 128 + WTERMSIG(status);
    }
    posix_spawnattr_destroy(&attributes);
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
