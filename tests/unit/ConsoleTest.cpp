/*
 * Checks number formatting, the key queue, the Shift state and line entry, mostly by pressing keys
 * on a Console and reading back what it returns and shows. Keys usually go in first and wait until
 * readKey or readLine takes them, so a test can run from top to bottom without a second thread.
 * The screen is then read from a snapshot, and the bells from the scripted input. MarkWatcher
 * works the other way round: it types each key only when the line entry asks for input.
 */
#include "console/Console.h"
#include "console/KeyQueue.h"
#include "console/NumberStyle.h"

#include "tests/support/CaseName.h"
#include "tests/support/ScreenText.h"
#include "tests/support/ScriptedInput.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace console;

namespace {

TEST(PrintNumber, WholeNumbers) {
    EXPECT_EQ(numberText(std::int32_t{0}), " 0");
    EXPECT_EQ(numberText(std::int32_t{254}), " 254");
    EXPECT_EQ(numberText(std::int32_t{-7}), "-7");
    // 2147483648 does not fit an int, so the lowest value is written as a subtraction.
    EXPECT_EQ(numberText(std::int32_t{-2147483647 - 1}), "-2147483648");
}

// The cases stand on both sides of the switch to an exponent: 9999999999999998 keeps its 16 digits
// and 1e16 does not, 0.0001 stays decimal and 0.00001 becomes 1e-05. Minus zero loses its sign.
TEST(PrintNumber, Reals) {
    const std::pair<double, const char*> cases[] = {
        {123.0, " 123"},     {1.5, " 1.5"},
        {1e16, " 1e+16"},    {-1.0, "-1"},
        {62.0, " 62"},       {0.0001, " 0.0001"},
        {0.00001, " 1e-05"}, {9999999999999998.0, " 9999999999999998"},
        {-0.0, " 0"},
    };
    for (const auto& [value, text] : cases)
        EXPECT_EQ(numberText(value), text) << value;
}

// Of twenty keys pushed, 1 to 5 are gone and 6 to 20 come out in order: a full queue drops its
// oldest key, not the new one. Popping an empty queue gives a none key.
TEST(KeyQueue, KeepsTheLastFifteen) {
    KeyQueue queue;
    for (int i = 1; i <= 20; ++i)
        queue.push(KeyPress::character(static_cast<std::uint8_t>(i)));
    for (int i = 6; i <= 20; ++i)
        EXPECT_EQ(queue.pop().key, KeyPress::character(static_cast<std::uint8_t>(i)));
    EXPECT_TRUE(queue.pop().key.isNone());
}

TEST(Console, TwentyKeysWhileNobodyReadsLeaveTheLastFifteen) {
    Console console;
    for (int i = 1; i <= 20; ++i)
        console.keyDown(5, KeyPress::extended(static_cast<std::uint8_t>(i)));
    for (int i = 6; i <= 20; ++i)
        EXPECT_EQ(console.readKey(), KeyPress::extended(static_cast<std::uint8_t>(i)));
    EXPECT_TRUE(console.readKey().isNone());
}

TEST(Console, OnlyTheLeftShiftKeyCounts) {
    Console console;
    ScriptedInput input(console);
    console.keyDown(ScriptedInput::kRightShift, {});
    EXPECT_FALSE(console.isLeftShiftDown());
    console.keyDown(ScriptedInput::kLeftShift, {});
    console.keyDown(ScriptedInput::kLeftShift, KeyPress::character('J')); // a repeat
    EXPECT_TRUE(console.isLeftShiftDown());
    console.keyUp(ScriptedInput::kLeftShift);
    EXPECT_FALSE(console.isLeftShiftDown());
}

// The confirmation asks right after reading a key; the answer is the Shift state as the key was
// typed, however the Shift key moved before the key was read.
TEST(Console, AfterAReadTheShiftStateIsTheOneTheKeyWasTypedWith) {
    Console console;
    ScriptedInput input(console);
    console.keyDown(ScriptedInput::kLeftShift, {});
    console.keyDown(5, KeyPress::character('J'));
    console.keyUp(ScriptedInput::kLeftShift);
    console.keyDown(5, KeyPress::character('A'));
    console.keyDown(ScriptedInput::kLeftShift, {});

    EXPECT_TRUE(console.isLeftShiftDown()); // no key read yet: the key as it is
    // J was typed before the Shift key went up and A after it, so the two reads differ though the
    // key is down during both.
    EXPECT_EQ(console.readKey(), KeyPress::character('J'));
    EXPECT_TRUE(console.isLeftShiftDown());
    EXPECT_EQ(console.readKey(), KeyPress::character('A'));
    EXPECT_FALSE(console.isLeftShiftDown());
    // A read that finds no key ends the hold on A's state, and the live state, down again, shows
    // through.
    EXPECT_TRUE(console.readKey().isNone());
    EXPECT_TRUE(console.isLeftShiftDown());
}

TEST(Console, KeysTypedWithAnImpliedShiftCountUntilTheNextPoll) {
    Console console;
    ScriptedInput input(console);
    // The implied Shift belongs to the key: it does not show before the key is read, nor after the
    // wait below.
    console.keyTypedWithLeftShift(KeyPress::character('J'));
    EXPECT_FALSE(console.isLeftShiftDown());
    EXPECT_EQ(console.readKey(), KeyPress::character('J'));
    EXPECT_TRUE(console.isLeftShiftDown());
    console.waitUntilLeftShiftUp(); // returns at once: no Shift key is really down
    EXPECT_FALSE(console.isLeftShiftDown());
}

TEST(Console, ModifierAloneQueuesNothingAndFocusLossReleasesIt) {
    Console console;
    ScriptedInput input(console);
    console.keyDown(ScriptedInput::kLeftShift, {});
    EXPECT_TRUE(console.readKey().isNone());
    console.focusLost();
    EXPECT_FALSE(console.isLeftShiftDown());
}

TEST(Console, PrintNumberAtTheCursor) {
    Console console;
    console.locate(5, 1);
    console.printNumber(std::int32_t{254});
    console.printNumber(1.5);
    // Four columns each: " 254" fills 1 to 4 and " 1.5" fills 5 to 8, with no blank added after a
    // number.
    EXPECT_EQ(rowText(console.snapshot(), 5, 1, 8), " 254 1.5");
}

TEST(Console, BellRingsWithoutDrawing) {
    Console console;
    ScriptedInput input(console);
    console.locate(3, 3);
    console.print("\a");
    EXPECT_EQ(input.bells(), 1);
    EXPECT_EQ(console.snapshot().column(), 3);
}

struct LineCase {
    const char* name;
    std::vector<KeyPress> keys; // Enter is added at the end
    std::string entry;
    // A blank at the end checks that the cell after the entry is clear, as when Backspace turns
    // "123" into "12 ".
    std::string shown; // the row from the entry's start, trimmed to its length
    int bells;
};

KeyPress ch(char c) {
    return KeyPress::character(static_cast<std::uint8_t>(c));
}
KeyPress ext(std::uint8_t code) {
    return KeyPress::extended(code);
}

class LineEntry : public testing::TestWithParam<LineCase> {};

TEST_P(LineEntry, GivesTheEntryAndShowsIt) {
    const LineCase& c = GetParam();
    Console console;
    ScriptedInput input(console);
    for (const KeyPress key : c.keys)
        input.key(key);
    // The keys are queued before readLine starts, so this Enter is what lets it return. In
    // LineFeedEnds the entry has ended sooner and this key is left over.
    input.key(ch('\r'));
    console.locate(2, 33);
    EXPECT_EQ(console.readLine(), c.entry);
    // The entry starts at column 33, so its last column is 32 plus the length: "912" covers 33 to
    // 35.
    EXPECT_EQ(rowText(console.snapshot(), 2, 33, 32 + static_cast<int>(c.shown.size())), c.shown);
    EXPECT_EQ(input.bells(), c.bells);
}

// Tab fills up to a column stop: "a" stands in 33 and the tab covers 34 to 40, so "b" lands in 41.
// Delete at the end rings the bell once, while Backspace and Left at the start stay silent.
INSTANTIATE_TEST_SUITE_P(
    , LineEntry,
    testing::Values(
        LineCase{"Digits", {ch('1'), ch('2'), ch(','), ch('3'), ch('4')}, "12,34", "12,34 ", 0},
        LineCase{"LeadingBlanks", {ch(' '), ch(' '), ch('a'), ch('b')}, "  ab", "  ab", 0},
        LineCase{"EscClears", {ch('7'), ch('7'), ch('\x1b'), ch('5')}, "5", "5 ", 0},
        LineCase{"EnterAlone", {}, "", " ", 0},
        LineCase{"BackspaceAtStart", {ch('\b'), ch('1')}, "1", "1", 0},
        LineCase{"LeftAtStart", {ext(ScanCode::Left), ch('1')}, "1", "1", 0},
        LineCase{
            "BackspaceRemovesAndBlanks", {ch('1'), ch('2'), ch('3'), ch('\b')}, "12", "12 ", 0},
        LineCase{"BackspaceInTheMiddle",
                 {ch('1'), ch('2'), ch('3'), ext(ScanCode::Left), ch('\b')},
                 "13",
                 "13 ",
                 0},
        LineCase{"DeleteAtEndBeeps", {ch('1'), ext(ScanCode::Delete)}, "1", "1", 1},
        LineCase{"DeleteUnderThePosition",
                 {ch('1'), ch('2'), ext(ScanCode::Home), ext(ScanCode::Delete)},
                 "2",
                 "2 ",
                 0},
        LineCase{
            "HomeThenDigit", {ch('1'), ch('2'), ext(ScanCode::Home), ch('9')}, "912", "912", 0},
        LineCase{"EndAfterHome",
                 {ch('1'), ext(ScanCode::Home), ext(ScanCode::End), ch('2')},
                 "12",
                 "12",
                 0},
        LineCase{"TabToTheNextStop", {ch('a'), ch('\t'), ch('b')}, "a       b", "a       b", 0},
        LineCase{
            "UpOutsideTheEntryDoesNothing", {ch('1'), ext(ScanCode::Up), ch('2')}, "12", "12", 0},
        LineCase{"OtherKeysIgnored",
                 {ch('1'), ext(ScanCode::F1), ext(ScanCode::PageDown), ch('\x01'),
                  ext(ScanCode::CloseButton), ch('2')},
                 "12",
                 "12",
                 0},
        LineCase{"LineFeedEnds", {ch('4'), ch('\n'), ch('5')}, "4", "4", 0}),
    CaseName{});

TEST(LineEntryCursor, StandsJustAfterTheEntry) {
    Console console;
    ScriptedInput input(console);
    input.type("12\r");
    console.locate(2, 33);
    console.readLine();
    EXPECT_EQ(console.snapshot().row(), 2);
    EXPECT_EQ(console.snapshot().column(), 35);
    EXPECT_FALSE(console.snapshot().lineCursor().visible);
}

TEST(LineEntryCursor, WrapsToTheNextRowAfterColumnHundred) {
    Console console;
    ScriptedInput input(console);
    input.type("abc\r");
    // The three characters fill columns 98, 99 and 100, the last of the row, so the cursor ends in
    // column 1 of row 5.
    console.locate(4, 98);
    EXPECT_EQ(console.readLine(), "abc");
    EXPECT_EQ(rowText(console.snapshot(), 4, 98, 100), "abc");
    EXPECT_EQ(console.snapshot().row(), 5);
    EXPECT_EQ(console.snapshot().column(), 1);
}

TEST(LineEntryCursor, EchoesInTheCurrentColours) {
    Console console;
    ScriptedInput input(console);
    input.type("7\r");
    console.setColor(0, 7);
    console.locate(2, 33);
    console.readLine();
    EXPECT_TRUE(rowColours(console.snapshot(), 2, 33, 34, 0, 7));
}

// The mark sits under the entry position while the entry waits for a key.
class MarkWatcher final : public ScreenBackend {
public:
    // Attaches itself and keeps a reference, so the console must be made first and outlive the
    // watcher.
    explicit MarkWatcher(Console& console)
        : console_(console) {
        console_.attach(*this);
    }
    std::vector<LineCursor> marks;
    void changed() override {}
    void bell() override {}
    // Records the mark before typing, so each entry is the position the coming key will fill. The
    // number of marks picks the key: the first wait types 'a', the second 'b', the third Enter,
    // which must end the entry, as the array has no fourth key.
    void awaitingInput() override {
        marks.push_back(console_.snapshot().lineCursor());
        static const char keys[] = {'a', 'b', '\r'};
        console_.keyTyped(KeyPress::character(static_cast<std::uint8_t>(keys[marks.size() - 1])));
    }

private:
    Console& console_;
};

TEST(LineEntryCursor, MarksTheEntryPositionInTheForegroundColour) {
    Console console;
    MarkWatcher watcher(console);
    console.setColor(0, 7);
    console.locate(2, 33);
    console.readLine();
    ASSERT_EQ(watcher.marks.size(), 3u);
    EXPECT_EQ(watcher.marks[0], (LineCursor{true, 2, 33, 0}));
    // After "a" and "b" the mark has moved from column 33 to 35. Its last field is the foreground
    // 0 given to setColor.
    EXPECT_EQ(watcher.marks[2], (LineCursor{true, 2, 35, 0}));
}

} // namespace
