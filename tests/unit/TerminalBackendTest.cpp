// The terminal back-end through a real pseudo-terminal: a child process opens the console on
// it, and a terminal model on the other side reads back every cell, mode and answer.

#include "app/ScreenChoice.h"
#include "console/Console.h"
#include "console/Cp437.h"
#include "console/Palette.h"
#include "console/terminal/TerminalPainter.h"
#include "host/Shell.h"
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
using host::kCommandLogFileName;
using host::runShell;

namespace {

struct PictureCase {
    std::string name;
    const char* colorTerm;
    // Whether the terminal model speaks the kitty keyboard protocol; it also decides in which form
    // the test sends its keys.
    bool kitty;
    // Lets googletest print a failing case by its name instead of as raw bytes.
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
    // This function runs in the child process, and what it returns becomes the exit status. Each
    // failing step has its own number, so the status in the parent's message tells how far the
    // child came.
    PtyRun run(kRows, kColumns, c.kitty, [&] {
        prepareChild(c.colorTerm);
        saveSettings("settings.before");
        // A descriptor of its own on the same terminal, taken before the console opens, so the
        // settings can still be read after the console has gone, whatever it did with standard
        // input.
        const int terminal = ::dup(STDIN_FILENO);
        {
            // The inner block ends the console's life before the settings are read back. Without
            // it, the comparison below would see the terminal while the console still holds it.
            Console console(openWindowOrTerminal);
            if (!console.openScreen("qdm")) return kChildFailed;
            runShell("echo from-a-command; echo to-the-error-output >&2");
            drawPicture(console);
            // The child waits for the parent's key before it draws more, which gives the parent
            // time to check the first picture and note the byte count.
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
    // Output arrives in pieces of any size, so the model is compared again and again while it is
    // fed, not once.
    EXPECT_TRUE(run.pumpUntil([&] { return showsPicture(run.model, expected); }))
        << showsPicture(run.model, expected).message();
    if (c.kitty) {
        // 27 is 1 + 2 + 8 + 16 in the kitty protocol: unambiguous codes, press and release events,
        // every key as an escape code, and the text that goes with it. One element means they were
        // pushed once. The key below is sent in that form, so the flags have to be there first.
        EXPECT_TRUE(run.pumpUntil(
            [&] { return run.model.alternateScreen().kittyFlags == std::vector<int>{27}; }));
    }

    // Taken before the key goes out, so the difference covers just the answer to it: a cursor
    // move, five letters and a bell. Drawing the picture again would go far over 80 bytes.
    const std::size_t before = run.bytesRead();
    // 120 is the code of "x"; the 27 sent further down is Esc.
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
    // The protocol keeps a separate stack of flags for each screen. The child must therefore pop
    // its flags while the alternate screen is still active; popped after the switch, they would
    // stay behind here.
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
    // Tells the parent that keys may be sent. It stands on row 37 to stay clear of row 1, where
    // the echoes are compared.
    console.locate(37, 1);
    console.print("ready");
    console.locate(1, 1);
    for (;;) {
        const KeyPress key = console.readKey();
        // An empty read means no key is waiting. The loop then sleeps until there is input instead
        // of spinning.
        if (key.isNone()) {
            console.waitForKey();
            continue;
        }
        if (key.is(KeyPress::character(CharCode::Esc))) return 0; // the exit status tells
        // Asked directly after the read, before another key is taken, so the answer belongs to the
        // key about to be shown.
        const bool shift = console.isLeftShiftDown();
        // Large enough for any int: a letter, up to eleven characters, the Shift mark, a space and
        // the closing zero make fifteen.
        char text[16];
        std::snprintf(text, sizeof text, "%c%d%c ", key.isExtended() ? 'E' : 'C', key.code,
                      shift ? 'S' : '-');
        console.print(text);
    }
}

struct KeyStep {
    std::string bytes;
    // Empty for Esc, which ends the child without showing anything.
    std::string echo; // what the child shows for them
};

struct KeysCase {
    std::string name;
    bool kitty;
    // The steps share one child, so a Shift pressed in one step is still held in the next until
    // its release is sent.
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
    // The echoes follow each other on one row, so each step compares the row from column 1 with
    // everything expected so far. In the legacy case that grows to 46 characters, well within the
    // row. The alternate screen is read by name because after Esc it is no longer the active one.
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

// Legacy bytes carry no Shift of their own, so a capital J counts as Shift held and j does not. In
// the kitty case 57441 is the left Shift, 57447 the right one, and ":3" marks a release. J with
// the left held gives "C74S"; with the left released and the right held, "C74-". The released Up
// key, "1;1:3A", must show nothing, so that step gives just "C97-".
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
        // Drawn while the terminal is still too small. The child draws nothing after this, so the
        // picture that appears later must come from what the console kept.
        drawPicture(console);
        return console.waitKey().is(KeyPress::character(CharCode::Esc)) ? 0 : kChildFailed + 1;
    });
    ASSERT_TRUE(run.started());
    EXPECT_TRUE(run.pumpUntil([&] {
        return run.model.rowText(1, 1, int(kTooSmallText.size())) == kTooSmallText;
    })) << run.model.rowText(1);

    // Setting the size on the master side makes the kernel send SIGWINCH to the foreground job.
    // The model has its own size and must be told separately, before the redrawn picture is fed to
    // it.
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

} // namespace
