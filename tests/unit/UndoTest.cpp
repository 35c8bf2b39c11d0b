/*
 * Runs the whole editor on scripted keys and disks in memory, and checks the journal of writes and
 * the undo built on it. Keys are only queued at first; nothing happens until `run()`, which works
 * through them. Afterwards the tests compare three things: the bytes on the disk, the records in
 * `rsk01.jnl` and the text on the screen. What is visible only in passing is caught in `onWait`,
 * which is called while the editor waits for a key.
 */
#include "host/Journal.h"

#include "tests/support/CaseName.h"
#include "tests/support/EditorRun.h"
#include "tests/support/ScreenText.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

namespace ScanCode = console::ScanCode;
using host::JournalRecord;
using host::readJournal;

namespace {

constexpr int kLeft = ScriptedInput::kLeftShift;

// hda's sector 1 with its first byte edited to FF and written back with F2.
struct WrittenRun : EditorRun {
    // Page Down goes from sector 0 to sector 1, e starts editing, FF fills the first byte and
    // Enter ends the edit. All this is queued on construction, so keys a test adds come after the
    // write.
    WrittenRun() {
        disks.add("hda", patternDisk(4));
        input.extended(ScanCode::PageDown).character('e').type("FF").character('\r');
        confirmed(ScanCode::F2);
    }
    // The popup takes J and A with the left Shift held down. The press and release are therefore
    // keys of their own around the text.
    void confirmed(std::uint8_t scanCode) {
        input.extended(scanCode);
        input.press(kLeft).type("JA").release(kLeft);
    }
    void undo() {
        input.character('u');
        input.press(kLeft).type("JA").release(kLeft);
    }
    // Bytes 512 to 1023 as the disk holds them, not as the editor shows them.
    std::string sector1() const { return disks.devices.at("hda").bytes.substr(512, 512); }
    // Starts at column 2, so expected texts are without the blank in column 1.
    std::string notice() const { return rowText(screen(), 35, 2, 100); }
};

TEST(Journal, AConfirmedWriteLeavesOneRecordOfWhatItOverwrote) {
    WrittenRun editor;
    editor.run();
    const std::vector<JournalRecord> records = readJournal("rsk01.jnl");
    // Stops the test on a wrong count, since the lines below index the list.
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].device, "hda");
    EXPECT_EQ(records[0].sector, "1");
    EXPECT_EQ(records[0].former, patternDisk(4).substr(512, 512));
    EXPECT_EQ(records[0].written, editor.sector1());
    // 0 marks an ordinary write; an undo has the number of the record it takes back here.
    EXPECT_EQ(records[0].undoes, 0u);
}

TEST(Undo, TakesBackTheLatestWriteAndCanBeTakenBackItself) {
    WrittenRun editor;
    std::string popup;
    // The popup is gone by the end of the run, so its rows are copied while it is open, recognised
    // by the word in its title. The bars make the width of each row part of the comparison.
    editor.input.onWait = [&] {
        if (rowText(editor.screen(), 11, 35, 65).find("ongedaan") != std::string::npos)
            popup = rowText(editor.screen(), 12, 35, 65) + "|" +
                    rowText(editor.screen(), 14, 35, 65) + "|";
    };
    editor.undo();
    editor.run();
    EXPECT_EQ(popup, " hda sector 1                  | terug: 01 02 03 04 05 06 07   |");
    EXPECT_EQ(editor.sector1(), patternDisk(4).substr(512, 512));
    EXPECT_EQ(editor.notice().substr(0, 45), "Geschreven en gecontroleerd: sector 1 van hda");

    WrittenRun again;
    again.undo();
    again.undo();
    again.run();
    std::string edited = patternDisk(4).substr(512, 512);
    edited[0] = '\xFF';
    EXPECT_EQ(again.sector1(), edited) << "the second u takes back the first";
    const std::vector<JournalRecord> records = readJournal("rsk01.jnl");
    // The write and its two undos. An undo is itself a journalled write, and records are numbered
    // from 1: the second record undoes 1, the third undoes 2, which brings the FF back.
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[1].undoes, 1u);
    EXPECT_EQ(records[2].undoes, 2u);
}

TEST(Undo, RefusesWhenTheSectorChangedBehindTheEditorsBack) {
    WrittenRun editor;
    editor.input.character('u');
    editor.input.onWait = [&] {
        // Byte 600 is offset 88 of sector 1, altered while the popup is already open. The editor
        // can notice it only by reading the sector again after the question was put.
        if (rowText(editor.screen(), 11, 35, 65).find("ongedaan") != std::string::npos)
            editor.disks.devices["hda"].bytes[600] = 'x';
    };
    editor.input.press(kLeft).type("JA").release(kLeft);
    editor.run();
    EXPECT_EQ(editor.notice().substr(0, 74),
              "Niet teruggezet: sector 1 van hda houdt niet meer wat die schrijfactie ach");
    // The first byte is still the edited one, so the refused undo wrote nothing back, and the
    // journal gained no record.
    EXPECT_EQ(editor.sector1()[0], '\xFF');
    EXPECT_EQ(readJournal("rsk01.jnl").size(), 1u);
}

