/*
 * Runs one program to its end and returns what it printed. runTool prepares the environment, puts
 * the input in a memory file and makes two pipes, then starts the child, drains both pipes until
 * they close and only then collects the exit status. That order matters: a child waited for before
 * its output is read could block forever on a full pipe. Descriptor closes what each step opened,
 * also when a later step throws.
 */
#include "disks/ToolRun.h"

#include "disks/Environment.h"
#include "disks/Error.h"
#include "host/Process.h"

#include <array>
#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <unistd.h>
#include <utility>

namespace disks {

namespace {

// Sole owner of one file descriptor, with -1 for none. Copying is forbidden because two owners
// would close the same number twice, the second time perhaps hitting an unrelated file.
class Descriptor {
public:
    explicit Descriptor(int fd = -1)
        : fd_(fd) {}
    ~Descriptor() { reset(); }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }
    void reset(int fd = -1) {
        // The old descriptor is closed before the new one is taken, so reset must not be given the
        // one already held.
        if (fd_ >= 0) ::close(fd_);
        fd_ = fd;
    }

private:
    int fd_;
};

struct Pipe {
    Descriptor read;
    Descriptor write;
    Pipe() {
        int fds[2];
        // Close-on-exec keeps other programs started meanwhile from inheriting a write end; such a
        // copy would hold the pipe open and keep drain waiting.
        if (::pipe2(fds, O_CLOEXEC) < 0) throwSystemError("kan geen pipe maken");
        read.reset(fds[0]);
        write.reset(fds[1]);
    }
};

// The input as a file rather than a pipe: the tool reads it at its own pace, and one that
// stops reading early cannot leave us blocked on a write or killed by SIGPIPE.
int inputFile(const std::string& text) {
    const int fd = ::memfd_create("tool-input", MFD_CLOEXEC);
    if (fd < 0) throwSystemError("kan geen bestand maken voor de invoer van een tool");
    // write may take only part of the text, so the loop goes on from what was done. Empty text
    // writes nothing and gives the tool an immediate end of input.
    for (std::size_t done = 0; done < text.size();) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            // Saved first, because close can overwrite errno.
            const int error = errno;
            ::close(fd);
            throw SystemError("kan de invoer van een tool niet schrijven", error);
        }
        done += static_cast<std::size_t>(n);
    }
    ::lseek(fd, 0, SEEK_SET);
    // The offset was put back to 0 because the child's standard input shares it; left at the end,
    // the tool would read nothing. The caller owns the descriptor.
    return fd;
}

std::string findTool(const std::string& name) {
    // A name with a slash is taken as a path and not checked here. A bare name is searched in the
    // standard directories, not in the caller's PATH.
    if (name.find('/') != std::string::npos) return name;
    const std::string found = findInPath(name, kStandardPath);
    if (found.empty())
        throw SystemError("kan " + name + " niet vinden in " + kStandardPath, ENOENT);
    return found;
}

// Drains both outputs at once, so that a tool that fills one pipe while we wait on the other
// cannot stall.
void drain(Pipe& output, std::string& out, Pipe& errors, std::string& err) {
    // Same order as fds below, since one index serves both.
    const std::array<std::pair<Descriptor*, std::string*>, 2> streams{
        {{&output.read, &out}, {&errors.read, &err}}};
    char buffer[65536];
    for (;;) {
        // A finished stream holds -1, which poll skips and reports without events, so the other
        // can be followed alone.
        std::array<pollfd, 2> fds{{{output.read.get(), POLLIN, 0}, {errors.read.get(), POLLIN, 0}}};
        if (fds[0].fd < 0 && fds[1].fd < 0) return;
        if (::poll(fds.data(), fds.size(), -1) < 0) {
            if (errno == EINTR) continue;
            throwSystemError("kan de uitvoer van een tool niet lezen");
        }
        for (std::size_t i = 0; i < streams.size(); ++i) {
            // Any event counts, not just POLLIN: a closed pipe may report only POLLHUP, and it
            // takes a read returning 0 to notice the end.
            if (!fds[i].revents) continue;
            const ssize_t n = ::read(streams[i].first->get(), buffer, sizeof buffer);
            if (n > 0) streams[i].second->append(buffer, static_cast<std::size_t>(n));
            // An error other than EINTR ends the stream as well; otherwise poll would keep
            // reporting it and the loop would spin.
            if (n == 0 || (n < 0 && errno != EINTR)) streams[i].first->reset();
        }
    }
}

} // namespace

std::string runTool(const std::vector<std::string>& argv, const std::string& input,
                    const std::vector<std::string>& settings, std::string* errorsOut) {
    if (argv.empty()) throw SystemError("geen tool om te starten", EINVAL);
    const std::string program = findTool(argv.front());
    std::vector<std::string> environment = currentEnvironment();
    setVariable(environment, "PATH", kStandardPath);
    setVariable(environment, "LC_ALL", "C");
    // Applied last, so a caller's entry overrides PATH and LC_ALL too. The split is at the first
    // '=', so "A=b=c" sets A to "b=c".
    for (const std::string& setting : settings) {
        const auto equals = setting.find('=');
        setVariable(environment, setting.substr(0, equals), setting.substr(equals + 1));
    }

    const Descriptor in(inputFile(input));
    Pipe out;
    Pipe err;
    host::ChildLaunch tool;
    tool.program = program;
    tool.argv = argv;
    tool.environment = std::move(environment);
    tool.descriptors = {{STDIN_FILENO, in.get()},
                        {STDOUT_FILENO, out.write.get()},
                        {STDERR_FILENO, err.write.get()}};
    const host::Child child = host::startChild(tool);
    if (!child.started()) throw SystemError("kan " + program + " niet starten", child.error);
    // Our own write ends must go before draining: while they are open the pipes never reach their
    // end, and drain would not return.
    out.write.reset();
    err.write.reset();

    std::string output;
    std::string errors;
    drain(out, output, err, errors);
    const host::EndStatus end = host::waitChild(child.pid);
    if (!end.succeeded()) {
        const std::string how = end.how == host::EndStatus::How::Signalled
                                    ? "signaal " + std::to_string(end.code)
                                    : "afsluitwaarde " + std::to_string(end.code);
        // firstLineOfComplaint in disks/Source.cpp looks for the "): " in this text, so the two
        // have to change together.
        throw SystemError(argv.front() + " mislukte (" + how + "): " + errors, 0);
    }
    if (errorsOut) *errorsOut = std::move(errors);
    return output;
}

} // namespace disks
