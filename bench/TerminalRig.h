#pragma once

// The terminal section's pieces: the programs it drives on pseudo-terminals, and the benchmark
// itself, whose sections are in TerminalBench.cpp and TerminalKeyBench.cpp.

#include "bench/CommandFloor.h"
#include "bench/ProcessProbe.h"
#include "tests/harness/DiskImage.h"
#include "tests/support/TempDir.h"
#include "tests/support/TerminalModel.h"

#include "disks/LoopDevice.h"
#include "host/Commands.h"
#include "sandbox/SandboxProcess.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <poll.h>
#include <pty.h>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

namespace bench::terminal {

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

double millisBetween(Clock::time_point from, Clock::time_point to);
// Runs a program outside the sandbox and gives what it printed.
std::string outputOf(const std::vector<std::string>& words);
// The user's locale variables, as a session would hand them to the program.
std::vector<std::string> callersLocale();
// Where a frame's bytes go: cursor moves, colour changes, other sequences and the text itself.
std::string frameParts(std::string_view frame);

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

// A session of the tmux server beside qdm's whose pane program only answers keys, with a client
// of its own.
struct EchoSession {
    pid_t client = -1;
    int master = -1;
    std::size_t bytes[2] = {}; // of its two frames
};

class TerminalBenchmark {
public:
    explicit TerminalBenchmark(int keys);
    ~TerminalBenchmark();
    TerminalBenchmark(const TerminalBenchmark&) = delete;
    TerminalBenchmark& operator=(const TerminalBenchmark&) = delete;
    void run();

private:
    std::string tmux(std::vector<std::string> words);
    pid_t attachClient(const std::string& session, int& master);
    std::optional<Clock::time_point> drain(milliseconds patience = milliseconds(3000));
    std::optional<Clock::time_point> drainClient(int master, milliseconds patience);
    long shownSector();
    void waitForSector(std::uint64_t sector);

    std::string editorCommand() const {
        return host::readSectorCommand("hda", std::to_string(sector_));
    }
    std::string userCommand() const;
    void keyToBytes();

    void send(std::string_view bytes) { sendTo(master_, bytes); }
    static void sendTo(int master, std::string_view bytes);
    void startEchoPanes();

    void startEchoSession(const std::string& name, const std::array<std::string, 2>& frames,
                          EchoSession& session);
    void echoKey(const EchoSession& session, std::vector<double>& ms);
    void idle();
    void memory();
    void autoRepeat();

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

} // namespace bench::terminal