struct CancelCase {
    const char* name;
    std::function<void(ScriptedInput&)> keys;
};

class UndoCancel : public testing::TestWithParam<CancelCase> {};

TEST_P(UndoCancel, LeavesTheSectorAsWritten) {
    WrittenRun editor;
    editor.input.character('u');
    GetParam().keys(editor.input);
    // The run must end for lack of keys. Esc in particular has to close the popup and go no
    // further.
    EXPECT_EQ(editor.run(), EditorRun::kKeysUsedUp) << "a key typed in the popup ended the program";
    EXPECT_EQ(editor.sector1()[0], '\xFF');
    EXPECT_EQ(readJournal("rsk01.jnl").size(), 1u);
}

// UnshiftedJ types the right letters without Shift; WrongSecondKey gets past the J and fails on
// the B.
INSTANTIATE_TEST_SUITE_P(
    CancelKeys, UndoCancel,
    testing::Values(CancelCase{"Esc", [](ScriptedInput& in) { in.character('\x1b'); }},
                    CancelCase{"UnshiftedJ", [](ScriptedInput& in) { in.type("JA"); }},
                    CancelCase{
                        "WrongSecondKey",
                        [](ScriptedInput& in) { in.press(kLeft).type("JB").release(kLeft); }}),
    CaseName{});

TEST(Undo, WithNothingInTheJournalSaysSo) {
    EditorRun editor;
    editor.disks.add("hda", patternDisk(4));
    editor.input.character('u');
    editor.run();
    EXPECT_EQ(rowText(editor.screen(), 35, 2, 25), "Niets ongedaan te maken:");
    // The notice alone would not prove that the disk was left alone, so the write log is checked
    // too.
    EXPECT_TRUE(editor.disks.log(MemoryDisks::Kind::Write).empty());
}

struct UnreadableCase {
    const char* name;
    std::function<void(ScriptedInput&)> keys; // after hda's sector 1 was edited
    const char* notice;                       // the row once the keys are used up
};

class UnreadableJournal : public testing::TestWithParam<UnreadableCase> {};

// A directory where the journal belongs: the editor starts and says so, and neither F2 nor u
// writes what could not be kept.
TEST_P(UnreadableJournal, StartsSaysSoAndWritesNothing) {
    // Not a `WrittenRun`, which would queue a confirmed F2 of its own before the keys of the case.
    EditorRun editor;
    editor.disks.add("hda", patternDisk(4));
    std::filesystem::create_directory("rsk01.jnl");
    std::string first;
    // Keeps only the first text seen, because later notices appear in the same row.
    editor.input.onWait = [&] {
        if (first.empty()) first = rowText(editor.screen(), 35, 2, 95);
    };
    editor.input.extended(ScanCode::PageDown).character('e').type("FF").character('\r');
    GetParam().keys(editor.input);
    EXPECT_EQ(editor.run(), EditorRun::kKeysUsedUp);
    EXPECT_EQ(first, "Let op: het journaal rsk01.jnl kan niet gelezen worden; schrijven en "
                     "ongedaan maken gaan niet.");
    EXPECT_EQ(rowText(editor.screen(), 35, 2, 100).substr(0, std::string(GetParam().notice).size()),
              GetParam().notice);
    EXPECT_TRUE(editor.disks.log(MemoryDisks::Kind::Write).empty());
    EXPECT_EQ(editor.disks.devices.at("hda").bytes, patternDisk(4));
    // The editor must not have replaced the directory with a journal of its own.
    EXPECT_TRUE(std::filesystem::is_directory("rsk01.jnl"));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UnreadableJournal,
    testing::Values(
        UnreadableCase{"F2",
                       [](ScriptedInput& in) {
                           // The full confirmation is queued as well, so a missing write cannot be
                           // put down to an unanswered question.
                           in.extended(ScanCode::F2).press(kLeft).type("JA").release(kLeft);
                       },
                       "Niet geschreven: het journaal rsk01.jnl kan niet gelezen worden"},
        UnreadableCase{"U", [](ScriptedInput& in) { in.character('u'); },
                       "Niets ongedaan gemaakt: het journaal rsk01.jnl kan niet gelezen worden"}),
    CaseName{});

} // namespace
