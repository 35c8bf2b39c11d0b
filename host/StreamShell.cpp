#include "host/StreamShell.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <mutex>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace {

// A pipe of 256 KiB, the reads as large: with a dozen reads at once, the pipes, the readers'
// buffers and the writers' blocks all stay in the processors' caches, where bytes copied
// through them cost least; pipes of 1 MiB do not (the search of a cached device took some
// tenth longer). Four times the default of 64 KiB, so that writer and reader switch less.
constexpr int kPipeBytes = 256 << 10;
constexpr auto kIdleInterval = std::chrono::milliseconds(5);

struct RunningCommand {
    pid_t pid = -1;
    int output = -1; // the reading end of its pipe, read and closed by its own thread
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

// The exit status of an ended command, left unreaped: until the end of streamShell its process
// group cannot be taken by another, so that a kill of it can never reach a stranger.
int endedStatus(pid_t pid) {
    siginfo_t info{};
    while (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) < 0) {
        if (errno != EINTR) return -1;
    }
    if (info.si_code == CLD_EXITED) return info.si_status;
    return 128 + info.si_status;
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
    } else {
        command.pid = -1;
        ::close(ends[0]);
    }
    ::close(ends[1]);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    return command;
}

// What the threads of one streamShell share.
class Streams {
public:
    explicit Streams(const StreamConsumer& consume)
        : consume_(consume) {}

    // Reads command `index` to its end or its stop, handing on what comes, on its own thread;
    // a command that could not start is handed as ended with status -1.
    void read(std::size_t index, RunningCommand command) {
        if (command.pid < 0) {
            if (!stopping_ && consume_({index, {}, true, -1}) == StreamReply::StopAll) stopAll();
            finished();
            return;
        }
        std::vector<char> buffer(kPipeBytes);
        while (!stopping_) {
            const ssize_t count = ::read(command.output, buffer.data(), buffer.size());
            if (count < 0 && errno == EINTR) continue;
            if (count > 0) {
                const StreamReply reply =
                    consume_({index, {buffer.data(), static_cast<std::size_t>(count)}});
                if (reply == StreamReply::More) continue;
                if (reply == StreamReply::StopAll) stopAll();
                if (reply == StreamReply::StopThis) ::kill(-command.pid, SIGKILL);
                break;
            }
            const int status = endedStatus(command.pid);
            if (!stopping_ && consume_({index, {}, true, status}) == StreamReply::StopAll)
                stopAll();
            break;
        }
        ::close(command.output);
        finished();
    }

    // Hands idle pieces on the calling thread until every reading thread has ended or a stop
    // of all is asked for; gives true for such a stop.
    bool waitForReads() {
        for (;;) {
            {
                std::unique_lock hold(lock_);
                changed_.wait_for(hold, kIdleInterval,
                                  [this] { return stopping_ || running_ == 0; });
                if (stopping_) return true;
                if (running_ == 0) return false;
            }
            if (consume_({}) == StreamReply::StopAll) {
                stopAll();
                return true;
            }
        }
    }

    void started() {
        const std::lock_guard hold(lock_);
        ++running_;
    }

    bool stopping() const { return stopping_; }

private:
    void finished() {
        const std::lock_guard hold(lock_);
        --running_;
        changed_.notify_all();
    }

    void stopAll() {
        const std::lock_guard hold(lock_);
        stopping_ = true;
        changed_.notify_all();
    }

    const StreamConsumer& consume_;
    std::mutex lock_;
    std::condition_variable changed_;
    std::size_t running_ = 0; // reading threads not yet ended; under lock_
    std::atomic<bool> stopping_ = false;
};

// Killed all at once and reaped after, so that their ends overlap (a read of the disk under way
// finishes first); the process groups of ended commands are still theirs, unreaped.
void killAll(const std::vector<RunningCommand>& commands) {
    for (const RunningCommand& command : commands) {
        if (command.pid >= 0) ::kill(-command.pid, SIGKILL);
    }
}

void reapAll(const std::vector<RunningCommand>& commands) {
    for (const RunningCommand& command : commands) {
        if (command.pid >= 0) reap(command.pid);
    }
}

} // namespace

// Each command's thread starts as soon as the command has: the first reads are under way while
// the last commands are still being started, a few milliseconds for a dozen.
void streamShell(const std::vector<std::string>& commandLines, const StreamConsumer& consume) {
    Streams streams(consume);
    std::vector<RunningCommand> commands;
    std::vector<std::thread> readers;
    for (std::size_t i = 0; i < commandLines.size() && !streams.stopping(); ++i) {
        commands.push_back(spawn(commandLines[i]));
        streams.started();
        readers.emplace_back(
            [&streams, i, command = commands.back()] { streams.read(i, command); });
    }
    if (streams.waitForReads()) killAll(commands);
    for (std::thread& reader : readers)
        reader.join();
    reapAll(commands);
}
