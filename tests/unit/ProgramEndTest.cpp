// How the program ends when something outside ends it, in child processes that take over the
// endings as the program does, with real signals and real shell commands.

#include "host/ProgramEnd.h"
#include "host/Shell.h"

#include "tests/support/WorkDirectory.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <functional>
#include <optional>
#include <poll.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using host::Ending;
using host::endProgram;
using host::prepareProgramEnd;
using host::runShell;

namespace {

constexpr std::chrono::seconds kPatience{10};

// `body` in a child process whose standard error is the file "err.txt" and whose working
// directory holds a buffer file. The child writes a byte to `ready` when it is set up. It leads
// a process group, which goes with the test's end, whatever commands it left.
class Child {
public:
    explicit Child(const std::function<void(int ready)>& body) {
        writeFile("rsk01.bin", "the sector");
        int fds[2];
        if (::pipe(fds) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::setpgid(0, 0);
            ::close(fds[0]);
            const int err = ::open("err.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
            ::dup2(err, STDERR_FILENO);
            body(fds[1]);
            ::_exit(99);
        }
        ::close(fds[1]);
        ready_ = fds[0];
    }
    ~Child() {
        if (pid_ > 0 && !status_) {
            ::kill(-pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        if (ready_ >= 0) ::close(ready_);
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    pid_t pid() const { return pid_; }
    bool ready() {
        char byte = 0;
        pollfd fd{ready_, POLLIN, 0};
        return ::poll(&fd, 1, 10000) == 1 && ::read(ready_, &byte, 1) == 1;
    }
    // The child's wait status; none when it has not ended within kPatience.
    std::optional<int> status() {
        const auto deadline = std::chrono::steady_clock::now() + kPatience;
        while (!status_ && std::chrono::steady_clock::now() < deadline) {
            siginfo_t info{};
            if (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
                info.si_pid == pid_) {
                // What it left goes before it is reaped, while its number is still its own.
                ::kill(-pid_, SIGKILL);
                int status = 0;
                ::waitpid(pid_, &status, 0);
                status_ = status;
            } else {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        }
        return status_;
    }

private:
    pid_t pid_ = -1;
    int ready_ = -1;
    std::optional<int> status_;
};

void tell(int ready) {
    [[maybe_unused]] const auto n = ::write(ready, "r", 1);
}

testing::AssertionResult exitedWith(std::optional<int> status, int code) {
    if (!status) return testing::AssertionFailure() << "still runs";
    if (!WIFEXITED(*status)) return testing::AssertionFailure() << "wait status " << *status;
    if (WEXITSTATUS(*status) != code)
        return testing::AssertionFailure() << "exit status " << WEXITSTATUS(*status);
    return testing::AssertionSuccess();
}

testing::AssertionResult eventuallyBegins(const char* path, const std::string& text) {
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (!readFile(path).starts_with(text)) {
        if (std::chrono::steady_clock::now() > deadline)
            return testing::AssertionFailure() << path << " holds \"" << readFile(path) << "\"";
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return testing::AssertionSuccess();
}

// Whether the ending another thread of process `pid` handed over waits at its main thread,
// held back while the command runs: before that, the command could end first and the ending
// would never come.
testing::AssertionResult eventuallyHandedOver(pid_t pid) {
    const std::string status =
        "/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/status";
    const std::uint64_t bit = std::uint64_t{1} << (SIGRTMIN - 1);
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    for (;;) {
        const std::string text = readFile(status);
        const std::size_t at = text.find("SigPnd:\t");
        if (at != std::string::npos && (std::stoull(text.substr(at + 8), nullptr, 16) & bit))
            return testing::AssertionSuccess();
        if (std::chrono::steady_clock::now() > deadline)
            return testing::AssertionFailure() << "no hand-over reached the main thread";
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// Lets a command of the child waiting on the pipe "go" carry on.
void letTheCommandGo() {
    int go = -1;
    for (int attempt = 0; attempt < 1000 && go < 0; ++attempt) {
        go = ::open("go", O_WRONLY | O_NONBLOCK);
        if (go < 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_GE(go, 0) << "the command never waited";
    ASSERT_EQ(::write(go, "go\n", 3), 3);
    ::close(go);
}

struct SignalCase {
    int signalNumber;
    const char* line;
};

const SignalCase kSignalCases[] = {
    {SIGTERM, "qdm: gestopt door signaal SIGTERM\n"},
    {SIGHUP, "qdm: gestopt door signaal SIGHUP\n"},
    {SIGINT, "qdm: gestopt door signaal SIGINT\n"},
};

TEST(ProgramEnd, SignalRemovesTheBufferFileSaysWhyAndExits) {
    for (const SignalCase& test : kSignalCases) {
        SCOPED_TRACE(test.line);
        WorkDirectory work;
        Child child([](int ready) {
            prepareProgramEnd("qdm");
            tell(ready);
            for (;;)
                ::pause();
        });
        ASSERT_TRUE(child.ready());
        ::kill(child.pid(), test.signalNumber);
        EXPECT_TRUE(exitedWith(child.status(), 128 + test.signalNumber));
        EXPECT_FALSE(std::filesystem::exists("rsk01.bin"));
        EXPECT_EQ(readFile("err.txt"), test.line);
    }
}

struct CommandCase {
    const char* name;
    int signalNumber; // 0: the ending comes from another thread, as for a lost display
    bool toTheGroup;  // sent to the program's process group, its command included, as Ctrl+C is
    int status;
    const char* line;
};

const CommandCase kCommandCases[] = {
    {"Term", SIGTERM, false, 128 + SIGTERM, "qdm: gestopt door signaal SIGTERM\n"},
    {"TermToTheGroup", SIGTERM, true, 128 + SIGTERM, "qdm: gestopt door signaal SIGTERM\n"},
    {"Hup", SIGHUP, false, 128 + SIGHUP, "qdm: gestopt door signaal SIGHUP\n"},
    {"HupToTheGroup", SIGHUP, true, 128 + SIGHUP, "qdm: gestopt door signaal SIGHUP\n"},
    {"Int", SIGINT, false, 128 + SIGINT, "qdm: gestopt door signaal SIGINT\n"},
    {"IntToTheGroup", SIGINT, true, 128 + SIGINT, "qdm: gestopt door signaal SIGINT\n"},
    {"DisplayFromAnotherThread", 0, false, 1, "qdm: verbinding met het X-beeldscherm verbroken\n"},
};

// What a command or a probe writes for the program to read at once.
constexpr const char* kFilesOfOneCommand[] = {"rsk01.bin", "rsk01.chs", "rsk01.siz", "rsk01.stv",
                                              "rsk01.cmp"};

// An ending during a command, which std::system would not even see for SIGINT, happens once the
// command is over, so that nothing the command still writes outlives it. Here the command waits
// for the test's word, then writes every such file: the ending must come after that, or they
// would stay. A signal that reaches the command too
// ends it, and the program right after.
TEST(ProgramEnd, EndingDuringACommandWaitsForTheCommand) {
    for (const CommandCase& test : kCommandCases) {
        SCOPED_TRACE(test.name);
        WorkDirectory work;
        ASSERT_EQ(::mkfifo("go", 0600), 0);
        Child child([&](int ready) {
            prepareProgramEnd("qdm");
            if (test.signalNumber == 0) {
                std::thread([] {
                    while (!readFile("err.txt").starts_with("running\n"))
                        std::this_thread::sleep_for(std::chrono::milliseconds(1));
                    endProgram(Ending::DisplayLost);
                }).detach();
            }
            tell(ready);
            std::string leaveFiles;
            for (const char* name : kFilesOfOneCommand)
                leaveFiles += std::string("; echo late > ") + name;
            runShell("echo running >&2; read word < go; echo done >&2" + leaveFiles);
            ::_exit(0);
        });
        ASSERT_TRUE(child.ready());
        ASSERT_TRUE(eventuallyBegins("err.txt", "running\n"));
        if (test.signalNumber != 0)
            ::kill(test.toTheGroup ? -child.pid() : child.pid(), test.signalNumber);
        if (test.signalNumber == 0) {
            ASSERT_TRUE(eventuallyHandedOver(child.pid()));
        }
        if (!test.toTheGroup) letTheCommandGo();
        EXPECT_TRUE(exitedWith(child.status(), test.status));
        for (const char* name : kFilesOfOneCommand)
            EXPECT_FALSE(std::filesystem::exists(name)) << name;
        // What the shell says of a signal it takes is its own affair.
        const std::string err = readFile("err.txt");
        EXPECT_TRUE(err.starts_with("running\n") && err.ends_with(test.line)) << err;
        EXPECT_EQ(err.find("qdm: "), err.rfind("qdm: ")) << err;
        EXPECT_EQ(err.find("done\n") != std::string::npos, !test.toTheGroup) << err;
    }
}

// nohup: a hangup the program was started to ignore does not end it.
TEST(ProgramEnd, SignalIgnoredAtTheStartStaysIgnored) {
    WorkDirectory work;
    Child child([](int ready) {
        std::signal(SIGHUP, SIG_IGN);
        prepareProgramEnd("qdm");
        ::raise(SIGHUP);
        tell(ready);
        for (;;)
            ::pause();
    });
    ASSERT_TRUE(child.ready());
    ::kill(child.pid(), SIGTERM);
    EXPECT_TRUE(exitedWith(child.status(), 128 + SIGTERM));
    EXPECT_EQ(readFile("err.txt"), "qdm: gestopt door signaal SIGTERM\n");
}

// Writing to a connection that broke fails instead of killing the program, while the commands
// still start with none of the standard signals ignored, as they would from a shell. (The C
// library itself ignores two signals of its own in them, as it does under std::system.)
TEST(ProgramEnd, BrokenPipeFailsTheWriteAndCommandsIgnoreNoStandardSignal) {
    WorkDirectory work;
    Child child([](int) {
        prepareProgramEnd("qdm");
        int fds[2];
        if (::pipe(fds) != 0) ::_exit(2);
        ::close(fds[0]);
        const bool failed = ::write(fds[1], "x", 1) < 0 && errno == EPIPE;
        runShell("sed -n 's/^SigIgn:\\t//p' /proc/$$/status > ignored.txt");
        ::_exit(failed ? 0 : 3);
    });
    EXPECT_TRUE(exitedWith(child.status(), 0));
    const std::uint64_t ignored = std::stoull(readFile("ignored.txt"), nullptr, 16);
    EXPECT_EQ(ignored & 0x7FFFFFFF, 0u) << std::hex << ignored; // signals 1 to 31
}

} // namespace
