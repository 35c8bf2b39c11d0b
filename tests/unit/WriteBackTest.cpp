/*
 * Runs the editor on scripted keys against disks in memory and checks the F2 dialog that writes
 * the sector on screen back. A test queues its keys, starts the run, then compares the write log,
 * the disk bytes and screen snapshots. The snapshots come from hooks called when the editor waits
 * for input or a disk call arrives, so these must be set before the run. Confirming and cancelling
 * come first, then the notice shown when a disk misbehaves.
 */
#include "tests/support/CaseName.h"
#include "tests/support/EditorRun.h"
#include "tests/support/ScreenText.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <optional>

namespace ScanCode = console::ScanCode;
using console::TextScreen;
using editor::deviceName;

namespace {

constexpr int kLeft = ScriptedInput::kLeftShift;
constexpr int kRight = ScriptedInput::kRightShift;

// F2 on sector 1 of hda after the first byte was edited to FF, then the dialog's keys.
struct DialogRun : EditorRun {
    std::optional<TextScreen> beforeRead; // the screen as the latest sector read found it
    bool shiftDownAtWrite = false;

    DialogRun() {
        disks.add("hda", patternDisk(4));
        input.extended(ScanCode::PageDown).character('e').type("FF").character('\r');
        input.extended(ScanCode::F2);
        // The hook captures this, so a DialogRun has to stay where it was built: a copy's hook
        // would still fill in the original. Keys that a test adds later play after the ones queued
        // above.
        disks.beforeCall = [this](MemoryDisks&, const MemoryDisks::Call& call) {
            if (call.kind == MemoryDisks::Kind::Write) shiftDownAtWrite = console.isLeftShiftDown();
            if (call.kind == MemoryDisks::Kind::Read) beforeRead = console.snapshot();
        };
    }
    std::vector<std::string> writes() const { return disks.log(MemoryDisks::Kind::Write); }
};

TEST(WriteBack, LeftShiftJThenAWritesTheSectorOnScreen) {
    DialogRun editor;
    std::vector<TextScreen> waits;
    editor.input.onWait = [&] { waits.push_back(editor.console.snapshot()); };
    editor.input.press(kLeft).character('J').character('A').release(kLeft);
    EXPECT_EQ(editor.run(), EditorRun::kKeysUsedUp);
    EXPECT_EQ(editor.writes(), std::vector<std::string>{"write hda 1"});
    // Also false when nothing was written, so it counts only together with the log check above:
    // the write came, and the Shift was up by then.
    EXPECT_FALSE(editor.shiftDownAtWrite);
    std::string disk = patternDisk(4);
    disk[512] = '\xFF';
    EXPECT_EQ(editor.disks.devices["hda"].bytes, disk);

    EXPECT_EQ(rowText(editor.screen(), 3, 32, 36), "FF 02"); // read back from the disk

    const TextScreen& marked = waits.at(waits.size() - 2); // waiting for the Shift to come up
    EXPECT_EQ(rowText(marked, 15, 35, 65), "    Type Shift-J en Shift-A    ");
    // The text starts at column 35, so Shift-J at offset 9 fills columns 44 to 50 and Shift-A at
    // offset 20 fills 55 to 61.
    EXPECT_TRUE(rowColours(marked, 15, 44, 50, 14, 4));
    EXPECT_TRUE(rowColours(marked, 15, 55, 61, 14, 4));
    ASSERT_TRUE(editor.beforeRead);
    const TextScreen& screen = *editor.beforeRead;
    // 512 bytes at 16 to a row take 32 rows, 3 to 34. Sixteen two-digit bytes with a space between
    // them take 16 * 3 - 1 = 47 columns, 32 to 78.
    for (int row = 3; row <= 34; ++row) { // over the hex columns, in the marks' colours
        EXPECT_EQ(rowText(screen, row, 32, 78), std::string(47, ' ')) << row;
        EXPECT_TRUE(rowColours(screen, row, 32, 78, 14, 4)) << row;
    }
}

struct CancelCase {
    const char* name;
    std::function<void(ScriptedInput&)> keys;
    // True where J was accepted and only the second key cancelled.
    bool markedJ;
};

class Cancel : public testing::TestWithParam<CancelCase> {};

TEST_P(Cancel, WritesNothing) {
    const CancelCase& c = GetParam();
    DialogRun editor;
    c.keys(editor.input);
    EXPECT_EQ(editor.run(), EditorRun::kKeysUsedUp)
        << "a key typed in the dialog ended the program";
    EXPECT_TRUE(editor.writes().empty());
    EXPECT_EQ(editor.disks.devices["hda"].bytes, patternDisk(4));
    ASSERT_TRUE(editor.beforeRead);
    const TextScreen& screen = *editor.beforeRead; // the popup stays until the next redraw
    EXPECT_EQ(rowText(screen, 11, 35, 65), "   Terugschrijven naar disk!   ");
    EXPECT_EQ(rowColours(screen, 15, 44, 50, 14, 4), c.markedJ);
    EXPECT_FALSE(rowColours(screen, 15, 55, 61, 14, 4));
}

// The cases separate the two things a step needs, the capital and the left Shift itself: J with
// the right Shift or with none cancels, and so does j with the left one. Three cases get past J
// and break off on B, on Esc, or on an A typed after the release.
INSTANTIATE_TEST_SUITE_P(
    , Cancel,
    testing::Values(
        CancelCase{"RightShift",
                   [](ScriptedInput& in) { in.press(kRight).type("J").release(kRight); }, false},
        CancelCase{"CapsLockCapital", [](ScriptedInput& in) { in.type("J"); }, false},
        CancelCase{"LowerCaseWithShift",
                   [](ScriptedInput& in) { in.press(kLeft).type("j").release(kLeft); }, false},
        CancelCase{"WrongSecondKey",
                   [](ScriptedInput& in) { in.press(kLeft).type("JB").release(kLeft); }, true},
        CancelCase{"EscAsSecondKey",
                   [](ScriptedInput& in) { in.press(kLeft).type("J\x1b").release(kLeft); }, true},
        CancelCase{"SecondKeyWithoutShift",
                   [](ScriptedInput& in) { in.press(kLeft).type("J").release(kLeft).type("A"); },
                   true},
        CancelCase{"EscFirst", [](ScriptedInput& in) { in.type("\x1b"); }, false},
        CancelCase{"CloseButtonFirst",
                   [](ScriptedInput& in) { in.extended(ScanCode::CloseButton); }, false}),
    CaseName{});

// The x already cancels, yet the dialog keeps taking keys until the release, so y is used up
// there.
TEST(WriteBack, WaitsForTheLeftShiftToComeUpBeforeReturning) {
    DialogRun editor;
    editor.input.press(kLeft).type("x").type("y").release(kLeft);
    editor.run();
    // The y typed with Shift still held went nowhere: no drive letter, no second pass key.
    EXPECT_EQ(editor.input.remaining(), 0u);
    EXPECT_EQ(deviceName(editor.state), "hda");
    EXPECT_EQ(editor.state.prevDriveLetter, "a");
}

TEST(WriteBack, DrawsThePopupAndItsShadowFromTheBufferFile) {
    DialogRun editor;
    std::vector<TextScreen> waits;
    editor.input.onWait = [&] { waits.push_back(editor.console.snapshot()); };
    editor.input.type("\x1b");
    editor.run();
    const TextScreen& popup = waits.at(waits.size() - 2); // the dialog's wait for its first key
    const char* texts[] = {"                               ", "   Terugschrijven naar disk!   ",
                           "                               ", "         Zeker weten?          ",
                           "                               ", "    Type Shift-J en Shift-A    ",
                           "                               "};
    for (int row = 10; row <= 16; ++row) {
        EXPECT_EQ(rowText(popup, row, 35, 65), texts[row - 10]);
        EXPECT_TRUE(rowColours(popup, row, 35, 65, 15, 4));
    }
    // Sector 1 of the pattern: byte i is 1 + i.
    EXPECT_EQ(rowText(popup, 17, 36, 67), "2 E3 E4 E5 E6 E7 E8 E9 EA EB EC ");
    // The shadow leaves the hex text under it legible. Row 17 starts with byte 1 + 14 * 16 = 225,
    // E1, and column 36 is the second digit of the next byte, E2, hence the lone 2 in front.
    EXPECT_TRUE(rowColours(popup, 17, 36, 67, 7, 0));
    for (int row = 11; row <= 16; ++row) {
        // Column 66 lies 34 past column 32; at three columns a byte, that is the second digit of
        // byte 11 in the row. Row 11 gives 1 + 8 * 16 + 11 = 140, 8C, so the glyph is C.
        const int byte = 1 + (row - 3) * 16 + 11;
        EXPECT_EQ(popup.cell(row, 66).glyph, "0123456789ABCDEF"[byte & 15]) << row;
        EXPECT_TRUE(rowColours(popup, row, 66, 66, 7, 0));
    }
}

TEST(WriteBack, CancelAfterEditingShowsTheDiskAgain) {
    DialogRun editor;
    editor.input.type("\x1b").extended(ScanCode::Insert);
    editor.run();
    EXPECT_EQ(rowText(editor.screen(), 3, 32, 33), "01");
}

// A plain EditorRun, because DialogRun would queue its own keys first. With sda and sdc present
// too, a write to the wrong device would be logged under another name. Nothing is edited here: a
// confirmed dialog writes an unchanged sector as well.
TEST(WriteBack, WritesToTheSelectedPartitionAtTheSectorShown) {
    EditorRun editor;
    for (const char* name : {"sda", "sdc", "sdc12"})
        editor.disks.add(name, patternDisk(1200));
    editor.input.type("sct2").extended(ScanCode::F6).type("1000").character('\r');
    editor.input.extended(ScanCode::F2).press(kLeft).type("JA").release(kLeft);
    editor.run();
    EXPECT_EQ(editor.disks.log(MemoryDisks::Kind::Write),
              std::vector<std::string>{"write sdc12 1000"});
}

} // namespace

