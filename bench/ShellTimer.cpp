/*
 * Times one shell command from just before its spawn until the child is reaped, so the shell's own
 * start-up counts in the figure.
 */
#include "bench/ShellTimer.h"

#include <chrono>
#include <fcntl.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace bench {

double timeShellCommand(const std::string& commandLine, const std::string& logFile) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, logFile.c_str(),
                                     O_WRONLY | O_CREAT | O_APPEND, 0644);
    // File actions run in the order added, so stderr joins the log that stdout has just been
    // opened on.
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    char shell[] = "sh";
    char option[] = "-c";
    std::string command = commandLine;
    char* argv[] = {shell, option, command.data(), nullptr};

    const auto start = std::chrono::steady_clock::now();
    pid_t pid = -1;
    const int failed = posix_spawn(&pid, "/bin/sh", &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (failed) throw std::runtime_error("cannot run /bin/sh");
    int status = 0;
    // A signal can interrupt the wait; trying again keeps the clock running until the shell has
    // ended.
    while (::waitpid(pid, &status, 0) < 0) {
    }
    // Fractions are kept: 1500 µs gives 1.5.
    const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
    return took.count();
}

} // namespace bench
