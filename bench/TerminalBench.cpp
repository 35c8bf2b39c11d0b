// The terminal back-end's cost beside the commands it runs: the real qdm in the sandbox over a
// loop device, once in a tmux pane typed at through a tmux client on a pseudo-terminal of the
// benchmark's own, and once on a bare pseudo-terminal whose other side the benchmark holds, with
// the very command it runs for a PageDown timed in the same run, from where and as the program
// runs it.

#include "bench/CommandFloor.h"
#include "bench/Figures.h"
#include "bench/ProcessProbe.h"
#include "bench/Sections.h"
#include "tests/harness/DiskImage.h"
#include "tests/support/TempDir.h"
#include "tests/support/TerminalModel.h"

#include "disks/LoopDevice.h"
#include "host/Commands.h"
#include "sandbox/SandboxProcess.h"

#include <array>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <optional>
#include <poll.h>
#include <pty.h>
#include <spawn.h>
#include <stdexcept>
#include <string>
#include <string_view>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace bench {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr std::uint64_t kImageSectors = 16384; // 8 MiB
constexpr int kWarmUpKeys = 20;
constexpr const char* kPageDown = "\x1b[6~";
// The client's picture is whole when the terminal has been left alone this long.
constexpr milliseconds kQuiet{40};
constexpr milliseconds kIdleSpan{10000};
constexpr milliseconds kHoldSpan{10000};
constexpr milliseconds kRepeatInterval{33};

const char* const kTmux = "/usr/bin/tmux";

double millisBetween(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
}

