// The terminal given back however the program ends (a signal, a hang-up, Ctrl+Z and fg), and
// which screen the program chooses: through a real pseudo-terminal, as TerminalBackendTest.

#include "app/ScreenChoice.h"
#include "console/Console.h"
#include "console/Cp437.h"
#include "console/Palette.h"
#include "console/terminal/TerminalPainter.h"
#include "editor/Editor.h"
#include "host/Shell.h"
#include "host/ShellDisks.h"
#include "host/WorkFiles.h"

#include "tests/support/CaseName.h"
#include "tests/support/PtyRun.h"
#include "tests/support/TerminalChild.h"
#include "tests/support/WorkDirectory.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <termios.h>

using app::openWindowOrTerminal;
using namespace console;
using editor::EditorState;
using editor::runEditor;

namespace {

// A signal that ends the program leaves the terminal as it was found. SIGTERM, SIGHUP and SIGINT
// then end it as the editor's own ending does: the buffer file removed, a line on the terminal
// saying why, and an exit status. SIGQUIT and the crashes keep their core; after SIGKILL, which
// no program can catch, the guard process gives the terminal back.
TEST(TerminalSignals, EndingSignalsGiveTheTerminalBack) {
    struct Case {
        int signalNumber;
        const char* line; // none: the program dies of the signal
    };
    const Case cases[] = {
        {SIGTERM, "qdm: gestopt door signaal SIGTERM"},
        {SIGHUP, "qdm: gestopt door signaal SIGHUP"},
        {SIGINT, "qdm: gestopt door signaal SIGINT"},
        {SIGQUIT, nullptr},
        {SIGSEGV, nullptr},
        {SIGABRT, nullptr},
        {SIGKILL, nullptr},
    };
    for (const Case& test : cases) {
        const int signalNumber = test.signalNumber;
        WorkDirectory work;
        writeFile(work.path() / "rsk01.bin", "the sector");
        PtyRun run(kRows, kColumns, true, [] {
            prepareChild(nullptr);
            saveSettings("settings.before");
            Console console(openWindowOrTerminal);
            if (!console.openScreen("qdm")) return kChildFailed;
            drawPicture(console);
            for (;;)
                console.waitKey();
        });
        ASSERT_TRUE(run.started());
        ASSERT_TRUE(run.pumpUntil([&] {
            return run.model.rowText(20, 1, 5) == "ready" &&
                   run.model.alternateScreen().kittyFlags == std::vector<int>{27};
        })) << signalNumber;
        ::kill(run.pid(), signalNumber);
        const int status = run.finish();
        if (test.line) {
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 128 + signalNumber)
                << signalNumber << ": status " << status;
            EXPECT_TRUE(shownOnTheMainScreen(run.model, test.line)) << signalNumber;
            EXPECT_FALSE(std::filesystem::exists(work.path() / "rsk01.bin")) << signalNumber;
        } else {
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signalNumber)
                << signalNumber << ": status " << status;
        }
        EXPECT_FALSE(run.model.alternateActive()) << signalNumber;
        EXPECT_TRUE(run.model.cursorVisible()) << signalNumber;
        EXPECT_TRUE(run.model.autoWrap()) << signalNumber;
        EXPECT_TRUE(run.model.alternateScreen().kittyFlags.empty()) << signalNumber;
        termios now{};
        ::tcgetattr(run.master(), &now);
        EXPECT_TRUE(sameSettings(loadSettings(work.path() / "settings.before"), now))
            << signalNumber;
    }
}

// The terminal going away (its emulator closed, the SSH connection dropped) ends the program as
// a hangup does, with no terminal left to give back or to say why on.
TEST(TerminalSignals, HangUpEndsTheProgramAsSighupDoes) {
    WorkDirectory work;
    writeFile(work.path() / "rsk01.bin", "the sector");
    PtyRun run(kRows, kColumns, false, [] {
        prepareChild(nullptr);
        Console console(openWindowOrTerminal);
        if (!console.openScreen("qdm")) return kChildFailed;
        drawPicture(console);
        for (;;)
            console.waitKey();
    });
    ASSERT_TRUE(run.started());
    ASSERT_TRUE(run.pumpUntil([&] { return run.model.rowText(20, 1, 5) == "ready"; }));
    const std::optional<int> status = run.hangUp();
    ASSERT_TRUE(status) << "still runs";
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 128 + SIGHUP) << *status;
    EXPECT_FALSE(std::filesystem::exists(work.path() / "rsk01.bin"));
}
} // namespace