namespace {

// What goes wrong on the way, done to the disks in memory as each call arrives.
using Mishap = std::function<void(MemoryDisks&, const MemoryDisks::Call& call)>;

struct OutcomeCase {
    const char* name;
    Mishap mishap;
    const char* notice;
    bool warning;
    bool changed; // the disk holds the edited byte afterwards
};

class WriteOutcomeTest : public testing::TestWithParam<OutcomeCase> {};

TEST_P(WriteOutcomeTest, OneLineSaysWhatBecameOfTheWrite) {
    const OutcomeCase& c = GetParam();
    DialogRun editor;
    // Replaces the hook set by DialogRun, so beforeRead and shiftDownAtWrite are not recorded
    // here.
    editor.disks.beforeCall = c.mishap;
    editor.input.press(kLeft).character('J').character('A').release(kLeft);
    editor.run();
    const TextScreen screen = editor.screen();
    // Both columns are inclusive: a notice of 36 characters is read from column 2 to 37. Text
    // after it would go unnoticed.
    EXPECT_EQ(rowText(screen, 35, 2, static_cast<int>(std::string(c.notice).size()) + 1), c.notice);
    EXPECT_TRUE(rowColours(screen, 35, 1, 100, c.warning ? 14 : 0, c.warning ? 4 : 7));
    // The mishap erased hda, so no bytes are left to compare and changed is not looked at.
    if (c.name == std::string("DeviceGone")) return;
    std::string disk = patternDisk(4);
    if (c.changed) disk[512] = '\xFF';
    EXPECT_EQ(editor.disks.devices["hda"].bytes, disk);
}

// A mishap runs before each disk call, not just the write, so it must either bear repeating or
// pick its moment by kind or purpose. The index into unreadable and unwritable is the sector, 1
// for the edited one.
const OutcomeCase kOutcomes[] = {
    {"Verified", [](MemoryDisks&, const MemoryDisks::Call&) {},
     "Geschreven en gecontroleerd: sector 1 van hda", false, true},
    {"ReadOnlyDevice",
     [](MemoryDisks& disks, const MemoryDisks::Call&) { disks.devices["hda"].readOnly = true; },
     "Niet geschreven: hda is alleen-lezen", true, false},
    {"DeviceGone",
     [](MemoryDisks& disks, const MemoryDisks::Call& call) {
         if (call.kind == MemoryDisks::Kind::Access) disks.devices.erase("hda");
     },
     "Niet geschreven: /dev/hda bestaat niet (meer)", true, false},
    {"WriteRefused",
     [](MemoryDisks& disks, const MemoryDisks::Call&) { disks.devices["hda"].unwritable[1] = EIO; },
     "Niet geschreven: hda weigerde het schrijven van sector 1", true, false},
    // A sector that cannot be read is written all the same (that is how a drive remaps it),
    // and the read-back still checks it.
    {"SectorUnreadable", // as the device holds it: the screen's own read still answers
     [](MemoryDisks& disks, const MemoryDisks::Call& call) {
         if (call.kind != MemoryDisks::Kind::Read) return;
         if (call.purpose == host::ReadFor::Check)
             disks.devices["hda"].unreadable[1] = EIO;
         else
             disks.devices["hda"].unreadable.clear();
     },
     "Geschreven, maar sector 1 van hda kan nog steeds niet gelezen worden", true, true},
    {"UnreadableUntilWritten",
     [](MemoryDisks& disks, const MemoryDisks::Call& call) {
         // Cleared as the write arrives, before it is carried out, so the read-back finds a
         // readable sector holding FF.
         if (call.kind == MemoryDisks::Kind::Access) disks.devices["hda"].unreadable[1] = EIO;
         if (call.kind == MemoryDisks::Kind::Write) disks.devices["hda"].unreadable.clear();
     },
     "Geschreven en gecontroleerd: sector 1 van hda", false, true},
    {"UnreadableAndRefused",
     [](MemoryDisks& disks, const MemoryDisks::Call& call) {
         if (call.kind != MemoryDisks::Kind::Access) return;
         // With both faults set, the notice is the one for the refused write, and the disk keeps
         // its 01.
         disks.devices["hda"].unreadable[1] = EIO;
         disks.devices["hda"].unwritable[1] = EIO;
     },
     "Niet geschreven: hda weigerde het schrijven van sector 1", true, false},
    {"ReadBackDiffers", // the write did not stick
     [](MemoryDisks& disks, const MemoryDisks::Call&) { disks.devices["hda"].writesLost = true; },
     "Fout: sector 1 van hda teruggelezen wijkt af van wat geschreven werd", true, false},
};

INSTANTIATE_TEST_SUITE_P(Outcomes, WriteOutcomeTest, testing::ValuesIn(kOutcomes), CaseName{});

} // namespace
