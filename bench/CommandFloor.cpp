#include "bench/CommandFloor.h"

#include "host/Shell.h"
#include "host/StreamShell.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sched.h>
#include <spawn.h>
#include <sstream>
#include <stdexcept>
#include <string_view>
#include <sys/wait.h>
#include <unistd.h>

using host::runShell;
using host::shellWord;
using host::StreamPiece;
using host::StreamReply;
using host::streamShell;

extern char** environ;

namespace bench {

namespace {

constexpr const char* kHelperOption = "--command-floor";
// Indexed by the value of FloorSpawn, so the words must stay in the order of the enumerators.
constexpr const char* kSpawnWords[] = {"runShell", "streamShell", "shell"};
// The helper's descriptors for requests and replies.
constexpr int kRequestFd = 3;
constexpr int kReplyFd = 4;

std::string procPath(pid_t pid, const std::string& name) {
    return "/proc/" + std::to_string(pid) + "/" + name;
}

std::string fileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string linkText(const std::string& path) {
    char text[4096];
    const ssize_t length = ::readlink(path.c_str(), text, sizeof text);
    // readlink writes no terminating zero, so the length it returns bounds the text.
    return length < 0 ? "(unreadable)" : std::string(text, static_cast<std::size_t>(length));
}

std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::string part;
    std::istringstream in(text);
    // Empty parts are dropped, so doubled separators add nothing: "A=1", two zeros and "B=2" give
    // two variables.
    while (std::getline(in, part, separator))
        if (!part.empty()) parts.push_back(part);
    return parts;
}

bool decidesLocaleOrPath(std::string_view variable) {
    return variable.starts_with("LANG=") || variable.starts_with("LC_") ||
           variable.starts_with("LANGUAGE=") || variable.starts_with("PATH=");
}

std::string localeAndPathIn(const std::vector<std::string>& variables) {
    std::string words;
    for (const std::string& variable : variables)
        if (decidesLocaleOrPath(variable)) words += (words.empty() ? "" : " ") + variable;
    return words.empty() ? "(none)" : words;
}

[[noreturn]] void fail(const std::string& what) {
    std::fprintf(stderr, "qdm_bench command floor: %s: %s\n", what.c_str(), std::strerror(errno));
    // Ending the helper closes its end of the reply pipe, so the benchmark's readLine meets the
    // end of input and run throws instead of waiting for ever.
    std::_Exit(1);
}

int openOrFail(const std::string& path, int flags) {
    // Close-on-exec keeps these descriptors out of the commands; the copies that moveTo makes with
    // dup2 lack the flag and so survive the exec. The mode matters only with O_CREAT.
    const int fd = ::open(path.c_str(), flags | O_CLOEXEC, 0644);
    if (fd < 0) fail("cannot open " + path);
    return fd;
}

void moveTo(int fd, int target) {
    if (::dup2(fd, target) < 0) fail("cannot redirect");
    ::close(fd);
}

// The directory process `pid` runs its commands in: its work place (a directory it holds open,
// /run/qdm.* or /tmp/qdm.*) where it has one, else its working directory.
std::string commandDirectoryOf(pid_t pid) {
    std::error_code failed;
    for (const auto& entry : std::filesystem::directory_iterator(procPath(pid, "fd"), failed)) {
        const std::string target = std::filesystem::read_symlink(entry.path(), failed).string();
        if ((target.starts_with("/run/qdm.") || target.starts_with("/tmp/qdm.")) &&
            std::filesystem::is_directory(entry.path(), failed))
            return entry.path().string();
    }
    return procPath(pid, "cwd");
}

// Takes over the mount namespace, root, command directory and standard descriptors of process
// `pid`, and gives its environment. Everything is opened before the namespace changes, as the
// paths of /proc lead into the process's own mounts.
std::vector<std::string> enterPlaceOf(pid_t pid) {
    const int mounts = openOrFail(procPath(pid, "ns/mnt"), O_RDONLY);
    const int root = openOrFail(procPath(pid, "root"), O_PATH | O_DIRECTORY);
    const int directory = openOrFail(commandDirectoryOf(pid), O_PATH | O_DIRECTORY);
    const int input = openOrFail(procPath(pid, "fd/0"), O_RDONLY);
    const int output = openOrFail(procPath(pid, "fd/1"), O_WRONLY | O_APPEND);
    const int errors = openOrFail(procPath(pid, "fd/2"), O_WRONLY | O_APPEND);
    std::vector<std::string> variables = split(fileText(procPath(pid, "environ")), '\0');

    if (::setns(mounts, CLONE_NEWNS) != 0) fail("cannot enter the mount namespace");
    if (::fchdir(root) != 0 || ::chroot(".") != 0) fail("cannot take the root");
    if (::fchdir(directory) != 0) fail("cannot take the working directory");
    for (const int fd : {mounts, root, directory})
        ::close(fd);
    moveTo(input, STDIN_FILENO);
    moveTo(output, STDOUT_FILENO);
    moveTo(errors, STDERR_FILENO);
    return variables;
}

std::vector<std::string> enterDirectory(const std::string& directory, const std::string& logFile) {
    if (::chdir(directory.c_str()) != 0) fail("cannot change to " + directory);
    moveTo(openOrFail("/dev/null", O_RDONLY), STDIN_FILENO);
    // Opened after the chdir, so a relative log name is taken from the new directory. Appending
    // keeps what earlier command lines wrote.
    moveTo(openOrFail(logFile, O_WRONLY | O_CREAT | O_APPEND), STDOUT_FILENO);
    // Both streams share one file description, so errors and output land in the log in the order
    // they are written.
    if (::dup2(STDOUT_FILENO, STDERR_FILENO) < 0) fail("cannot redirect");
    std::vector<std::string> variables;
    for (char** variable = environ; *variable; ++variable)
        variables.emplace_back(*variable);
    return variables;
}

// `variables` with NAME=value `override` in place of any NAME=... before.
void setVariable(std::vector<std::string>& variables, const std::string& override) {
    // The name keeps its "=", so LC_ALL=C replaces LC_ALL=nl_NL but leaves a longer name that
    // merely begins with LC_ALL. An override must contain "=": an empty name would match every
    // variable.
    const std::string name = override.substr(0, override.find('=') + 1);
    std::erase_if(variables, [&](const std::string& v) { return v.starts_with(name); });
    variables.push_back(override);
}

// Starts this executable again, in place, as the helper that serves requests, with exactly
// `variables` for its environment: then /proc shows the environment its commands start from.
[[noreturn]] void serveWith(char* spawner, std::vector<std::string>& variables) {
    // These pointers lead into the strings of `variables`, which must not change before the exec.
    std::vector<char*> environment;
    for (std::string& variable : variables)
        environment.push_back(variable.data());
    environment.push_back(nullptr);
    char name[] = "qdm_bench";
    std::string option = kHelperOption;
    // Process 0 tells helperMain that the place has been taken and that it should serve. The two
    // empty words stand in for directory and log file, since it wants at least six arguments.
    char ready[] = "0";
    char none[] = "";
    char* argv[] = {name, option.data(), spawner, ready, none, none, nullptr};
    ::execve("/proc/self/exe", argv, environment.data());
    // Reached only when execve fails. The pipes on descriptors 3 and 4 stay open across it, as
    // they are made close-on-exec only once the helper serves.
    fail("cannot start the helper again");
}

// sh -c as an interactive shell starts a command: the caller's environment as it is, the C
// library's own spawn.
void runLikeAShell(const std::string& commandLine) {
    char shell[] = "sh";
    char option[] = "-c";
    char* const argv[] = {shell, option, const_cast<char*>(commandLine.c_str()), nullptr};
    pid_t pid = -1;
    if (::posix_spawn(&pid, "/bin/sh", nullptr, nullptr, argv, environ) != 0) return;
    // A signal can interrupt the wait; without the retry the command could still be running when
    // its time is taken.
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
}

void writeAll(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        // A pipe may take only part of the text, so the loop goes on from what was written.
        const ssize_t written = ::write(fd, text.data() + done, text.size() - done);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) throw std::runtime_error("the command floor's helper went away");
        done += static_cast<std::size_t>(written);
    }
}

