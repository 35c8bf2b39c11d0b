// Changing a sector with the real keyboard, and the help popup: the image changes exactly where
// the edits were, and only through a completed confirmation; no key typed in a popup ends the
// program.

#include "tests/harness/DiskImage.h"
#include "tests/harness/QdmTest.h"
#include "tests/harness/ScreenChecks.h"
#include "tests/support/CaseName.h"

#include <fstream>
#include <iterator>
#include <string>

namespace e2e {
namespace {

std::string imageBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

ScreenCheck showsAt(int row, int column, std::string text) {
    return [=](const ScreenImage& screen) { return showsText(screen, row, text, column); };
}

const std::string kPrompt = "    Type Shift-J en Shift-A    ";

struct EditCase {
    const char* name;
    const char* leaveEditor; // "Return" keeps the edits, "Escape" drops them
    const char* shift;       // held through J and A
    bool changes;
};

class EditAndWriteTest : public QdmTest, public testing::WithParamInterface<EditCase> {};

// Two bytes of sector 1 typed in hex, then F2 and the confirmation: with the left Shift held
// after Enter exactly those bytes change on the disk; otherwise not one byte does.
TEST_P(EditAndWriteTest, ChangesExactlyTheEditedBytesOrNothing) {
    const EditCase& test = GetParam();
    const auto image = makeImage("hda.img");
    const std::string before = imageBytes(image);
    QdmRun& run = start({{"hda", image}});
    ASSERT_TRUE(run.waitForScreen(showsAt(3, 20, "0000000000  00 01")));
    run.x().tap("Next");
    ASSERT_TRUE(run.waitForScreen(showsAt(3, 20, "0000000200  01 02 03")));
    run.x().tap("e");
    run.x().type("C3");
    run.x().tap("Right"); // skip the third byte's first digit ...
    run.x().tap("Right"); // ... and its second
    run.x().type("5a");
    ASSERT_TRUE(run.waitForScreen(showsAt(3, 20, "0000000200  C3 02 5A")));
    run.x().tap(test.leaveEditor);
    run.x().tap("F2");
    ASSERT_TRUE(run.waitForScreen(showsAt(15, 35, kPrompt)));
    run.x().press(test.shift);
    run.x().tap("j");
    run.x().tap("a");
    run.x().release(test.shift);
    run.x().tap("Next"); // a pass after the dialog, which must still be running
    ASSERT_TRUE(run.waitForScreen(showsAt(3, 20, "0000000400  02 03 04")));
    run.syncDrives();

    std::string expected = before;
    if (test.changes) {
        expected[512] = '\xC3';
        expected[514] = '\x5A';
    }
    EXPECT_EQ(imageBytes(image), expected);
}

INSTANTIATE_TEST_SUITE_P(
    , EditAndWriteTest,
    testing::Values(EditCase{"EnterThenLeftShift", "Return", "Shift_L", true},
                    EditCase{"EnterThenRightShift", "Return", "Shift_R", false},
                    // Esc drops the edits, so what F2 writes is what the disk holds already.
                    EditCase{"EscThenLeftShift", "Escape", "Shift_L", false}),
    CaseName());

class HelpTest : public QdmTest, public testing::WithParamInterface<const char*> {};

TEST_P(HelpTest, PopupAndShadowCloseOnAnyKeyWhichDoesNothingElse) {
    QdmRun& run = start({{"hda", makeImage("hda.img")}, {"hdb", makeImage("hdb.img")}});
    ASSERT_TRUE(run.waitForScreen(showsAt(3, 20, "0000000000  00 01")));
    run.x().tap("F1");
    ASSERT_TRUE(run.waitForScreen([](const ScreenImage& screen) {
        if (auto line = showsText(screen, 8, "   PageUp/PageDown - Sector omhoog of omlaag.", 16);
            !line)
            return line;
        if (auto green = hasColours(screen, 8, 16, 85, 0, 2); !green) return green;
        // The shadow: dump row 29 of sector 0 again, dimmed, from column 20 on.
        if (auto shadow = showsText(screen, 29, "00000001A0  A0 A1 A2", 20); !shadow) return shadow;
        return hasColours(screen, 29, 20, 86, 7, 0);
    }));

    run.x().tap(GetParam());
    run.x().tap("Next");
    EXPECT_TRUE(run.waitForScreen([](const ScreenImage& screen) {
        if (auto bar = showsText(screen, 2, " Harddisk: hda   Sector: Hex: 00000001", 1); !bar)
            return bar;
        if (auto row = showsText(screen, 8, " 0  ", 1); !row) return row;
        return hasColours(screen, 29, 20, 31, 15, 0);
    }));
    EXPECT_TRUE(run.running());
}

INSTANTIATE_TEST_SUITE_P(ClosingKeys, HelpTest, testing::Values("Escape", "e", "F2", "b"),
                         [](const testing::TestParamInfo<const char*>& key) {
                             return std::string(key.param);
                         });

TEST_F(QdmTest, EscInTheWriteBackDialogDoesNotEndTheProgram) {
    QdmRun& run = start({{"hda", makeImage("hda.img")}});
    ASSERT_TRUE(run.waitForScreen(showsAt(3, 20, "0000000000  00 01")));
    run.x().tap("F2");
    ASSERT_TRUE(run.waitForScreen(showsAt(15, 35, kPrompt)));
    run.x().tap("Escape");
    run.x().tap("Next");
    EXPECT_TRUE(run.waitForScreen(showsAt(3, 20, "0000000200  01 02")));
    EXPECT_TRUE(run.running());
}

} // namespace
} // namespace e2e