// Runs a program outside the sandbox and gives what it printed.
std::string outputOf(const std::vector<std::string>& words) {
    int fds[2];
    if (::pipe(fds) != 0) throw std::runtime_error("no pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    std::vector<char*> argv;
    for (const std::string& word : words)
        argv.push_back(const_cast<char*>(word.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int failed = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    std::string text;
    char buffer[4096];
    for (ssize_t n; !failed && (n = ::read(fds[0], buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<std::size_t>(n));
    ::close(fds[0]);
    if (!failed) ::waitpid(pid, nullptr, 0);
    if (failed) throw std::runtime_error("cannot run " + words[0]);
    return text;
}

// The user's locale variables, as a session would hand them to the program.
std::vector<std::string> callersLocale() {
    std::vector<std::string> variables;
    for (char** variable = environ; *variable; ++variable) {
        const std::string_view text = *variable;
        if (text.starts_with("LANG=") || text.starts_with("LC_") || text.starts_with("LANGUAGE="))
            variables.emplace_back(text);
    }
    return variables;
}

// The bytes a thread has passed to write calls that have returned, from its /proc io file, kept
// open so that reading it again is cheap.
class WrittenBytes {
public:
    WrittenBytes(pid_t pid, pid_t tid)
        : fd_(::open(
              ("/proc/" + std::to_string(pid) + "/task/" + std::to_string(tid) + "/io").c_str(),
              O_RDONLY | O_CLOEXEC)) {
        if (fd_ < 0) throw std::runtime_error("cannot read the painting thread's counts");
    }
    ~WrittenBytes() { ::close(fd_); }
    WrittenBytes(const WrittenBytes&) = delete;
    WrittenBytes& operator=(const WrittenBytes&) = delete;

    std::uint64_t now() const {
        char text[512];
        const ssize_t n = ::pread(fd_, text, sizeof text - 1, 0);
        if (n <= 0) throw std::runtime_error("the painting thread went away");
        text[n] = '\0';
        const char* field = std::strstr(text, "wchar:");
        return field ? std::strtoull(field + 6, nullptr, 10) : 0;
    }

private:
    int fd_;
};

// qdm on a pseudo-terminal of the benchmark's own with nothing in between: the benchmark holds
// the other side as a terminal emulator would, answers the program's queries through a terminal
// model and reads its pictures into it.
//
// Where a key's picture ends: the painter writes its frames with write calls on the terminal,
// and the kernel counts the bytes of every write call of that thread once it has returned. The
// picture is over when every byte the painting thread has written since the key has arrived
// here and the screen they draw shows the new sector, its number and all 512 bytes of its dump
// (a command slower than the paint's delay has the position bar out in a frame of its own
// first): the time is that of the read that brought the last of those bytes. Nothing waits for
// quiet, and a frame that comes in pieces is over at its last piece.
class PtyProgram {
public:
    PtyProgram(sandbox::SandboxOptions options, const std::string& directory) {
        winsize size{};
        size.ws_row = 37;
        size.ws_col = 100;
        int slave = -1;
        char name[256];
        if (::openpty(&master_, &slave, name, nullptr, &size) != 0)
            throw std::runtime_error("no pseudo-terminal");
        ::fcntl(master_, F_SETFD, FD_CLOEXEC);
        options.inputFile = name;
        options.outputFile = name;
        options.workingDirectory = directory;
        for (std::string& variable : options.environment)
            if (variable.starts_with("HOME=")) variable = "HOME=" + directory;
        program_.emplace(sandbox::SandboxProcess::start(options));
        ::close(slave);
        if (!waitForSector(0))
            throw std::runtime_error("the bare pseudo-terminal shows no sector 0");
        while (readSome(200)) {
        }
        screen_.feed(pending_);
        pending_.clear();
        // The thread that paints is the one that wrote the first picture.
        std::uint64_t most = 0;
        for (const ThreadSample& thread : sampleThreads(pid()))
            if (thread.writtenBytes > most) {
                most = thread.writtenBytes;
                painter_ = thread.tid;
            }
        written_.emplace(pid(), painter_);
        base_ = written_->now() - received_;
    }
    ~PtyProgram() {
        program_.reset();
        if (master_ >= 0) ::close(master_);
    }
    PtyProgram(const PtyProgram&) = delete;
    PtyProgram& operator=(const PtyProgram&) = delete;

    pid_t pid() const { return program_->pid(); }
    int master() const { return master_; }
    std::uint64_t sector() const { return sector_; }

    // A PageDown; the time from it to the last byte of its frame, none when no frame came.
    std::optional<double> pageDown() {
        settle();
        const std::size_t before = received_;
        const auto sent = Clock::now();
        sendTo(master_, kPageDown);
        ++sector_;
        std::optional<Clock::time_point> last;
        picture_.clear();
        const auto deadline = sent + milliseconds(3000);
        for (;;) {
            const std::uint64_t written = written_->now() - base_;
            if (received_ > before && received_ == written) {
                picture_ += pending_;
                screen_.feed(pending_);
                pending_.clear();
                if (shows(sector_)) break;
            }
            if (Clock::now() > deadline) return std::nullopt;
            // Bytes on their way come by themselves; a write call that has not returned yet, or
            // the frame after a first one, is looked for again shortly.
            const bool inFlight = received_ < written || received_ == before;
            if (const auto at = readSome(inFlight ? 100 : 1)) last = at;
        }
        frameBytes_.push_back(static_cast<double>(received_ - before));
        return millisBetween(sent, *last);
    }

    // A PageDown without waiting for its picture, as an auto-repeat sends them.
    void press() {
        sendTo(master_, kPageDown);
        ++sector_;
        while (readSome(0)) {
        }
    }

    // Reads until the picture shows `sector` (the sectors pressed so far when none is given);
    // false when it does not within 10 s.
    bool waitForSector(std::optional<std::uint64_t> sector = std::nullopt) {
        const auto deadline = Clock::now() + milliseconds(10000);
        while (!shows(sector.value_or(sector_))) {
            if (Clock::now() > deadline) return false;
            readSome(50);
            screen_.feed(pending_);
            pending_.clear();
            sendTo(master_, screen_.takeAnswers());
        }
        return true;
    }

    long shownSector() const {
        const std::string digits = screen_.rowText(2, 46, 54);
        if (digits.find_first_not_of("0123456789") != std::string::npos) return -1;
        return std::stol(digits);
    }

    const std::vector<double>& frameBytes() const { return frameBytes_; }
    // What the program wrote for the last pageDown.
    const std::string& picture() const { return picture_; }

private:
    // The position bar's sector field and the dump's hexadecimal columns show `sector`.
    bool shows(std::uint64_t sector) const {
        if (shownSector() != static_cast<long>(sector)) return false;
        const SectorBytes bytes = patternSector(sector);
        constexpr char kDigits[] = "0123456789ABCDEF";
        for (int row = 0; row < 32; ++row)
            for (int k = 0; k < 16; ++k) {
                const std::uint8_t byte = bytes[static_cast<std::size_t>(16 * row + k)];
                const char hex[] = {kDigits[byte >> 4], kDigits[byte & 15], '\0'};
                if (screen_.rowText(3 + row, 32 + 3 * k, 33 + 3 * k) != hex) return false;
            }
        return true;
    }

    // Whatever the program has drawn and not been read yet: the time it was read, or none.
    std::optional<Clock::time_point> readSome(int timeoutMs) {
        pollfd fd{master_, POLLIN, 0};
        if (::poll(&fd, 1, timeoutMs) <= 0) return std::nullopt;
        char buffer[65536];
        const ssize_t n = ::read(master_, buffer, sizeof buffer);
        if (n <= 0) throw std::runtime_error("the program on the bare pseudo-terminal went away");
        const auto at = Clock::now();
        received_ += static_cast<std::size_t>(n);
        pending_.append(buffer, static_cast<std::size_t>(n));
        return at;
    }

    // Every byte written so far read, so that the next key starts from a quiet terminal.
    void settle() {
        const auto deadline = Clock::now() + milliseconds(3000);
        while (written_->now() - base_ != received_ && Clock::now() < deadline)
            readSome(1);
        screen_.feed(pending_);
        pending_.clear();
    }

    static void sendTo(int master, std::string_view bytes) {
        [[maybe_unused]] const auto n = ::write(master, bytes.data(), bytes.size());
    }

    int master_ = -1;
    std::optional<sandbox::SandboxProcess> program_;
    TerminalModel screen_{37, 100};
    std::string pending_; // read, not yet fed to the model
    std::string picture_; // read since the last PageDown
    pid_t painter_ = -1;
    std::optional<WrittenBytes> written_;
    std::uint64_t base_ = 0;   // the painting thread's count when nothing had been read
    std::size_t received_ = 0; // bytes read from the terminal so far
    std::uint64_t sector_ = 0; // PageDowns sent so far
    std::vector<double> frameBytes_;
};

// Where a frame's bytes go: cursor moves, colour changes, other sequences and the text itself.
std::string frameParts(std::string_view frame) {
    std::size_t moves = 0, moveBytes = 0, colours = 0, colourBytes = 0, otherBytes = 0;
    std::size_t textBytes = 0, cells = 0;
    for (std::size_t i = 0; i < frame.size();) {
        if (frame[i] == '\x1b' && i + 1 < frame.size() && frame[i + 1] == '[') {
            std::size_t end = i + 2;
            while (end < frame.size() && (frame[end] < 0x40 || frame[end] > 0x7e))
                ++end;
            const std::size_t length = end + 1 - i;
            const char final = end < frame.size() ? frame[end] : '\0';
            if (final == 'H' || final == 'C') {
                ++moves;
                moveBytes += length;
            } else if (final == 'm') {
                ++colours;
                colourBytes += length;
            } else {
                otherBytes += length;
            }
            i = end + 1;
            continue;
        }
        ++textBytes;
        if ((static_cast<unsigned char>(frame[i]) & 0xc0) != 0x80) ++cells;
        ++i;
    }
    return std::to_string(textBytes) + " bytes of text for " + std::to_string(cells) + " cells, " +
           std::to_string(moveBytes) + " in " + std::to_string(moves) + " cursor moves, " +
           std::to_string(colourBytes) + " in " + std::to_string(colours) + " colour changes, " +
           std::to_string(otherBytes) + " in other sequences";
}

// A session of the tmux server beside qdm's whose pane program only answers keys, with a client
// of its own.
struct EchoSession {
    pid_t client = -1;
    int master = -1;
    std::size_t bytes[2] = {}; // of its two frames
};

class TerminalBenchmark {
public:
    explicit TerminalBenchmark(int keys)
        : keys_(keys) {
        if (::access(kTmux, X_OK) != 0) throw std::runtime_error("no tmux (scripts/setup.sh)");
        std::filesystem::create_directory(dir_.path() / "work");
        std::filesystem::create_directory(dir_.path() / "bare");
        const std::filesystem::path image = dir_.path() / "drive.img";
        e2e::writePatternImage(image, kImageSectors);
        loop_.emplace(disks::LoopDevice::attach(image.string()));
        socket_ = (dir_.path() / "tmux.socket").string();

        // What both programs get: the sandbox with the loop device as hda, the environment.
        sandbox::SandboxOptions common;
        common.environment = {"PATH=/usr/sbin:/usr/bin:/sbin:/bin",
                              "HOME=" + (dir_.path() / "work").string(), "TERM=xterm-256color"};
        for (const std::string& variable : callersLocale())
            common.environment.push_back(variable);
        common.drives.add("hda", *loop_);
        common.terminals = true;

        sandbox::SandboxOptions options = common;
        options.argv = {kTmux,       "-S",          socket_, "-f",
                        "/dev/null", "new-session", "-d",    "-x",
                        "100",       "-y",          "37",    std::string("exec ") + QDM_PROGRAM};
        options.workingDirectory = (dir_.path() / "work").string();
        options.outputFile = (dir_.path() / "tmux.log").string();
        sandbox::SandboxProcess starter = sandbox::SandboxProcess::start(options);
        if (starter.wait(milliseconds(10000))->code != 0)
            throw std::runtime_error("tmux did not start");
        tmux({"set-option", "-g", "status", "off"});
        pid_ = std::stoi(tmux({"display-message", "-p", "#{pane_pid}"}));
        pane_ = tmux({"display-message", "-p", "#{pane_id}"});
        if (!pane_.empty() && pane_.back() == '\n') pane_.pop_back();
        client_ = attachClient("", master_);
        waitForSector(0);

        std::filesystem::create_directory(dir_.path() / "pty");
        sandbox::SandboxOptions bare = common;
        bare.argv = {QDM_PROGRAM};
        pty_.emplace(bare, (dir_.path() / "pty").string());

        floors_.emplace(pid_, (dir_.path() / "bare").string());
        floors_->user.run("cat " + loop_->path() + " > /dev/null");
    }

    ~TerminalBenchmark() {
        pty_.reset();
        try {
            tmux({"kill-server"});
        } catch (const std::exception&) {
        }
        for (const auto& [client, master] :
             {std::pair{client_, master_}, std::pair{echo_.client, echo_.master},
              std::pair{smallest_.client, smallest_.master},
              std::pair{half_.client, half_.master}}) {
            if (client > 0) {
                ::kill(client, SIGKILL);
                ::waitpid(client, nullptr, 0);
            }
            if (master >= 0) ::close(master);
        }
    }
    TerminalBenchmark(const TerminalBenchmark&) = delete;
    TerminalBenchmark& operator=(const TerminalBenchmark&) = delete;

    void run() {
        std::printf("terminal: %d PageDowns to qdm in a tmux pane, typed into a tmux client on a "
                    "pseudo-terminal and timed to the client's last byte of the new picture, and "
                    "as many to qdm on a bare pseudo-terminal, timed to the last byte of its frame "
                    "(a terminal emulator's own drawing not included in either)\n",
                    keys_);
        keyToBytes();
        idle();
        memory();
        autoRepeat();
    }

private:
    std::string tmux(std::vector<std::string> words) {
        words.insert(words.begin(), {kTmux, "-S", socket_});
        return outputOf(words);
    }

    // A tmux client on a pseudo-terminal of its own, attached to `session` ("" for the only one).
    pid_t attachClient(const std::string& session, int& master) {
        winsize size{};
        size.ws_row = 37;
        size.ws_col = 100;
        const pid_t client = ::forkpty(&master, nullptr, nullptr, &size);
        if (client < 0) throw std::runtime_error("no pseudo-terminal");
        if (client == 0) {
            ::setenv("TERM", "xterm-256color", 1);
            if (session.empty())
                ::execl(kTmux, kTmux, "-S", socket_.c_str(), "attach-session", nullptr);
            else
                ::execl(kTmux, kTmux, "-S", socket_.c_str(), "attach-session", "-t",
                        session.c_str(), nullptr);
            ::_exit(127);
        }
        return client;
    }

    // Reads what the client draws until it has been quiet for kQuiet; the time of the last
    // byte, or none when nothing came within `patience`.
    std::optional<Clock::time_point> drain(milliseconds patience = milliseconds(3000)) {
        return drainClient(master_, patience);
    }
    std::optional<Clock::time_point> drainClient(int master, milliseconds patience) {
        std::optional<Clock::time_point> last;
        auto deadline = Clock::now() + patience;
        for (;;) {
            const auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now());
            pollfd fd{master, POLLIN, 0};
            if (left.count() <= 0 || ::poll(&fd, 1, static_cast<int>(left.count())) <= 0)
                return last;
            char buffer[65536];
            if (::read(master, buffer, sizeof buffer) <= 0) return last;
            last = Clock::now();
            deadline = *last + kQuiet;
        }
    }

    long shownSector() {
        const std::string screen = tmux({"capture-pane", "-p", "-t", pane_});
        std::size_t start = screen.find('\n');
        if (start == std::string::npos || start + 54 > screen.size()) return -1;
        const std::string digits = screen.substr(start + 1 + 45, 9);
        if (digits.find_first_not_of("0123456789") != std::string::npos) return -1;
        return std::stol(digits);
    }

    void waitForSector(std::uint64_t sector) {
        const auto deadline = Clock::now() + milliseconds(10000);
        while (shownSector() != static_cast<long>(sector)) {
            drain(milliseconds(50));
            if (Clock::now() > deadline)
                throw std::runtime_error("the pane does not show sector " + std::to_string(sector));
        }
        drain(milliseconds(100));
    }

    std::string editorCommand() const { return readSectorCommand("hda", std::to_string(sector_)); }
    std::string userCommand() const {
        std::string command = editorCommand();
        const std::string device = "/dev/hda";
        if (const auto at = command.find(device); at != std::string::npos)
            command.replace(at, device.size(), loop_->path());
        return command;
    }

    void keyToBytes() {
        for (int i = 0; i < kWarmUpKeys; ++i) {
            send(kPageDown);
            ++sector_;
            drain();
            pty_->pageDown();
        }
        waitForSector(sector_);
        startEchoPanes();

        std::vector<double> latency;
        std::vector<double> echo;
        std::vector<double> smallest;
        std::vector<double> half;
        std::vector<double> bare;
        int missed = 0;
        int bareMissed = 0;
        std::vector<double> editor;
        std::vector<double> cLocale;
        std::vector<double> user;
        const std::vector<ThreadSample> before = sampleThreads(pid_);
        const std::vector<ThreadSample> bareBefore = sampleThreads(pty_->pid());
        constexpr int kTurns = 8;
        for (int i = 0; i < keys_; ++i) {
            for (int turn = 0; turn < kTurns; ++turn) {
                // Each starts from an idle machine, as a key does: a command run straight after
                // another ran on warm CPUs and timed 0.3 ms less than the very same command
                // after a key's quiet period.
                std::this_thread::sleep_for(kQuiet);
                switch ((turn + i) % kTurns) {
                case 0: {
                    const auto sent = Clock::now();
                    send(kPageDown);
                    ++sector_;
                    if (const auto last = drain())
                        latency.push_back(millisBetween(sent, *last));
                    else
                        ++missed;
                    break;
                }
                case 1: editor.push_back(floors_->editor.run(editorCommand())); break;
                case 2: cLocale.push_back(floors_->cLocale.run(editorCommand())); break;
                case 3: user.push_back(floors_->user.run(userCommand())); break;
                case 4: echoKey(echo_, echo); break;
                case 6: echoKey(smallest_, smallest); break;
                case 7: echoKey(half_, half); break;
                case 5:
                    if (const auto ms = pty_->pageDown())
                        bare.push_back(*ms);
                    else
                        ++bareMissed;
                    break;
                }
            }
        }
        const std::vector<ThreadSample> after = sampleThreads(pid_);
        const std::vector<ThreadSample> bareAfter = sampleThreads(pty_->pid());
        waitForSector(sector_);
        const bool bareShown = pty_->waitForSector();

        const std::string scratch = (dir_.path() / "environment.txt").string();
        std::printf("  the program itself runs with %s; the helper against it:\n",
                    localeAndPathOf(pid_).c_str());
        const std::string differ = differences(floors_->editor.pid(), pid_);
        std::printf("    %s\n", differ.empty() ? "no difference" : differ.c_str());
        const auto floorLine = [](const char* name, const std::vector<double>& ms,
                                  const std::string& how) {
            std::printf("  %-22s p50 %s ms, p95 %s ms over %zu runs; %s\n", name,
                        fixed(median(ms), 2).c_str(), fixed(percentile(ms, 0.95), 2).c_str(),
                        ms.size(), how.c_str());
        };
        floorLine("editor's environment", editor, floors_->editor.localeAndPath(scratch));
        floorLine("C locale", cLocale, floors_->cLocale.localeAndPath(scratch));
        floorLine("user's environment", user, floors_->user.localeAndPath(scratch));

        const bool cFaster = median(cLocale) < median(editor);
        const std::vector<double>& floor = cFaster ? cLocale : editor;
        const auto againstFloor = [&](const char* what, const std::vector<double>& ms) {
            const double p50 = median(ms);
            const double p95 = percentile(ms, 0.95);
            std::printf("%s p50 %s ms, p95 %s ms over %zu keys\n", what, fixed(p50, 2).c_str(),
                        fixed(p95, 2).c_str(), ms.size());
            std::printf("  against the floor (%s, the faster): p50 %s × (goal 1.25 ×): %s; p95 "
                        "%s × its p95 (goal 1.4 ×): %s; p95 %s × its p50\n",
                        cFaster ? "C locale" : "editor's environment",
                        fixed(p50 / median(floor), 2).c_str(),
                        !ms.empty() && p50 <= 1.25 * median(floor) ? "met" : "NOT MET",
                        fixed(p95 / percentile(floor, 0.95), 2).c_str(),
                        !ms.empty() && p95 <= 1.4 * percentile(floor, 0.95) ? "met" : "NOT MET",
                        fixed(p95 / median(floor), 2).c_str());
        };
        const auto cpuPerKey = [this](const std::vector<ThreadSample>& from,
                                      const std::vector<ThreadSample>& to) {
            std::uint64_t cpu = 0;
            for (std::size_t t = 0; t < to.size() && t < from.size(); ++t)
                cpu += to[t].runNs - from[t].runNs;
            return fixed(static_cast<double>(cpu) / keys_ / 1e6, 3);
        };

        againstFloor("key→last byte through tmux:", latency);
        const double echo50 = median(echo);
        std::printf("  tmux alone: the same path with a pane program that answers each key with "
                    "one of qdm's own PageDown frames (%s and %s bytes, one write): p50 %s ms, "
                    "p95 %s ms over %zu keys\n",
                    std::to_string(echo_.bytes[0]).c_str(), std::to_string(echo_.bytes[1]).c_str(),
                    fixed(echo50, 2).c_str(), fixed(percentile(echo, 0.95), 2).c_str(),
                    echo.size());
        const double p50 = median(latency);
        std::printf("  of the %s ms above the floor at p50: tmux alone %s ms, qdm's own beyond its "
                    "command %s ms (a difference of medians, so noise can take it below 0); "
                    "key→last byte less tmux alone: %s × the floor\n",
                    fixed(p50 - median(floor), 2).c_str(), fixed(echo50, 2).c_str(),
                    fixed(p50 - echo50 - median(floor), 2).c_str(),
                    fixed((p50 - echo50) / median(floor), 2).c_str());
        const double smallest50 = median(smallest);
        const double floor50 = median(floor);
        std::printf(
            "  tmux alone, smallest frame: the same pane program answering each key with "
            "one cell changed (%zu bytes, one of two values in turn): p50 %s ms, p95 %s ms "
            "over %zu keys; p50 %s × the floor p50: tmux's fixed cost per key, which no "
            "program in a pane can avoid however small its frame; the least any pane "
            "program could reach through tmux, its own part no more than the floor, is %s × "
            "(goal 1.25 ×): %s\n",
            smallest_.bytes[0], fixed(smallest50, 2).c_str(),
            fixed(percentile(smallest, 0.95), 2).c_str(), smallest.size(),
            fixed(smallest50 / floor50, 2).c_str(), fixed(1 + smallest50 / floor50, 2).c_str(),
            !smallest.empty() && smallest50 <= 0.25 * floor50 ? "within reach" : "OUT OF REACH");
        const double half50 = median(half);
        const double bytesPerFrame = static_cast<double>(echo_.bytes[0] + echo_.bytes[1]) / 2;
        std::printf("  tmux alone, half frames: the first halves of qdm's two frames (%zu and %zu "
                    "bytes): p50 %s ms, p95 %s ms over %zu keys; tmux's cost of qdm's frame beyond "
                    "the fixed cost %s ms, %s µs per 1,000 bytes (full frames against the "
                    "smallest)\n",
                    half_.bytes[0], half_.bytes[1], fixed(half50, 2).c_str(),
                    fixed(percentile(half, 0.95), 2).c_str(), half.size(),
                    fixed(echo50 - smallest50, 2).c_str(),
                    fixed((echo50 - smallest50) * 1e6 /
                              (bytesPerFrame - static_cast<double>(smallest_.bytes[0])),
                          0)
                        .c_str());
        std::printf("  the goal leaves %s ms beyond the floor; after tmux's fixed cost, %s ms for "
                    "qdm's own part and its frame's cost in tmux, which take %s ms now "
                    "(key→last byte through tmux less the floor and the smallest frame's time)\n",
                    fixed(0.25 * floor50, 2).c_str(), fixed(0.25 * floor50 - smallest50, 2).c_str(),
                    fixed(p50 - floor50 - smallest50, 2).c_str());
        std::printf("  qdm's frame (%zu bytes): %s\n", framePicture_.size(),
                    frameParts(framePicture_).c_str());
        if (missed) std::printf("  %d keys brought no output at all\n", missed);
        std::printf("  per PageDown: the program's CPU %s ms (all threads)\n",
                    cpuPerKey(before, after).c_str());

        againstFloor("key→last byte on a bare pty:", bare);
        std::printf("  qdm on a pseudo-terminal of the benchmark's own, nothing in between; a "
                    "frame is over when every byte the painting thread has written since the key "
                    "has arrived; frames p50 %s bytes (%s to %s)\n",
                    fixed(median(pty_->frameBytes()), 0).c_str(),
                    fixed(percentile(pty_->frameBytes(), 0), 0).c_str(),
                    fixed(percentile(pty_->frameBytes(), 1), 0).c_str());
        std::string unlike = differences(pty_->pid(), pid_);
        for (std::size_t at; (at = unlike.find('\n')) != std::string::npos;)
            unlike.replace(at, 1, unlike.size() > at + 1 ? "; " : "");
        std::printf("  its surroundings against the tmux pane's program (each has a sandbox of "
                    "its own, made alike): %s\n",
                    unlike.empty() ? "no difference" : unlike.c_str());
        if (bareMissed) std::printf("  %d keys brought no frame\n", bareMissed);
        if (!bareShown) std::printf("  the bare pty does NOT show the last sector asked for\n");
        std::printf("  per PageDown: the program's CPU %s ms (all threads)\n",
                    cpuPerKey(bareBefore, bareAfter).c_str());
    }

    void send(std::string_view bytes) { sendTo(master_, bytes); }
    static void sendTo(int master, std::string_view bytes) {
        [[maybe_unused]] const auto n = ::write(master, bytes.data(), bytes.size());
    }

    // Takes what qdm writes for two PageDowns in a row on the bare pseudo-terminal, where each
    // ends exactly, and starts the sessions that answer with them, with the smallest frames and
    // with the first halves of qdm's (two frames each, so that the cells change at every key as
    // qdm's do).
    void startEchoPanes() {
        std::string frames[2];
        for (std::string& frame : frames) {
            if (!pty_->pageDown())
                throw std::runtime_error("no frame from the bare pseudo-terminal");
            frame = pty_->picture();
        }
        framePicture_ = frames[0];
        startEchoSession("echo", {frames[0], frames[1]}, echo_);
        // One cell at the start of the cursor's row, with two values by turns.
        startEchoSession("smallest", {"\rA", "\rB"}, smallest_);
        // Cut before an escape sequence, so that no sequence is left open for the next frame.
        std::string halves[2];
        for (int k = 0; k < 2; ++k)
            halves[k] = frames[k].substr(0, frames[k].find('\x1b', frames[k].size() / 2));
        startEchoSession("half", {halves[0], halves[1]}, half_);
    }

    // A session of the same tmux server whose pane program answers each key with `frames` in
    // turn, and a client of its own attached to it.
    void startEchoSession(const std::string& name, const std::array<std::string, 2>& frames,
                          EchoSession& session) {
        std::string command = std::string("exec ") + QDM_ECHO_PANE;
        for (std::size_t k = 0; k < frames.size(); ++k) {
            const std::string file = (dir_.path() / (name + std::to_string(k))).string();
            std::ofstream(file, std::ios::binary) << frames[k];
            session.bytes[k] = frames[k].size();
            command += " " + file;
        }
        tmux({"new-session", "-d", "-s", name, "-x", "100", "-y", "37", command});
        session.client = attachClient(name, session.master);
        drainClient(session.master, milliseconds(500));
        for (int i = 0; i < kWarmUpKeys; ++i) {
            sendTo(session.master, kPageDown);
            drainClient(session.master, milliseconds(3000));
        }
    }

    void echoKey(const EchoSession& session, std::vector<double>& ms) {
        const auto sent = Clock::now();
        sendTo(session.master, kPageDown);
        if (const auto last = drainClient(session.master, milliseconds(3000)))
            ms.push_back(millisBetween(sent, *last));
    }

    // Both programs over the same span.
    void idle() {
        drain(milliseconds(500));
        pty_->waitForSector();
        const std::vector<ThreadSample> before[2] = {sampleThreads(pid_),
                                                     sampleThreads(pty_->pid())};
        std::this_thread::sleep_for(kIdleSpan);
        const std::vector<ThreadSample> after[2] = {sampleThreads(pid_),
                                                    sampleThreads(pty_->pid())};
        for (int p = 0; p < 2; ++p) {
            std::uint64_t cpu = 0;
            std::uint64_t wakeUps = 0;
            for (std::size_t t = 0; t < after[p].size() && t < before[p].size(); ++t) {
                cpu += after[p][t].runNs - before[p][t].runNs;
                wakeUps += after[p][t].wakeUps - before[p][t].wakeUps;
            }
            std::printf("idle %lld s, %s: CPU %s ms, %llu wake-ups\n",
                        static_cast<long long>(kIdleSpan.count() / 1000),
                        p == 0 ? "in tmux" : "on the bare pty",
                        fixed(static_cast<double>(cpu) / 1e6, 3).c_str(),
                        static_cast<unsigned long long>(wakeUps));
        }
    }

    void memory() {
        for (const pid_t pid : {pid_, pty_->pid()}) {
            const long peak = statusKiB(pid, "VmHWM:");
            std::printf("resident memory peak, %s: %s MiB (limit 12 MiB): %s\n",
                        pid == pid_ ? "in tmux" : "on the bare pty",
                        fixed(static_cast<double>(peak) / 1024, 2).c_str(),
                        peak >= 0 && peak < 12 * 1024 ? "met" : "NOT MET");
        }
    }

    // A terminal's auto-repeat: the same key sequence every 33 ms, to each program in turn.
    void autoRepeat() {
        for (const bool bare : {false, true}) {
            const std::uint64_t start = bare ? pty_->sector() : sector_;
            int presses = 0;
            const auto end = Clock::now() + kHoldSpan;
            for (auto next = Clock::now(); next < end; next += kRepeatInterval) {
                std::this_thread::sleep_until(next);
                ++presses;
                if (bare) {
                    pty_->press();
                } else {
                    send(kPageDown);
                    drain(milliseconds(0));
                }
            }
            bool shown = true;
            long moved = 0;
            if (bare) {
                shown = pty_->waitForSector();
                moved = pty_->shownSector() - static_cast<long>(start);
            } else {
                sector_ = start + static_cast<std::uint64_t>(presses);
                try {
                    waitForSector(sector_);
                } catch (const std::exception&) {
                    shown = false;
                }
                moved = shownSector() - static_cast<long>(start);
            }
            std::printf("Page Down every %lld ms for %lld s, %s: %d presses, the position bar "
                        "moved %ld sectors: %s\n",
                        static_cast<long long>(kRepeatInterval.count()),
                        static_cast<long long>(kHoldSpan.count() / 1000),
                        bare ? "on the bare pty" : "in tmux", presses, moved,
                        shown ? "no key lost" : "KEYS LOST");
        }
    }

    int keys_;
    TempDir dir_;
    std::optional<disks::LoopDevice> loop_;
    std::string socket_;
    pid_t pid_ = -1;
    pid_t client_ = -1;
    int master_ = -1;
    std::string pane_;         // qdm's pane
    EchoSession echo_;         // qdm's own frames
    EchoSession smallest_;     // one cell
    EchoSession half_;         // the first half of qdm's frames
    std::string framePicture_; // the first of qdm's recorded frames
    std::uint64_t sector_ = 0;
    std::optional<KeyFloors> floors_;
    std::optional<PtyProgram> pty_; // the same program on a bare pseudo-terminal
};

} // namespace

void terminalSection(const BenchOptions& options) {
    TerminalBenchmark benchmark(options.keys);
    benchmark.run();
}

} // namespace bench