// One line from `fd`, without its newline; false at the end of the input.
bool readLine(int fd, std::string& line) {
    line.clear();
    for (char c;;) {
        // Read byte by byte so that nothing beyond the newline is taken, which spares a buffer
        // between calls. A last line without a newline is not delivered.
        const ssize_t got = ::read(fd, &c, 1);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        if (c == '\n') return true;
        line += c;
    }
}

} // namespace

// Each member starts a helper of its own. The user's log lies beside the directory, not in it:
// /tmp/bare logs to /tmp/bare.log.
KeyFloors::KeyFloors(pid_t program, const std::string& bareDirectory)
    : editor(FloorPlace{program, {}, {}, {}, FloorSpawn::RunShell})
    , cLocale(FloorPlace{program, {}, {"LC_ALL=C"}, {}, FloorSpawn::RunShell})
    , user(FloorPlace{-1, bareDirectory, {}, bareDirectory + ".log", FloorSpawn::LikeAShell}) {}

CommandFloor::CommandFloor(const FloorPlace& place) {
    int requests[2];
    int replies[2];
    // Close-on-exec leaves the helper only the two ends copied to descriptors 3 and 4. If it, or
    // another floor's helper, inherited the writing end of the requests, closing requests_ would
    // never end its input.
    if (::pipe2(requests, O_CLOEXEC) != 0 || ::pipe2(replies, O_CLOEXEC) != 0)
        throw std::runtime_error("cannot make the command floor's pipes");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, requests[0], kRequestFd);
    posix_spawn_file_actions_adddup2(&actions, replies[1], kReplyFd);

    // The order is the one helperMain reads: the spawn word at 2, process at 3, directory at 4,
    // log file at 5, and overrides from 6 on.
    std::vector<std::string> words = {"qdm_bench",
                                      kHelperOption,
                                      kSpawnWords[static_cast<int>(place.spawn)],
                                      std::to_string(place.process),
                                      place.directory,
                                      place.logFile};
    words.insert(words.end(), place.overrides.begin(), place.overrides.end());
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    const int failed =
        ::posix_spawn(&pid_, "/proc/self/exe", &actions, nullptr, argv.data(), environ);
    // The helper's ends are closed on this side next. While this process held the writing end of
    // the replies, a helper that died would leave run waiting.
    posix_spawn_file_actions_destroy(&actions);
    ::close(requests[0]);
    ::close(replies[1]);
    requests_ = requests[1];
    replies_ = replies[0];
    if (failed) throw std::runtime_error("cannot start the command floor's helper");
}

