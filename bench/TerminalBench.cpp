// The terminal back-end's cost beside the commands it runs: the real qdm in the sandbox over a
// loop device, once in a tmux pane typed at through a tmux client on a pseudo-terminal of the
// benchmark's own, and once on a bare pseudo-terminal whose other side the benchmark holds, with
// the very command it runs for a PageDown timed in the same run, from where and as the program
// runs it.

#include "bench/TerminalRig.h"

#include "bench/Figures.h"
#include "bench/Sections.h"

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>

// Starts the program twice on one loop device, in a tmux pane and on a bare pseudo-terminal, and
// measures both in the same run. The constructor brings everything up in order: image, loop
// device, tmux server, attached client, bare program, command floors. Keys for the pane go in
// through the client's pseudo-terminal and its drawing is drained from there, while the sector on
// show is read back from tmux itself. sector_ holds the sector the pane should be at, and the
// auto-repeat counts on from it. The destructor ends the programs and clients before the members
// they use are destroyed.
extern char** environ;

namespace bench {

namespace terminal {

double millisBetween(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
}

// Runs a program and returns its standard output. words[0] must be a path, as posix_spawn does not
// search PATH. Only a failed spawn throws; the exit status is not looked at, so a command that
// fails just gives whatever it printed. The output is read to its end before waitpid, since a
// child with more to say than the pipe holds would otherwise never finish.
std::string outputOf(const std::vector<std::string>& words) {
    int fds[2];
    if (::pipe(fds) != 0) throw std::runtime_error("no pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    std::vector<char*> argv;
    // The pointers go into `words`, which must stay unchanged until the spawn; the null at the end
    // is what marks the end of the list.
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

// The sandbox gets an explicit environment, so the caller's locale has to be carried over by hand.
// "LC_" takes in LC_ALL and LC_CTYPE alike, while the "=" in "LANG=" keeps it from matching
// LANGUAGE, which has a test of its own.
std::vector<std::string> callersLocale() {
    std::vector<std::string> variables;
    for (char** variable = environ; *variable; ++variable) {
        const std::string_view text = *variable;
        if (text.starts_with("LANG=") || text.starts_with("LC_") || text.starts_with("LANGUAGE="))
            variables.emplace_back(text);
    }
    return variables;
}

TerminalBenchmark::TerminalBenchmark(int keys)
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
    // An own socket and an empty configuration keep the user's tmux out of it. The size is that of
    // the client attached later, so attaching does not resize the pane, and exec makes the pane's
    // process the program itself rather than a shell around it.
    options.argv = {kTmux, "-S", socket_, "-f", "/dev/null", "new-session",
                    "-d",  "-x", "100",   "-y", "37",        std::string("exec ") + QDM_PROGRAM};
    options.workingDirectory = (dir_.path() / "work").string();
    options.outputFile = (dir_.path() / "tmux.log").string();
    sandbox::SandboxProcess starter = sandbox::SandboxProcess::start(options);
    if (starter.wait(milliseconds(10000))->code != 0)
        throw std::runtime_error("tmux did not start");
    // The status line would take one of the 37 rows from the pane.
    tmux({"set-option", "-g", "status", "off"});
    // stoi stops at the newline tmux prints, but the pane id is passed back to tmux as a target
    // and must have it cut off.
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
    // Reads the whole device once, so that the timed reads find it in the page cache from the
    // first one on.
    floors_->user.run("cat " + loop_->path() + " > /dev/null");
}

TerminalBenchmark::~TerminalBenchmark() {
    pty_.reset();
    // tmux() can throw, and an exception must not leave a destructor; the clients below are to be
    // ended in any case.
    try {
        tmux({"kill-server"});
    } catch (const std::exception&) {
    }
    for (const auto& [client, master] :
         {std::pair{client_, master_}, std::pair{echo_.client, echo_.master},
          std::pair{smallest_.client, smallest_.master}, std::pair{half_.client, half_.master}}) {
        // A pid of 0 or -1 would make kill signal a whole group of processes instead of one
        // client. The waitpid after it keeps the killed client from staying behind as a zombie.
        if (client > 0) {
            ::kill(client, SIGKILL);
            ::waitpid(client, nullptr, 0);
        }
        if (master >= 0) ::close(master);
    }
}

void TerminalBenchmark::run() {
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

std::string TerminalBenchmark::tmux(std::vector<std::string> words) {
    words.insert(words.begin(), {kTmux, "-S", socket_});
    return outputOf(words);
}

// A tmux client on a pseudo-terminal of its own, attached to `session` ("" for the only one).
pid_t TerminalBenchmark::attachClient(const std::string& session, int& master) {
    winsize size{};
    size.ws_row = 37;
    size.ws_col = 100;
    const pid_t client = ::forkpty(&master, nullptr, nullptr, &size);
    if (client < 0) throw std::runtime_error("no pseudo-terminal");
    // The child must not return into the benchmark's code, where it would run the parent's
    // destructors: it either becomes tmux or leaves through _exit.
    if (client == 0) {
        ::setenv("TERM", "xterm-256color", 1);
        if (session.empty())
            ::execl(kTmux, kTmux, "-S", socket_.c_str(), "attach-session", nullptr);
        else
            ::execl(kTmux, kTmux, "-S", socket_.c_str(), "attach-session", "-t", session.c_str(),
                    nullptr);
        ::_exit(127);
    }
    return client;
}

// Reads what the client draws until it has been quiet for kQuiet; the time of the last
// byte, or none when nothing came within `patience`.
std::optional<Clock::time_point> TerminalBenchmark::drain(milliseconds patience) {
    return drainClient(master_, patience);
}

std::optional<Clock::time_point> TerminalBenchmark::drainClient(int master, milliseconds patience) {
    std::optional<Clock::time_point> last;
    // `patience` limits only the wait for the first byte. Each read then moves the deadline to
    // kQuiet after itself: with a patience of 500 ms and a last byte at 40 ms, this returns at
    // about 40 ms plus kQuiet and reports the 40 ms.
    auto deadline = Clock::now() + patience;
    for (;;) {
        const auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now());
        pollfd fd{master, POLLIN, 0};
        if (left.count() <= 0 || ::poll(&fd, 1, static_cast<int>(left.count())) <= 0) return last;
        char buffer[65536];
        // Nothing more can come from a client that is gone, so the time of its last byte stands.
        if (::read(master, buffer, sizeof buffer) <= 0) return last;
        last = Clock::now();
        deadline = *last + kQuiet;
    }
}

// Takes the nine characters from column 45, counted from 0, of the pane's second row: "000000012"
// gives 12. Anything but digits there, as while the picture is not yet drawn, gives -1, which no
// awaited sector equals.
long TerminalBenchmark::shownSector() {
    const std::string screen = tmux({"capture-pane", "-p", "-t", pane_});
    std::size_t start = screen.find('\n');
    if (start == std::string::npos || start + 54 > screen.size()) return -1;
    const std::string digits = screen.substr(start + 1 + 45, 9);
    if (digits.find_first_not_of("0123456789") != std::string::npos) return -1;
    return std::stol(digits);
}

void TerminalBenchmark::waitForSector(std::uint64_t sector) {
    const auto deadline = Clock::now() + milliseconds(10000);
    while (shownSector() != static_cast<long>(sector)) {
        // Doubles as the pause between two looks at the pane and keeps the client's output from
        // piling up unread.
        drain(milliseconds(50));
        if (Clock::now() > deadline)
            throw std::runtime_error("the pane does not show sector " + std::to_string(sector));
    }
    // Clears what is still being drawn, so that it is not taken for the answer to the next key.
    drain(milliseconds(100));
}

// The editor's command names the drive as the sandbox shows it. Here the first /dev/hda becomes
// the loop device's own path, say /dev/loop3; a command without it is returned as it is.
std::string TerminalBenchmark::userCommand() const {
    std::string command = editorCommand();
    const std::string device = "/dev/hda";
    if (const auto at = command.find(device); at != std::string::npos)
        command.replace(at, device.size(), loop_->path());
    return command;
}

// Both programs over the same span.
void TerminalBenchmark::idle() {
    // Both programs must have finished drawing before the first sample, or the rest of that work
    // would count as idle cost.
    drain(milliseconds(500));
    pty_->waitForSector();
    const std::vector<ThreadSample> before[2] = {sampleThreads(pid_), sampleThreads(pty_->pid())};
    std::this_thread::sleep_for(kIdleSpan);
    const std::vector<ThreadSample> after[2] = {sampleThreads(pid_), sampleThreads(pty_->pid())};
    for (int p = 0; p < 2; ++p) {
        std::uint64_t cpu = 0;
        std::uint64_t wakeUps = 0;
        // The counters only grow, so the cost is the difference between the samples. Threads are
        // paired by position, and those beyond the shorter list are left out.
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

void TerminalBenchmark::memory() {
    for (const pid_t pid : {pid_, pty_->pid()}) {
        // The kernel's high-water mark, so a short peak earlier in the run counts too. The limit
        // is 12288 KiB and must be stayed under; a negative value is reported as not met.
        const long peak = statusKiB(pid, "VmHWM:");
        std::printf("resident memory peak, %s: %s MiB (limit 12 MiB): %s\n",
                    pid == pid_ ? "in tmux" : "on the bare pty",
                    fixed(static_cast<double>(peak) / 1024, 2).c_str(),
                    peak >= 0 && peak < 12 * 1024 ? "met" : "NOT MET");
    }
}

// A terminal's auto-repeat: the same key sequence every 33 ms, to each program in turn.
void TerminalBenchmark::autoRepeat() {
    for (const bool bare : {false, true}) {
        const std::uint64_t start = bare ? pty_->sector() : sector_;
        int presses = 0;
        const auto end = Clock::now() + kHoldSpan;
        // `next` moves on by the interval and not from the current time, so a late press does not
        // push back the ones after it and the rate holds on average.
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
            // Each press is to move one sector: from 10, 300 presses must end at 310.
            sector_ = start + static_cast<std::uint64_t>(presses);
            try {
                waitForSector(sector_);
            } catch (const std::exception&) {
                // A pane that never gets there is a result to print, not a reason to end the
                // benchmark.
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

} // namespace terminal

void terminalSection(const BenchOptions& options) {
    // The constructor does all the setting up, and the destructor clears it away even when a
    // measurement throws.
    terminal::TerminalBenchmark benchmark(options.keys);
    benchmark.run();
}

} // namespace bench
