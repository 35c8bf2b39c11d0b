#include "host/StreamShell.h"

#include "host/Process.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <mutex>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace host {

namespace {

// A command's output comes through a local stream socket of 256 KiB, read as large, rather than
// a pipe: a pipe takes a fresh page for every 4 KiB written into it (taken, cleared, charged and
// given back again), and with a dozen reads of a cached device at once that cost the search more
// than dd's own read did; a socket fills buffers of some 32 KiB. At that size the socket's
// buffers, the readers' buffers and the writers' blocks all stay in the processors' caches.
constexpr int kChannelBytes = 256 << 10;
constexpr auto kIdleInterval = std::chrono::milliseconds(5);

struct RunningCommand {
    pid_t pid = -1;
    int output = -1; // our end of its output's socket, read and closed by its own thread
};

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

// A socket of the size asked for in each direction; the kernel may give less.
bool openChannel(int ends[2]) {
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return false;
    ::setsockopt(ends[0], SOL_SOCKET, SO_RCVBUF, &kChannelBytes, sizeof kChannelBytes);
    ::setsockopt(ends[1], SOL_SOCKET, SO_SNDBUF, &kChannelBytes, sizeof kChannelBytes);
    ::shutdown(ends[0], SHUT_WR);
    return true;
}

// In a process group of its own, so that a stop reaches whatever the shell started; with
// SIGPIPE at its default, so that a writer whose reader went away ends quietly, as on a pipe.
RunningCommand spawn(const std::string& commandLine) {
    RunningCommand command;
    int ends[2];
    if (!openChannel(ends)) return command;

    host::ChildLaunch shell;
    shell.program = "/bin/sh";
    shell.argv = {"sh", "-c", commandLine};
    shell.descriptors = {{STDOUT_FILENO, ends[1]}};
    shell.ownProcessGroup = true;
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    shell.defaults = defaults;
    const host::Child child = host::startChild(shell);
    if (child.started()) {
        command.pid = child.pid;
        command.output = ends[0];
    } else {
        ::close(ends[0]);
    }
    ::close(ends[1]);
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
        std::vector<char> buffer(kChannelBytes);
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
        if (command.pid >= 0) host::waitChild(command.pid);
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

} // namespace host