// Closing the request pipe ends the helper's loop, so it has to come before the wait, which would
// otherwise never return. The wait then leaves no zombie behind.
CommandFloor::~CommandFloor() {
    ::close(requests_);
    ::close(replies_);
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
}

double CommandFloor::run(const std::string& commandLine) {
    // The newline ends the request, so a command line must not contain one: it would count as two
    // commands, and every later reply would belong to an earlier request.
    writeAll(requests_, commandLine + "\n");
    std::string reply;
    if (!readLine(replies_, reply)) throw std::runtime_error("the command floor's helper failed");
    return std::stod(reply);
}

std::string CommandFloor::localeAndPath(const std::string& scratch) {
    // Letting a command write its own environment shows what the shell really passes on, not what
    // the helper was meant to have.
    run("env > " + shellWord(scratch));
    return localeAndPathIn(split(fileText(scratch), '\n'));
}

// /proc gives the environment the process was started with; variables it set later may not appear.
std::string localeAndPathOf(pid_t pid) {
    return localeAndPathIn(split(fileText(procPath(pid, "environ")), '\0'));
}

bool helperMain(int argc, char** argv, int& status) {
    // Any other command line is left to the ordinary benchmark.
    if (argc < 6 || std::string_view(argv[1]) != kHelperOption) return false;
    FloorSpawn spawn = FloorSpawn::LikeAShell;
    if (std::string_view(argv[2]) == kSpawnWords[static_cast<int>(FloorSpawn::RunShell)])
        spawn = FloorSpawn::RunShell;
    if (std::string_view(argv[2]) == kSpawnWords[static_cast<int>(FloorSpawn::StreamShell)])
        spawn = FloorSpawn::StreamShell;
    const pid_t process = std::atoi(argv[3]);
    // A helper passes here twice. Started with process 4711 and LC_ALL=C, it enters that process's
    // place, sets the variable and executes itself with process 0; that second start skips this
    // block and serves. With -1 it goes to the given directory instead.
    if (process != 0) {
        std::vector<std::string> variables =
            process > 0 ? enterPlaceOf(process) : enterDirectory(argv[4], argv[5]);
        // Applied in order, so the last override of a name wins.
        for (int i = 6; i < argc; ++i)
            setVariable(variables, argv[i]);
        serveWith(argv[2], variables);
    }
    ::fcntl(kRequestFd, F_SETFD, FD_CLOEXEC);
    ::fcntl(kReplyFd, F_SETFD, FD_CLOEXEC);

    // Both pipe descriptors are close-on-exec by now, so a command can neither eat a request nor
    // hold the reply pipe open. The loop ends when the benchmark closes its end.
    for (std::string commandLine; readLine(kRequestFd, commandLine);) {
        const auto start = std::chrono::steady_clock::now();
        if (spawn == FloorSpawn::RunShell)
            runShell(commandLine);
        else if (spawn == FloorSpawn::StreamShell)
            streamShell({commandLine}, [](const StreamPiece&) { return StreamReply::More; });
        else
            runLikeAShell(commandLine);
        // The clock covers the call alone; the trip through the pipes to the benchmark is not
        // counted.
        const std::chrono::duration<double, std::milli> took =
            std::chrono::steady_clock::now() - start;
        char reply[64];
        std::snprintf(reply, sizeof reply, "%.6f\n", took.count());
        writeAll(kReplyFd, reply);
    }
    status = 0;
    return true;
}

std::string differences(pid_t a, pid_t b) {
    std::string lines;
    for (const char* link : {"ns/mnt", "root", "cwd"}) {
        // Two links that cannot be read compare equal and so give no line.
        const std::string left = linkText(procPath(a, link));
        const std::string right = linkText(procPath(b, link));
        if (left != right) lines += std::string(link) + ": " + left + " against " + right + "\n";
    }
    const std::vector<std::string> left = split(fileText(procPath(a, "environ")), '\0');
    const std::vector<std::string> right = split(fileText(procPath(b, "environ")), '\0');
    // Whole NAME=value words are compared, whatever their order. A variable with different values
    // therefore gives two lines, one for each side.
    for (const std::string& variable : left)
        if (std::find(right.begin(), right.end(), variable) == right.end())
            lines += "environment: " + variable + " only in the first\n";
    for (const std::string& variable : right)
        if (std::find(left.begin(), left.end(), variable) == left.end())
            lines += "environment: " + variable + " only in the second\n";
    return lines;
}

} // namespace bench
