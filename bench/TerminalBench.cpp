// The terminal back-end's cost beside the commands it runs: the real qdm in a tmux pane inside
// the sandbox over a loop device, typed at through a tmux client on a pseudo-terminal of the
// benchmark's own, with the very command it runs for a PageDown timed in the same run, from
// where and as the program runs it.

#include "bench/CommandFloor.h"
#include "bench/Figures.h"
#include "bench/ProcessProbe.h"
#include "bench/Sections.h"
#include "tests/harness/DiskImage.h"
#include "tests/support/TempDir.h"

#include "disks/LoopDevice.h"
#include "host/Commands.h"
#include "sandbox/SandboxProcess.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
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

        sandbox::SandboxOptions options;
        options.argv = {kTmux,       "-S",          socket_, "-f",
                        "/dev/null", "new-session", "-d",    "-x",
                        "100",       "-y",          "37",    std::string("exec ") + QDM_PROGRAM};
        options.workingDirectory = (dir_.path() / "work").string();
        options.environment = {"PATH=/usr/sbin:/usr/bin:/sbin:/bin",
                               "HOME=" + (dir_.path() / "work").string(), "TERM=xterm-256color"};
        for (const std::string& variable : callersLocale())
            options.environment.push_back(variable);
        options.drives.add("hda", *loop_);
        options.terminals = true;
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

        editorFloor_.emplace(FloorPlace{pid_, {}, {}, {}, FloorSpawn::RunShell});
        cLocaleFloor_.emplace(FloorPlace{pid_, {}, {"LC_ALL=C"}, {}, FloorSpawn::RunShell});
        userFloor_.emplace(FloorPlace{-1,
                                      (dir_.path() / "bare").string(),
                                      {},
                                      (dir_.path() / "bare.log").string(),
                                      FloorSpawn::LikeAShell});
        userFloor_->run("cat " + loop_->path() + " > /dev/null");
    }

    ~TerminalBenchmark() {
        try {
            tmux({"kill-server"});
        } catch (const std::exception&) {
        }
        for (const auto& [client, master] :
             {std::pair{client_, master_}, std::pair{echoClient_, echoMaster_}}) {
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
                    "pseudo-terminal and timed to the client's last byte of the new picture (the "
                    "terminal emulator's own drawing not included)\n",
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
        }
        waitForSector(sector_);
        startEchoPane();

        std::vector<double> latency;
        std::vector<double> echo;
        int missed = 0;
        std::vector<double> editor;
        std::vector<double> cLocale;
        std::vector<double> user;
        const std::vector<ThreadSample> before = sampleThreads(pid_);
        for (int i = 0; i < keys_; ++i) {
            for (int turn = 0; turn < 5; ++turn) {
                switch ((turn + i) % 5) {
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
                case 1: editor.push_back(editorFloor_->run(editorCommand())); break;
                case 2: cLocale.push_back(cLocaleFloor_->run(editorCommand())); break;
                case 3: user.push_back(userFloor_->run(userCommand())); break;
                case 4: {
                    const auto sent = Clock::now();
                    sendTo(echoMaster_, kPageDown);
                    if (const auto last = drainClient(echoMaster_, milliseconds(3000)))
                        echo.push_back(millisBetween(sent, *last));
                    break;
                }
                }
            }
        }
        const std::vector<ThreadSample> after = sampleThreads(pid_);
        waitForSector(sector_);

        const std::string scratch = (dir_.path() / "environment.txt").string();
        std::printf("  the program itself runs with %s; the helper against it:\n",
                    localeAndPathOf(pid_).c_str());
        const std::string differ = differences(editorFloor_->pid(), pid_);
        std::printf("    %s\n", differ.empty() ? "no difference" : differ.c_str());
        const auto floorLine = [](const char* name, const std::vector<double>& ms,
                                  const std::string& how) {
            std::printf("  %-22s p50 %s ms, p95 %s ms over %zu runs; %s\n", name,
                        fixed(median(ms), 2).c_str(), fixed(percentile(ms, 0.95), 2).c_str(),
                        ms.size(), how.c_str());
        };
        floorLine("editor's environment", editor, editorFloor_->localeAndPath(scratch));
        floorLine("C locale", cLocale, cLocaleFloor_->localeAndPath(scratch));
        floorLine("user's environment", user, userFloor_->localeAndPath(scratch));

        const bool cFaster = median(cLocale) < median(editor);
        const std::vector<double>& floor = cFaster ? cLocale : editor;
        const double p50 = median(latency);
        const double p95 = percentile(latency, 0.95);
        std::printf("key→last byte p50 %s ms, p95 %s ms over %zu keys\n", fixed(p50, 2).c_str(),
                    fixed(p95, 2).c_str(), latency.size());
        std::printf("  against the floor (%s, the faster): p50 %s × (goal 1.25 ×): %s; p95 %s × "
                    "its p95 (goal 1.4 ×): %s; p95 %s × its p50\n",
                    cFaster ? "C locale" : "editor's environment",
                    fixed(p50 / median(floor), 2).c_str(),
                    p50 <= 1.25 * median(floor) ? "met" : "NOT MET",
                    fixed(p95 / percentile(floor, 0.95), 2).c_str(),
                    p95 <= 1.4 * percentile(floor, 0.95) ? "met" : "NOT MET",
                    fixed(p95 / median(floor), 2).c_str());
        const double echo50 = median(echo);
        std::printf("  tmux alone: the same path with a pane program that answers each key with "
                    "one of qdm's own PageDown frames (%s and %s bytes, one write): p50 %s ms, "
                    "p95 %s ms over %zu keys\n",
                    std::to_string(frames_[0]).c_str(), std::to_string(frames_[1]).c_str(),
                    fixed(echo50, 2).c_str(), fixed(percentile(echo, 0.95), 2).c_str(),
                    echo.size());
        std::printf("  of the %s ms above the floor at p50: tmux alone %s ms, qdm's own beyond its "
                    "command %s ms (a difference of medians, so noise can take it below 0); "
                    "key→last byte less tmux alone: %s × the floor\n",
                    fixed(p50 - median(floor), 2).c_str(), fixed(echo50, 2).c_str(),
                    fixed(p50 - echo50 - median(floor), 2).c_str(),
                    fixed((p50 - echo50) / median(floor), 2).c_str());
        if (missed) std::printf("  %d keys brought no output at all\n", missed);
        std::uint64_t cpu = 0;
        for (std::size_t t = 0; t < after.size() && t < before.size(); ++t)
            cpu += after[t].runNs - before[t].runNs;
        std::printf("  per PageDown: the program's CPU %s ms (all threads)\n",
                    fixed(static_cast<double>(cpu) / keys_ / 1e6, 3).c_str());
    }

    void send(std::string_view bytes) { sendTo(master_, bytes); }
    static void sendTo(int master, std::string_view bytes) {
        [[maybe_unused]] const auto n = ::write(master, bytes.data(), bytes.size());
    }

    // Records what qdm writes for two PageDowns in a row and starts, in a session of the same
    // tmux server with a client of its own, the pane program that answers with them in turn
    // (two, so that its cells change at every key as qdm's do).
    void startEchoPane() {
        std::vector<std::string> files;
        for (int k = 0; k < 2; ++k) {
            const std::string file = (dir_.path() / ("frame" + std::to_string(k))).string();
            tmux({"pipe-pane", "-O", "-t", pane_, "cat > " + file});
            std::this_thread::sleep_for(milliseconds(100));
            send(kPageDown);
            ++sector_;
            drain();
            tmux({"pipe-pane", "-t", pane_});
            std::this_thread::sleep_for(milliseconds(200));
            frames_[k] = std::filesystem::file_size(file);
            if (frames_[k] == 0) throw std::runtime_error("no frame recorded from the pane");
            files.push_back(file);
        }
        waitForSector(sector_);
        tmux({"new-session", "-d", "-s", "echo", "-x", "100", "-y", "37",
              std::string("exec ") + QDM_ECHO_PANE + " " + files[0] + " " + files[1]});
        echoClient_ = attachClient("echo", echoMaster_);
        drainClient(echoMaster_, milliseconds(500));
        for (int i = 0; i < kWarmUpKeys; ++i) {
            sendTo(echoMaster_, kPageDown);
            drainClient(echoMaster_, milliseconds(3000));
        }
    }

    void idle() {
        drain(milliseconds(500));
        const std::vector<ThreadSample> before = sampleThreads(pid_);
        std::this_thread::sleep_for(kIdleSpan);
        const std::vector<ThreadSample> after = sampleThreads(pid_);
        std::uint64_t cpu = 0;
        std::uint64_t wakeUps = 0;
        for (std::size_t t = 0; t < after.size() && t < before.size(); ++t) {
            cpu += after[t].runNs - before[t].runNs;
            wakeUps += after[t].wakeUps - before[t].wakeUps;
        }
        std::printf("idle %lld s: CPU %s ms, %llu wake-ups\n",
                    static_cast<long long>(kIdleSpan.count() / 1000),
                    fixed(static_cast<double>(cpu) / 1e6, 3).c_str(),
                    static_cast<unsigned long long>(wakeUps));
    }

    void memory() {
        const long peak = statusKiB(pid_, "VmHWM:");
        std::printf("resident memory peak %s MiB (limit 12 MiB): %s\n",
                    fixed(static_cast<double>(peak) / 1024, 2).c_str(),
                    peak >= 0 && peak < 12 * 1024 ? "met" : "NOT MET");
    }

    // A terminal's auto-repeat: the same key sequence every 33 ms.
    void autoRepeat() {
        const std::uint64_t start = sector_;
        int presses = 0;
        const auto end = Clock::now() + kHoldSpan;
        for (auto next = Clock::now(); next < end; next += kRepeatInterval) {
            std::this_thread::sleep_until(next);
            send(kPageDown);
            ++presses;
            drain(milliseconds(0));
        }
        sector_ = start + static_cast<std::uint64_t>(presses);
        bool shown = true;
        try {
            waitForSector(sector_);
        } catch (const std::exception&) {
            shown = false;
        }
        std::printf("Page Down every %lld ms for %lld s: %d presses, the position bar moved %ld "
                    "sectors: %s\n",
                    static_cast<long long>(kRepeatInterval.count()),
                    static_cast<long long>(kHoldSpan.count() / 1000), presses,
                    shownSector() - static_cast<long>(start), shown ? "no key lost" : "KEYS LOST");
    }

    int keys_;
    TempDir dir_;
    std::optional<disks::LoopDevice> loop_;
    std::string socket_;
    pid_t pid_ = -1;
    pid_t client_ = -1;
    int master_ = -1;
    std::string pane_; // qdm's pane
    pid_t echoClient_ = -1;
    int echoMaster_ = -1;
    std::uintmax_t frames_[2] = {}; // bytes of the two recorded frames
    std::uint64_t sector_ = 0;
    std::optional<CommandFloor> editorFloor_;
    std::optional<CommandFloor> cLocaleFloor_;
    std::optional<CommandFloor> userFloor_;
};

} // namespace

void terminalSection(const BenchOptions& options) {
    TerminalBenchmark benchmark(options.keys);
    benchmark.run();
}

} // namespace bench
