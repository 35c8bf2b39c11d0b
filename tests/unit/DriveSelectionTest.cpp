/*
 * Runs the whole editor on scripted keys against disks held in memory, and checks which device
 * ends up selected and at which address. Keys are queued before run(), which works through them;
 * the state, the screen and the log of probes are read afterwards. A selection moves through
 * intermediate names, each probed in turn, and falls back to the previous device when the new one
 * is missing.
 */
#include "tests/support/CaseName.h"
#include "tests/support/EditorRun.h"
#include "tests/support/ScreenText.h"

#include <gtest/gtest.h>

namespace ScanCode = console::ScanCode;
using console::KeyPress;
using editor::deviceName;

namespace {

// Keys typed after start-up on a machine with hda (partitions 1, 3 and 15), hdb and sda, with
// the view at sector 2 of hda; what the last pass shows.
struct DriveCase {
    const char* name;
    std::vector<KeyPress> keys;
    const char* device;
    double byteAddress;
};

KeyPress ch(char c) {
    return KeyPress::character(static_cast<std::uint8_t>(c));
}
KeyPress ext(std::uint8_t code) {
    return KeyPress::extended(code);
}

class DriveKeys : public testing::TestWithParam<DriveCase> {};

TEST_P(DriveKeys, SelectCommitOrRevert) {
    const DriveCase& c = GetParam();
    EditorRun editor;
    for (const char* name : {"hda", "hda1", "hda3", "hda15", "hdb", "sda"})
        editor.disks.add(name, patternDisk(4));
    // Two pages down from sector 0 give address 1024, so a kept address can be told from the 0
    // that a change of device sets.
    editor.input.extended(ScanCode::PageDown).extended(ScanCode::PageDown);
    for (const KeyPress key : c.keys)
        editor.input.key(key);
    editor.input.extended(ScanCode::Insert); // one more pass, to see what the last key left
    editor.run();
    EXPECT_EQ(deviceName(editor.state), c.device);
    EXPECT_EQ(editor.state.byteAddress, c.byteAddress);
    std::string field = std::string(c.device) + " ";
    // The name is padded to the full six columns of the field, so characters left over from a
    // longer name such as hda15 would fail the comparison.
    field.resize(std::max<std::size_t>(field.size(), 6), ' ');
    EXPECT_EQ(rowText(editor.screen(), 2, 12, 17), field);
}

INSTANTIATE_TEST_SUITE_P(
    Selections, DriveKeys,
    testing::Values(
        DriveCase{"OtherDriveCommitsAtSectorZero", {ch('b')}, "hdb", 0},
        DriveCase{"MissingDriveRevertsAtTheSameAddress", {ch('c')}, "hda", 1024},
        DriveCase{"Partition", {ch('3')}, "hda3", 0},
        DriveCase{"MissingPartitionReverts", {ch('2')}, "hda", 1024},
        DriveCase{"BackToTheWholeDrive", {ch('3'), ext(ScanCode::PageDown), ch('0')}, "hda", 0},
        DriveCase{"TPrefixGivesTheTeens", {ch('t'), ch('5')}, "hda15", 0},
        DriveCase{"TeensThenTheWholeDriveLeaveNoDigit", {ch('t'), ch('5'), ch('0')}, "hda", 0},
        DriveCase{"TThenZeroChangesNothing", {ch('t'), ch('0')}, "hda", 1024},
        DriveCase{"TThenALetterActsAsThatLetter", {ch('t'), ch('b')}, "hdb", 0},
        DriveCase{"TThenPageDownIsDropped", {ch('t'), ext(ScanCode::PageDown)}, "hda", 1024},
        DriveCase{"Scsi", {ch('s')}, "sda", 0},
        DriveCase{"ScsiKeepsThePartition", {ch('1'), ch('s')}, "hda1", 0},
        DriveCase{"BackToIde", {ch('s'), ch('h')}, "hda", 0},
        DriveCase{"UpperCaseLetterReverts", {ch('X')}, "hda", 1024},
        DriveCase{"BackquoteReverts", {ch('`')}, "hda", 1024},
        DriveCase{"LetterPastDIsNoDrive", {ch('e'), ch('\x1b')}, "hda", 1024},
        DriveCase{"SameDeviceKeepsTheAddress", {ch('0'), ch('h'), ch('a')}, "hda", 1024}),
    CaseName{});

TEST(DriveKeys, ASelectionThatChangesNothingProbesNothing) {
    EditorRun editor;
    editor.disks.add("hda", patternDisk(4));
    editor.input.character('a').character('0').character('h');
    editor.run();
    // Both probes come from start-up; the keys lead back to hda each time and add none.
    EXPECT_EQ(editor.disks.log(MemoryDisks::Kind::Geometry).size(), 2u);
}

TEST(DriveKeys, EachIntermediateSelectionIsProbedOnItsOwn) {
    EditorRun editor;
    editor.disks.add("hda3", patternDisk(4));
    editor.disks.add("hda", patternDisk(4));
    editor.disks.add("sda3", patternDisk(4));
    editor.input.character('3').character('s').character('b');
    editor.run();
    const std::vector<std::string> probes = editor.disks.log(MemoryDisks::Kind::Geometry);
    // Start-up probes hda twice. Then 3 gives hda3, s keeps the partition and gives sda3, and b
    // gives sdb3, which doesn't exist. The return to sda3 adds no probe.
    const std::vector<std::string> expected = {"geometry hda", "geometry hda", "geometry hda3",
                                               "geometry sda3", "geometry sdb3"};
    EXPECT_EQ(probes, expected);
    EXPECT_EQ(deviceName(editor.state), "sda3");
}

TEST(DriveKeys, TThenEStartsTheEditorAndTThenEscEndsTheProgram) {
    EditorRun editor;
    editor.disks.add("hda", patternDisk(4));
    editor.input.character('t').character('e').character('\x1b');
    editor.input.character('t').character('\x1b');
    EXPECT_EQ(editor.run(), 0);
    // No keys left over shows that the program ended on the last Esc and not on an earlier one.
    EXPECT_EQ(editor.input.remaining(), 0u);
}

TEST(DriveKeys, RevertRestoresTheProbedGeometryLineEmptyButKeepsItsCounts) {
    EditorRun editor;
    editor.disks.add("hda", patternDisk(4),
                     "/dev/hda: 1000 cylinders, 255 heads, 63 sectors/track");
    // Without a size, End has to work from the geometry: 1000 * 255 * 63 sectors of 512 bytes make
    // 8225280000, and the last sector starts 512 before that.
    editor.disks.devices["hda"].size = std::nullopt;
    editor.input.character('c').extended(ScanCode::End);
    editor.run();
    EXPECT_EQ(editor.state.byteAddress, 8225279488.0); // End still uses hda's geometry
}

TEST(DriveKeys, RevertKeepsTheSizeOfTheDeviceStillShown) {
    EditorRun editor;
    editor.disks.add("hda", patternDisk(4));
    editor.input.character('c').extended(ScanCode::End);
    editor.run();
    // Four sectors make 2048 bytes, so End lands on the last one at 1536. The single size probe
    // shows that going back to hda reuses the known size.
    EXPECT_EQ(editor.state.deviceBytes, 2048u);
    EXPECT_EQ(editor.state.byteAddress, 1536);
    EXPECT_EQ(editor.disks.log(MemoryDisks::Kind::Size), std::vector<std::string>{"size hda"});
}

} // namespace
