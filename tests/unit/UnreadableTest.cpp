#include "editor/JournalCommands.h"

#include "host/Journal.h"

#include "tests/support/EditorRun.h"
#include "tests/support/ScreenText.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <thread>

namespace ScanCode = console::ScanCode;
using console::TextScreen;
using editor::undoJournalRecord;
using host::JournalRecord;
using host::readJournal;

namespace {

constexpr int kLeft = ScriptedInput::kLeftShift;

// hda of four pattern sectors, of which sector 1 cannot be read until it is written (as a drive
// remaps a pending sector).
struct UnreadableRun : EditorRun {
    UnreadableRun() {
        disks.add("hda", patternDisk(4));
        disks.devices["hda"].unreadable[1] = EIO;
        disks.beforeCall = [](MemoryDisks& all, const MemoryDisks::Call& call) {
            if (call.kind == MemoryDisks::Kind::Write) all.devices["hda"].unreadable.clear();
        };
    }
    std::string sector1() const { return disks.devices.at("hda").bytes.substr(512, 512); }
    // The screen as it was when the program came to wait for its `n`-th key.
    void keepScreenAt(int n, TextScreen& kept) {
        input.onWait = [this, n, &kept, waits = 0]() mutable {
            if (++waits == n) kept = screen();
        };
    }
};

TEST(Unreadable, IsShownAsUnreadableNeverAsZeros) {
    UnreadableRun editor;
    TextScreen shown;
    editor.keepScreenAt(2, shown);
    editor.input.extended(ScanCode::PageDown).extended(ScanCode::PageDown);
    editor.run();
    std::string hex;
    for (int k = 0; k < 16; ++k)
        hex += "?? ";
    EXPECT_EQ(rowText(shown, 3, 20, 79), "0000000200  " + hex);
    EXPECT_EQ(rowText(shown, 34, 81, 96), std::string(16, '\xFA'));
    EXPECT_EQ(rowText(shown, 35, 1, 74),
              " Sector 1 van hda kan niet gelezen worden: leesfout (EIO); ?? = onleesbaar");
    EXPECT_TRUE(rowColours(shown, 35, 1, 100, 14, 4));
    // Paging on reads the next sector as usual.
    EXPECT_EQ(rowText(editor.screen(), 3, 20, 34), "0000000400  02 ");
    EXPECT_EQ(rowText(editor.screen(), 35, 1, 8), " F1=Help");
}

// Edit and F2 onto it are allowed; the journal says the former bytes were never read, and an
// undo of that record refuses, on the screen and on the command line, and writes nothing.
TEST(Unreadable, IsWrittenFromZerosAndTheWriteCannotBeTakenBack) {
    UnreadableRun editor;
    TextScreen editing;
    editor.keepScreenAt(3, editing);
    editor.input.extended(ScanCode::PageDown).character('e').type("FF").character('\r');
    editor.input.extended(ScanCode::F2).press(kLeft).type("JA").release(kLeft);
    editor.input.character('u');
    editor.run();
    EXPECT_EQ(rowText(editing, 3, 20, 39), "0000000200  00 00 00");
    EXPECT_EQ(rowText(editing, 35, 1, 61),
              " Sector 1 kon niet gelezen worden: bewerken begint met nullen");

    std::string written(512, '\0');
    written[0] = '\xFF';
    EXPECT_EQ(editor.sector1(), written);
    const std::vector<JournalRecord> records = readJournal("rsk01.jnl");
    ASSERT_EQ(records.size(), 1u);
    EXPECT_TRUE(records[0].formerUnreadable);
    EXPECT_EQ(records[0].written, written);
    EXPECT_EQ(rowText(editor.screen(), 35, 1, 61),
              " Niets ongedaan gemaakt: sector 1 van hda was onleesbaar voor");
    EXPECT_EQ(editor.disks.log(MemoryDisks::Kind::Write).size(), 1u);

    std::FILE* yes = std::tmpfile();
    std::fputs("ja\n", yes);
    std::rewind(yes);
    std::FILE* out = std::tmpfile();
    testing::internal::CaptureStderr();
    EXPECT_EQ(undoJournalRecord("qdm", "1", editor.disks, yes, out), 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "qdm: sector 1 van /dev/hda was onleesbaar voor record 1; er zijn geen bytes om "
              "terug te zetten\n");
    std::fclose(yes);
    std::fclose(out);
    EXPECT_EQ(editor.sector1(), written);
    EXPECT_EQ(editor.disks.log(MemoryDisks::Kind::Write).size(), 1u);
}

// A read that takes long is said to be under way on the key bar's row, with its seconds, while
// it lasts; the screen does not freeze without a word.
TEST(Unreadable, ASlowReadIsSaidToBeUnderWay) {
    EditorRun editor;
    editor.disks.add("hda", patternDisk(4));
    std::string duringRead;
    editor.disks.beforeCall = [&](MemoryDisks&, const MemoryDisks::Call& call) {
        if (call.kind != MemoryDisks::Kind::Read || call.sector != "1") return;
        std::this_thread::sleep_for(std::chrono::milliseconds(1300));
        duringRead = rowText(editor.console.snapshot(), 35, 1, 68);
    };
    editor.input.extended(ScanCode::PageDown);
    editor.run();
    EXPECT_EQ(duringRead, " Sector 1 van hda wordt nog gelezen (1 s); de schijf antwoordt traag");
    EXPECT_EQ(rowText(editor.screen(), 3, 20, 34), "0000000200  01 ");
    EXPECT_EQ(rowText(editor.screen(), 35, 1, 8), " F1=Help");
}

} // namespace
