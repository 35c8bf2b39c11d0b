#include "host/StreamShell.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

// A pipe of 1 MiB (the kernel's usual limit for a user's pipe) halves the switches between
// writer and reader against the default 64 KiB; the reads take as much as the pipe holds.
constexpr int kPipeBytes = 1 << 20;
constexpr int kIdleMilliseconds = 20;

struct RunningCommand {
    pid_t pid = -1;
    int output = -1; // the reading end of its pipe; -1 once it has ended or was stopped
};

int statusOf(int waitStatus) {
    if (WIFEXITED(waitStatus)) return WEXITSTATUS(waitStatus);
    if (WIFSIGNALED(waitStatus)) return 128 + WTERMSIG(waitStatus);
    return -1;
}

int reap(pid_t pid) {
    int waitStatus = 0;
    while (::waitpid(pid, &waitStatus, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    return statusOf(waitStatus);
}

// In a process group of its own, so that a stop reaches whatever the shell started; with
// SIGPIPE at its default, so that a writer whose reader went away ends quietly.
RunningCommand spawn(const std::string& commandLine) {
    RunningCommand command;
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) return command;
    ::fcntl(ends[0], F_SETPIPE_SZ, kPipeBytes);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, ends[1], STDOUT_FILENO);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF);
    char shell[] = "sh";
    char option[] = "-c";
    char* const argv[] = {shell, option, const_cast<char*>(commandLine.c_str()), nullptr};
    std::fflush(nullptr);
    if (::posix_spawn(&command.pid, "/bin/sh", &actions, &attributes, argv, environ) == 0) {
        command.output = ends[0];
        ::fcntl(command.output, F_SETFL, O_NONBLOCK);
    } else {
        command.pid = -1;
        ::close(ends[0]);
    }
    ::close(ends[1]);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    return command;
}

// Killed at once; reaped by the caller, after it has killed all it stops, so that their ends
// overlap (a read of the disk that is under way finishes first).
void kill(RunningCommand& command) {
    if (command.output < 0) return;
    ::kill(-command.pid, SIGKILL);
    ::close(command.output);
    command.output = -1;
}

void stop(RunningCommand& command) {
    if (command.output < 0) return;
    kill(command);
    reap(command.pid);
}

} // namespace

void streamShell(const std::vector<std::string>& commandLines, const StreamConsumer& consume) {
    std::vector<RunningCommand> commands;
    for (const std::string& line : commandLines)
        commands.push_back(spawn(line));
    std::vector<char> buffer(kPipeBytes);

    const auto stopAll = [&] {
        std::vector<pid_t> killed;
        for (RunningCommand& command : commands) {
            if (command.output < 0) continue;
            kill(command);
            killed.push_back(command.pid);
        }
        for (const pid_t pid : killed)
            reap(pid);
    };
    // Gives false when the reader wants no more at all.
    const auto hand = [&](std::size_t index, const StreamPiece& piece) {
        const StreamReply reply = consume(piece);
        if (reply == StreamReply::StopAll) {
            stopAll();
            return false;
        }
        if (reply == StreamReply::StopThis && index < commands.size()) stop(commands[index]);
        return true;
    };

    for (std::size_t i = 0; i < commands.size(); ++i) {
        if (commands[i].pid < 0 && !hand(i, {i, {}, true, -1})) return;
    }
    for (;;) {
        std::vector<pollfd> waiting;
        std::vector<std::size_t> indexOf;
        for (std::size_t i = 0; i < commands.size(); ++i) {
            if (commands[i].output < 0) continue;
            waiting.push_back({commands[i].output, POLLIN, 0});
            indexOf.push_back(i);
        }
        if (waiting.empty()) return;
        const int ready = ::poll(waiting.data(), waiting.size(), kIdleMilliseconds);
        if (ready < 0 && errno != EINTR) {
            stopAll();
            return;
        }
        if (ready <= 0) {
            if (!hand(StreamPiece::kIdle, {})) return;
            continue;
        }
        for (std::size_t w = 0; w < waiting.size(); ++w) {
            if (waiting[w].revents == 0) continue;
            const std::size_t i = indexOf[w];
            RunningCommand& command = commands[i];
            if (command.output < 0) continue; // stopped by the reply to an earlier piece
            const ssize_t count = ::read(command.output, buffer.data(), buffer.size());
            if (count < 0 && (errno == EAGAIN || errno == EINTR)) continue;
            if (count > 0) {
                const StreamPiece piece{i, {buffer.data(), static_cast<std::size_t>(count)}};
                if (!hand(i, piece)) return;
                continue;
            }
            ::close(command.output);
            command.output = -1;
            const int status = reap(command.pid);
            if (!hand(i, {i, {}, true, status})) return;
        }
    }
}