namespace {

// The terminal is taken only when standard input and output are one and the same terminal.
TEST(TerminalChoice, OnlyWhenStandardInputAndOutputAreOneTerminal) {
    struct Case {
        const char* what;
        const char* input;  // "" keeps the terminal, else a file opened in its place
        const char* output; // likewise, or "other" for a second terminal
        bool opens;
    };
    const Case cases[] = {
        {"both the terminal", "", "", true},
        {"input from /dev/null", "/dev/null", "", false},
        {"output into a file", "", "out.txt", false},
        {"output to another terminal", "", "other", false},
    };
    for (const Case& c : cases) {
        WorkDirectory work;
        PtyRun run(kRows, kColumns, false, [&] {
            prepareChild(nullptr);
            if (*c.input) ::dup2(::open(c.input, O_RDONLY), STDIN_FILENO);
            if (std::string_view(c.output) == "other") {
                int master = -1;
                int slave = -1;
                ::openpty(&master, &slave, nullptr, nullptr, nullptr);
                ::dup2(slave, STDOUT_FILENO);
            } else if (*c.output) {
                ::dup2(::open(c.output, O_WRONLY | O_CREAT, 0644), STDOUT_FILENO);
            }
            Console console(openWindowOrTerminal);
            return console.openScreen("qdm") ? 1 : 0;
        });
        ASSERT_TRUE(run.started());
        const int status = run.finish();
        EXPECT_TRUE(WIFEXITED(status)) << c.what;
        EXPECT_EQ(WEXITSTATUS(status), c.opens ? 1 : 0) << c.what;
    }
}

// With neither a display nor a terminal no key can ever come, so start-up does not go on.
TEST(TerminalChoiceDeathTest, NoDisplayAndNoTerminalEndsTheStartUp) {
    WorkDirectory work;
    writeFile("rsk01.bin", "left over");
    EXPECT_EXIT(
        {
            ::unsetenv("DISPLAY");
            ::dup2(::open("/dev/null", O_RDONLY), STDIN_FILENO);
            Console console(openWindowOrTerminal);
            host::ShellDisks disks([](const std::string&) { return 0; });
            EditorState state(console, disks);
            std::exit(runEditor(state, "qdm"));
        },
        testing::ExitedWithCode(1), "^qdm: geen X-beeldscherm en geen terminal gevonden\n$");
    EXPECT_FALSE(std::filesystem::exists("rsk01.bin"));
}

} // namespace

namespace {

constexpr std::string_view kStoppedMark = "job stopped";

// A shell with job control in miniature: it runs the console in a job of its own in the
// foreground, and when the job stops it checks that the terminal was given back, says so on
// the terminal, reads a line, and brings the job back to the foreground as `fg` does.
int runJobUnderShell() {
    prepareChild(nullptr);
    termios before{};
    ::tcgetattr(STDIN_FILENO, &before);
    const pid_t job = ::fork();
    if (job == 0) {
        ::setpgid(0, 0);
        std::signal(SIGTTOU, SIG_IGN);
        ::tcsetpgrp(STDIN_FILENO, ::getpgrp());
        std::signal(SIGTTOU, SIG_DFL);
        Console console(openWindowOrTerminal);
        if (!console.openScreen("qdm")) ::_exit(kChildFailed);
        drawPicture(console);
        while (!console.waitKey().is(KeyPress::character(CharCode::Esc))) {
        }
        return 0;
    }
    ::setpgid(job, job);
    int status = 0;
    ::waitpid(job, &status, WUNTRACED);
    if (!WIFSTOPPED(status)) return kChildFailed + 1;
    termios during{};
    ::tcgetattr(STDIN_FILENO, &during);
    if (!sameSettings(before, during)) return kChildFailed + 2;
    std::signal(SIGTTOU, SIG_IGN);
    ::tcsetpgrp(STDIN_FILENO, ::getpgrp());
    [[maybe_unused]] const auto n =
        ::write(STDOUT_FILENO, kStoppedMark.data(), kStoppedMark.size());
    char line[16];
    [[maybe_unused]] const auto m = ::read(STDIN_FILENO, line, sizeof line);
    ::tcsetpgrp(STDIN_FILENO, job);
    ::kill(-job, SIGCONT);
    ::waitpid(job, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : kChildFailed + 3;
}

struct StopCase {
    std::string name;
    bool byKey; // Ctrl+Z typed, or SIGTSTP sent to the job
    friend std::ostream& operator<<(std::ostream& out, const StopCase& c) { return out << c.name; }
};

class TerminalStop : public testing::TestWithParam<StopCase> {};

TEST_P(TerminalStop, GivesTheTerminalBackAndTakesItAgainAfterFg) {
    WorkDirectory work;
    PtyRun run(kRows, kColumns, false, runJobUnderShell);
    ASSERT_TRUE(run.started());
    const TextScreen expected = expectedPicture();
    ASSERT_TRUE(run.pumpUntil([&] { return showsPicture(run.model, expected); }));
    const int switches = run.model.screenSwitches();

    if (GetParam().byKey)
        run.send("\x1a");
    else
        ::kill(-::tcgetpgrp(run.master()), SIGTSTP);
    EXPECT_TRUE(run.pumpUntil([&] {
        return run.model.rowText(1, 1, static_cast<int>(kStoppedMark.size())) == kStoppedMark;
    })) << "the job did not stop with the terminal given back";
    EXPECT_FALSE(run.model.alternateActive());
    EXPECT_TRUE(run.model.cursorVisible());
    EXPECT_TRUE(run.model.autoWrap());

    // After fg the whole picture is drawn again on a fresh alternate screen.
    run.send("fg\r");
    EXPECT_TRUE(run.pumpUntil([&] {
        return run.model.screenSwitches() >= switches + 2 && showsPicture(run.model, expected);
    })) << showsPicture(run.model, expected).message();
    run.send("\x1b");
    const int status = run.finish();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_FALSE(run.model.alternateActive());
}

INSTANTIATE_TEST_SUITE_P(, TerminalStop,
                         testing::Values(StopCase{"CtrlZ", true}, StopCase{"Signal", false}),
                         CaseName{});

} // namespace
