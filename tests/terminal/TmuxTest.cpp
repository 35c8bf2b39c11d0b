// The real qdm in a real terminal emulator: tmux runs it in a pane inside a sandbox whose /dev
// holds only a loop device over a small image as hda, with no X display; the test types with
// send-keys and reads the pane back with its colours through capture-pane.

#include "disks/DriveMap.h"
#include "disks/LoopDevice.h"
#include "sandbox/Availability.h"
#include "sandbox/SandboxProcess.h"

#include "tests/support/CaseName.h"
#include "tests/support/PatternDisk.h"
#include "tests/support/TerminalModel.h"
#include "tests/support/WorkDirectory.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <optional>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

using console::kCgaPalette;

extern char** environ;

namespace {

using namespace std::chrono_literals;

constexpr std::chrono::seconds kPatience{15};

std::optional<std::string> tmuxPath() {
    for (const char* path : {"/usr/bin/tmux", "/usr/local/bin/tmux", "/bin/tmux"})
        if (::access(path, X_OK) == 0) return path;
    return std::nullopt;
}

// Runs a program outside the sandbox and gives what it printed; none when it failed.
std::optional<std::string> output(const std::vector<std::string>& argv) {
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) return std::nullopt;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = -1;
    const int failed = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[1]);
    std::string text;
    char buffer[4096];
    for (ssize_t n; !failed && (n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<std::size_t>(n));
    ::close(pipeFds[0]);
    int status = 0;
    if (failed || ::waitpid(pid, &status, 0) < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return std::nullopt;
    return text;
}

// A pattern image: byte i of sector s is (s + i) mod 256.
class TmuxPane {
public:
    TmuxPane(std::string tmux, std::filesystem::path socket)
        : tmux_(std::move(tmux))
        , socket_(std::move(socket)) {}
    ~TmuxPane() { output({tmux_, "-S", socket_.string(), "kill-server"}); }

    void keys(std::vector<std::string> names) {
        std::vector<std::string> argv = {tmux_, "-S", socket_.string(), "send-keys"};
        argv.insert(argv.end(), names.begin(), names.end());
        output(argv);
    }

    // The pane as it is now, read into a terminal model.
    TerminalModel capture() {
        TerminalModel model(37, 100);
        model.acceptLineEnds();
        if (const auto text =
                output({tmux_, "-S", socket_.string(), "capture-pane", "-p", "-e", "-N"}))
            model.feed(*text);
        return model;
    }

    template <typename Check>
    testing::AssertionResult waitFor(const char* what, Check check) {
        const auto deadline = std::chrono::steady_clock::now() + kPatience;
        for (;;) {
            TerminalModel pane = capture();
            if (check(pane)) return testing::AssertionSuccess();
            if (std::chrono::steady_clock::now() > deadline) {
                std::string rows;
                for (int row = 1; row <= 37; ++row)
                    rows += pane.rowText(row) + "\n";
                return testing::AssertionFailure() << "never showed " << what << ":\n" << rows;
            }
            std::this_thread::sleep_for(50ms);
        }
    }

private:
    std::string tmux_;
    std::filesystem::path socket_;
};

bool rowIs(const TerminalModel& pane, int row, int first, std::string_view text) {
    return pane.rowText(row, first, first + static_cast<int>(text.size()) - 1) == text;
}

bool coloured(const TerminalModel& pane, int row, int first, int last, int foreground,
              int background) {
    for (int column = first; column <= last; ++column) {
        const TerminalModel::Cell& cell = pane.cell(row, column);
        if (cell.foreground != kCgaPalette[static_cast<std::size_t>(foreground)] ||
            cell.background != kCgaPalette[static_cast<std::size_t>(background)])
            return false;
    }
    return true;
}

// The pane's shell notes the terminal's settings before and after and the exit status, then
// stays, so that the pane can still be read. The settings after arrive whole under their name,
// so that seeing the file is seeing them.
std::string paneScript(const std::string& qdm) {
    return "stty -g > stty.before; " + qdm +
           "; echo $? > status; stty -g > stty.now; mv stty.now stty.after; exec sleep 600";
}

// A tmux server of the test's own, in a sandbox whose /dev holds a loop device over a pattern
// image of 64 sectors as hda, with a pane of 100 x 37 that runs `qdm` (a shell command).
template <typename Param>
class TmuxTest : public testing::TestWithParam<Param> {
protected:
    void SetUp() override {
        if (const auto why = sandbox::sandboxUnavailable()) GTEST_SKIP() << *why;
        tmux_ = tmuxPath();
        if (!tmux_) GTEST_SKIP() << "tmux is not installed (scripts/setup.sh installs it)";
        writeFile(image(), patternDisk(64));
        hda_ = disks::LoopDevice::attach(image().string());
    }

    void startPane(const std::string& qdm, const std::string& colorTerm = "") {
        const std::filesystem::path socket = work_.path() / "tmux.socket";
        sandbox::SandboxOptions options;
        options.argv = {"tmux", "-S", socket.string(), "-f", "/dev/null", "new-session",
                        "-d",   "-x", "100",           "-y", "37",        paneScript(qdm)};
        options.workingDirectory = work_.path().string();
        options.environment = {"PATH=/usr/sbin:/usr/bin:/sbin:/bin",
                               "HOME=" + work_.path().string(), "LC_ALL=C.UTF-8",
                               "TERM=xterm-256color"};
        if (!colorTerm.empty()) options.environment.push_back("COLORTERM=" + colorTerm);
        options.drives.add("hda", *hda_);
        options.terminals = true;
        options.outputFile = (work_.path() / "tmux.log").string();
        pane_.emplace(*tmux_, socket);
        sandbox::SandboxProcess client = sandbox::SandboxProcess::start(options);
        ASSERT_EQ(client.wait().code, 0) << readFile(work_.path() / "tmux.log");
    }

    const std::filesystem::path& work() const { return work_.path(); }
    std::filesystem::path image() const { return work_.path() / "hda.img"; }
    disks::LoopDevice& hda() { return *hda_; }
    TmuxPane& pane() { return *pane_; }

private:
    WorkDirectory work_;
    std::optional<std::string> tmux_;
    std::optional<disks::LoopDevice> hda_;
    std::optional<TmuxPane> pane_;
};

struct ColourCase {
    std::string name;
    std::string colorTerm; // "" for none: the 16 standard colours
    friend std::ostream& operator<<(std::ostream& out, const ColourCase& c) {
        return out << c.name;
    }
};

class Tmux : public TmuxTest<ColourCase> {};

TEST_P(Tmux, RunsTheWholeEditorWithoutADisplay) {
    startPane(QDM_PROGRAM, GetParam().colorTerm);
    if (HasFatalFailure()) return;
    TmuxPane& pane = this->pane();

    // The frame and sector 0.
    ASSERT_TRUE(pane.waitFor("the frame and sector 0", [](const TerminalModel& p) {
        return rowIs(p, 1, 1, " Quintaro Disk Manager 1.2 voor Linux") &&
               rowIs(p, 2, 1, " Harddisk: hda") &&
               rowIs(p, 3, 20, "0000000000  00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F");
    }));
    {
        const TerminalModel p = pane.capture();
        EXPECT_TRUE(coloured(p, 1, 1, 100, 10, 5)) << "title bar";
        EXPECT_TRUE(coloured(p, 2, 1, 100, 0, 7)) << "position bar";
        EXPECT_TRUE(coloured(p, 35, 1, 100, 0, 7)) << "key bar";
        EXPECT_EQ(p.cell(35, 9).character, U'\u2502') << "glyph 179 of the key bar";
        EXPECT_TRUE(coloured(p, 3, 20, 79, 15, 0)) << "hex dump";
        EXPECT_TRUE(coloured(p, 3, 81, 96, 15, 8)) << "glyph column";
        // bytes 0-6 of the sector as their pictures, 7-13 as dots
        EXPECT_EQ(p.cell(3, 82).character, U'\u263A');
        EXPECT_EQ(p.cell(3, 88).character, U'.');
        EXPECT_EQ(p.complaints(), std::vector<std::string>{});
    }

    pane.keys({"PageDown"});
    EXPECT_TRUE(pane.waitFor("sector 1 after PageDown", [](const TerminalModel& p) {
        return rowIs(p, 2, 18, "Sector: Hex: 00000001") &&
               rowIs(p, 3, 20, "0000000200  01 02 03 04");
    }));

    // An edit, kept with Enter, then written back with Shift-J and Shift-A: tmux reports no
    // Shift key, so the capitals themselves count as typed with the left Shift.
    pane.keys({"e", "A", "5", "Enter"});
    EXPECT_TRUE(pane.waitFor("the edited byte",
                             [](const TerminalModel& p) { return rowIs(p, 3, 32, "A5 02 03"); }));
    pane.keys({"F2"});
    EXPECT_TRUE(pane.waitFor("the write-back popup", [](const TerminalModel& p) {
        return rowIs(p, 11, 35, "   Terugschrijven naar disk!   ");
    }));
    pane.keys({"J", "A"});
    EXPECT_TRUE(pane.waitFor("sector 1 read again after the write", [](const TerminalModel& p) {
        return rowIs(p, 3, 20, "0000000200  A5 02 03 04") && !rowIs(p, 11, 35, "   Terugschrijven");
    }));
    hda().sync();
    EXPECT_EQ(readFile(image()).substr(512, 4), "\xa5\x02\x03\x04");

    // A position entry: sector 3, typed in decimal after F6.
    pane.keys({"F6", "3", "Enter"});
    EXPECT_TRUE(pane.waitFor("sector 3", [](const TerminalModel& p) {
        return rowIs(p, 2, 18, "Sector: Hex: 00000003") &&
               rowIs(p, 3, 20, "0000000600  03 04 05 06");
    }));

    pane.keys({"Escape"});
    EXPECT_TRUE(pane.waitFor("the shell's screen again", [&](const TerminalModel& p) {
        return !rowIs(p, 1, 1, " Quintaro") && std::filesystem::exists(work() / "stty.after");
    }));
    EXPECT_EQ(readFile(work() / "status"), "0\n");
    EXPECT_EQ(readFile(work() / "stty.after"), readFile(work() / "stty.before"));
    EXPECT_FALSE(std::filesystem::exists(work() / "rsk01.bin"));
    EXPECT_NE(readFile(work() / "rsk01.log").find("records out"), std::string::npos)
        << "dd's reports belong in the log";
}

INSTANTIATE_TEST_SUITE_P(Colours, Tmux,
                         testing::Values(ColourCase{"Standard", ""},
                                         ColourCase{"Rgb", "truecolor"}),
                         CaseName{});

struct EndingCase {
    std::string name;
    int signalNumber;
    std::string line;
    friend std::ostream& operator<<(std::ostream& out, const EndingCase& c) {
        return out << c.name;
    }
};

class TmuxEnding : public TmuxTest<EndingCase> {};

// A signal sent to the program alone gives the terminal back as it was, removes the buffer file
// and says why on the terminal, once the picture is gone.
TEST_P(TmuxEnding, SignalGivesTheTerminalBackAndSaysWhy) {
    startPane("sh -c 'echo $$ > qdm.pid; exec " QDM_PROGRAM "'");
    if (HasFatalFailure()) return;
    TmuxPane& pane = this->pane();
    ASSERT_TRUE(pane.waitFor("sector 0", [](const TerminalModel& p) {
        return rowIs(p, 3, 20, "0000000000  00 01 02 03");
    }));
    ASSERT_TRUE(std::filesystem::exists(work() / "rsk01.bin"));

    const pid_t qdm = std::stoi(readFile(work() / "qdm.pid"));
    ::kill(qdm, GetParam().signalNumber);
    const std::string& line = GetParam().line;
    EXPECT_TRUE(pane.waitFor("the line saying why", [&](const TerminalModel& p) {
        for (int row = 1; row <= 37; ++row)
            if (rowIs(p, row, 1, line)) return std::filesystem::exists(work() / "stty.after");
        return false;
    }));
    EXPECT_EQ(readFile(work() / "status"), std::to_string(128 + GetParam().signalNumber) + "\n");
    EXPECT_EQ(readFile(work() / "stty.after"), readFile(work() / "stty.before"));
    EXPECT_FALSE(std::filesystem::exists(work() / "rsk01.bin"));
}

INSTANTIATE_TEST_SUITE_P(
    Signals, TmuxEnding,
    testing::Values(EndingCase{"Terminate", SIGTERM, "qdm: gestopt door signaal SIGTERM"},
                    EndingCase{"HangUp", SIGHUP, "qdm: gestopt door signaal SIGHUP"},
                    EndingCase{"Interrupt", SIGINT, "qdm: gestopt door signaal SIGINT"}),
    CaseName{});

} // namespace
