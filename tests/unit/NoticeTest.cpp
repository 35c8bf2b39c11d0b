/*
 * Checks a one-line notice on row 35 of a 100-column text screen. The first test drives a whole
 * editor run and reads the screen from the input's wait hook, before and after a key; the second
 * calls showNotice directly, without a run, and compares the screen state around it.
 */
#include "editor/Notice.h"

#include "tests/support/EditorRun.h"
#include "tests/support/ScreenText.h"

#include <gtest/gtest.h>

namespace ScanCode = console::ScanCode;
using console::TextScreen;
using editor::NoticeKind;
using editor::showNotice;

namespace {

TEST(Notice, StandsOnTheKeyBarRowUntilTheNextKey) {
    EditorRun editor;
    editor.disks.add("hda", patternDisk(4));
    std::string keyBar;
    std::string shown;
    std::string afterKey;
    int waits = 0;
    editor.input.extended(ScanCode::PageDown);
    editor.input.onWait = [&] {
        // The first wait comes before the queued PageDown is taken, so the notice covers a key bar
        // already drawn; a later wait sees the row after that key.
        if (++waits == 1) {
            keyBar = rowText(editor.screen(), 35);
            showNotice(editor.state, "Sector voorbij het einde", NoticeKind::Warning);
            shown = rowText(editor.screen(), 35);
            EXPECT_TRUE(rowColours(editor.screen(), 35, 1, 100, 14, 4));
        } else {
            afterKey = rowText(editor.screen(), 35);
        }
    };
    editor.run();
    EXPECT_EQ(keyBar.substr(0, 8), " F1=Help");
    EXPECT_EQ(shown, "Sector voorbij het einde" + std::string(76, ' '));
    EXPECT_EQ(afterKey, keyBar);
    EXPECT_TRUE(rowColours(editor.screen(), 35, 1, 100, 0, 7));
    EXPECT_FALSE(editor.state.noticeShown);
}

TEST(Notice, LeavesTheCursorAndColoursAsTheyWere) {
    EditorRun editor;
    editor.console.locate(20, 33);
    editor.console.setColor(3, 1);
    // 150 characters meet 100 columns, so 50 have to be dropped.
    showNotice(editor.state, std::string(150, 'x'));
    const TextScreen screen = editor.screen();
    EXPECT_EQ(rowText(screen, 35), std::string(100, 'x'));
    EXPECT_TRUE(rowColours(screen, 35, 1, 100, 0, 7));
    EXPECT_EQ(rowText(screen, 36).substr(0, 5), std::string(5, ' ')); // nothing wraps on
    EXPECT_EQ(screen.row(), 20);
    EXPECT_EQ(screen.column(), 33);
    EXPECT_EQ(screen.foreground(), 3);
    EXPECT_EQ(screen.background(), 1);
}

} // namespace
