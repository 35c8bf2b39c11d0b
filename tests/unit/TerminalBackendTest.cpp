// The terminal back-end through a real pseudo-terminal: a child process opens the console on
// it, and a terminal model on the other side reads back every cell, mode and answer.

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
#include "tests/support/WorkDirectory.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <termios.h>

namespace {

// Every glyph that print draws (7-10 and 13 are controls), in every colour pair, colour indices
// above 15 included, and the last cell of the screen.
void drawPicture(Console& console) {
    int n = 0;
    for (int glyph = 0; glyph < 256; ++glyph) {
        if (glyph >= 7 && glyph <= 10) continue;
        if (glyph == 13) continue;
        console.setColor(n % 16 + (n % 7 == 0 ? 16 : 0), n / 16 % 16);
        console.locate(1 + n / 100, 1 + n % 100);
        console.print(std::string(1, static_cast<char>(glyph)));
        ++n;
    }
    console.setColor(14, 1);
    console.locate(37, 100);
    console.print("Z");
    console.setColor(15, 0);
    console.locate(20, 1);
    console.print("ready");
}

// Where the picture on the terminal differs from the console's model, if anywhere.
testing::AssertionResult showsPicture(const TerminalModel& terminal, const TextScreen& expected) {
    if (!terminal.alternateActive())
        return testing::AssertionFailure() << "not on the alternate screen";
    for (int row = 1; row <= kRows; ++row) {
        for (int column = 1; column <= kColumns; ++column) {
            const TextCell& want = expected.cell(row, column);
            const TerminalModel::Cell& got = terminal.cell(row, column);
            if (got.character != cp437Character(want.glyph) ||
                got.foreground != paletteColour(want.foreground) ||
                got.background != paletteColour(want.background))
                return testing::AssertionFailure()
                       << "cell " << row << "," << column << " shows U+" << std::hex
                       << static_cast<unsigned>(got.character) << " for glyph " << std::dec
                       << int{want.glyph};
        }
    }
    return testing::AssertionSuccess();
}

TextScreen expectedPicture() {
    Console model;
    drawPicture(model);
    return model.snapshot();
}

// The child's side: the console opened on the terminal it was given, never on an X display.
void prepareChild(const char* colorTerm) {
    ::unsetenv("DISPLAY");
    if (colorTerm)
        ::setenv("COLORTERM", colorTerm, 1);
    else
        ::unsetenv("COLORTERM");
}

bool sameSettings(const termios& a, const termios& b) {
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
           a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

void saveSettings(const char* file) {
    termios t{};
    ::tcgetattr(STDIN_FILENO, &t);
    if (FILE* f = std::fopen(file, "wb")) {
        std::fwrite(&t, sizeof t, 1, f);
        std::fclose(f);
    }
}

termios loadSettings(const std::filesystem::path& file) {
    termios t{};
    const std::string bytes = readFile(file);
    if (bytes.size() == sizeof t) std::memcpy(&t, bytes.data(), sizeof t);
    return t;
}

constexpr int kChildFailed = 20;

struct PictureCase {
    std::string name;
    const char* colorTerm;
    bool kitty;
    friend std::ostream& operator<<(std::ostream& out, const PictureCase& c) {
        return out << c.name;
    }
};

class TerminalPicture : public testing::TestWithParam<PictureCase> {};

// The picture as the model holds it, then a change that sends little, a bell, the commands'
// output kept off the screen, and on Esc the terminal as it was found.
TEST_P(TerminalPicture, ShowsTheModelAndGivesTheTerminalBack) {
    const PictureCase& c = GetParam();
    WorkDirectory work;
    PtyRun run(kRows, kColumns, c.kitty, [&] {
        prepareChild(c.colorTerm);
        saveSettings("settings.before");
        const int terminal = ::dup(STDIN_FILENO);
        {
            Console console(openWindowOrTerminal);
            if (!console.openScreen("qdm")) return kChildFailed;
            runShell("echo from-a-command; echo to-the-error-output >&2");
            drawPicture(console);
            if (!console.waitKey().is(KeyPress::character('x'))) return kChildFailed + 1;
            console.locate(20, 1);
            console.print("again\a");
            if (!console.waitKey().is(KeyPress::character(CharCode::Esc))) return kChildFailed + 2;
        }
        termios after{};
        ::tcgetattr(terminal, &after);
        const termios before = loadSettings("settings.before");
        return sameSettings(before, after) ? 0 : kChildFailed + 3;
    });
    ASSERT_TRUE(run.started());
    const TextScreen expected = expectedPicture();
    EXPECT_TRUE(run.pumpUntil([&] { return showsPicture(run.model, expected); }))
        << showsPicture(run.model, expected).message();
    if (c.kitty) {
        EXPECT_TRUE(run.pumpUntil(
            [&] { return run.model.alternateScreen().kittyFlags == std::vector<int>{27}; }));
    }

    const std::size_t before = run.bytesRead();
    run.send(c.kitty ? "\x1b[120u" : "x");
    EXPECT_TRUE(run.pumpUntil([&] { return run.model.rowText(20, 1, 5) == "again"; }));
    EXPECT_LT(run.bytesRead() - before, 80u) << "more than the changed cells were sent";
    EXPECT_EQ(run.model.bells(), 1);
    EXPECT_TRUE(run.model.focusReports() == c.kitty);

    run.send(c.kitty ? "\x1b[27u" : "\x1b");
    const int status = run.finish();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;
    EXPECT_FALSE(run.model.alternateActive());
    EXPECT_TRUE(run.model.cursorVisible());
    EXPECT_TRUE(run.model.autoWrap());
    EXPECT_FALSE(run.model.focusReports());
    EXPECT_TRUE(run.model.alternateScreen().kittyFlags.empty());
    EXPECT_EQ(run.model.complaints(), std::vector<std::string>{});
    for (int row = 1; row <= kRows; ++row)
        EXPECT_EQ(run.model.rowText(row).find("from-a-command"), std::string::npos);
    const std::string log = readFile(work.path() / kCommandLogFileName);
    EXPECT_NE(log.find("from-a-command"), std::string::npos) << log;
    EXPECT_NE(log.find("to-the-error-output"), std::string::npos) << log;
}

INSTANTIATE_TEST_SUITE_P(Terminals, TerminalPicture,
                         testing::Values(PictureCase{"StandardColours", nullptr, false},
                                         PictureCase{"RgbColours", "truecolor", false},
                                         PictureCase{"KittyProtocol", "24bit", true}),
                         CaseName{});

// The child writes each key it reads as "C<code>" or "E<scan code>", then S when the left Shift
// counts as held right after the read, else "-"; Esc ends it with status 0.
int echoKeys() {
    Console console(openWindowOrTerminal);
    if (!console.openScreen("qdm")) return kChildFailed;
    console.locate(37, 1);
    console.print("ready");
    console.locate(1, 1);
    for (;;) {
        const KeyPress key = console.readKey();
        if (key.isNone()) {
            console.waitForKey();
            continue;
        }
        if (key.is(KeyPress::character(CharCode::Esc))) return 0; // the exit status tells
        const bool shift = console.isLeftShiftDown();
        char text[16];
        std::snprintf(text, sizeof text, "%c%d%c ", key.isExtended() ? 'E' : 'C', key.code,
                      shift ? 'S' : '-');
        console.print(text);
    }
}

struct KeyStep {
    std::string bytes;
    std::string echo; // what the child shows for them
};

struct KeysCase {
    std::string name;
    bool kitty;
    std::vector<KeyStep> steps;
    friend std::ostream& operator<<(std::ostream& out, const KeysCase& c) { return out << c.name; }
};

class TerminalKeyInput : public testing::TestWithParam<KeysCase> {};

TEST_P(TerminalKeyInput, ArriveAsTheWindowDeliversThem) {
    const KeysCase& c = GetParam();
    WorkDirectory work;
    PtyRun run(kRows, kColumns, c.kitty, [] {
        prepareChild(nullptr);
        return echoKeys();
    });
    ASSERT_TRUE(run.started());
    ASSERT_TRUE(run.pumpUntil([&] { return run.model.rowText(37, 1, 5) == "ready"; }));
    if (c.kitty) {
        ASSERT_TRUE(run.pumpUntil(
            [&] { return run.model.alternateScreen().kittyFlags == std::vector<int>{27}; }));
    }
    std::string shown;
    for (const KeyStep& step : c.steps) {
        run.send(step.bytes);
        shown += step.echo;
        EXPECT_TRUE(run.pumpUntil([&] {
            return run.model.alternateRowText(1, 1, static_cast<int>(shown.size())) == shown;
        })) << "after "
            << testing::PrintToString(step.bytes) << " the screen shows "
            << run.model.alternateRowText(1);
    }
    const int status = run.finish();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

INSTANTIATE_TEST_SUITE_P(
    Terminals, TerminalKeyInput,
    testing::Values(KeysCase{"Legacy",
                             false,
                             {{"\x1b[A\x1bOP\x1b[[E\x1b[6~", "E72- E59- E63- E81- "},
                              {"\xc3\xa9\x7f\r", "C233- C8- C13- "},
                              {"J", "C74S "},
                              {"j", "C106- "},
                              {"\x1b", ""}}},
                    KeysCase{"Kitty",
                             true,
                             {{"\x1b[57441;2u\x1b[106;2;74u", "C74S "},
                              {"\x1b[57441;1:3u\x1b[57447;2u\x1b[106;2;74u", "C74- "},
                              {"\x1b[57447;1:3u\x1b[1;1:3A\x1b[97;;97u", "C97- "},
                              {"\x1b[27u", ""}}}),
    CaseName{});

TEST(TerminalSize, TooSmallAsksForMoreAndRedrawsWhenResized) {
    WorkDirectory work;
    PtyRun run(24, 80, false, [] {
        prepareChild(nullptr);
        Console console(openWindowOrTerminal);
        if (!console.openScreen("qdm")) return kChildFailed;
        drawPicture(console);
        return console.waitKey().is(KeyPress::character(CharCode::Esc)) ? 0 : kChildFailed + 1;
    });
    ASSERT_TRUE(run.started());
    EXPECT_TRUE(run.pumpUntil([&] {
        return run.model.rowText(1, 1, int(kTooSmallText.size())) == kTooSmallText;
    })) << run.model.rowText(1);

    winsize size{};
    size.ws_row = kRows;
    size.ws_col = kColumns;
    ::ioctl(run.master(), TIOCSWINSZ, &size);
    run.model.resize(kRows, kColumns);
    const TextScreen expected = expectedPicture();
    EXPECT_TRUE(run.pumpUntil([&] { return showsPicture(run.model, expected); }))
        << showsPicture(run.model, expected).message();
    run.send("\x1b");
    const int status = run.finish();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

bool shownOnTheMainScreen(const TerminalModel& terminal, const std::string& line) {
    for (int row = 1; row <= kRows; ++row)
        if (terminal.rowText(row, 1, static_cast<int>(line.size())) == line) return true;
    return false;
}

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
