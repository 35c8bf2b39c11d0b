// F2 writes the edited sector back only when the left Shift key is held through J and A.

#include "tests/harness/DiskImage.h"
#include "tests/harness/QdmTest.h"
#include "tests/harness/ScreenChecks.h"
#include "tests/support/CaseName.h"

#include <string>
#include <string_view>

namespace e2e {
namespace {

struct WriteBackCase {
    const char* name;
    const char* shiftForJ;
    const char* shiftForA; // none when the dialog already gives up at J
    bool writes;
};

constexpr int kPromptRow = 15;
const std::string kPrompt = "    Type Shift-J en Shift-A    ";

ScreenCheck showsText(int row, int column, std::string text) {
    return [=](const ScreenImage& screen) { return e2e::showsText(screen, row, text, column); };
}

// The dialog marks each accepted key by drawing its name in the prompt in yellow.
ScreenCheck marked(int firstColumn) {
    return [=](const ScreenImage& screen) {
        return hasColours(screen, kPromptRow, firstColumn, firstColumn + 6, 14, 4);
    };
}

// The pass after the dialog draws the sector again from the disk, over the popup.
ScreenCheck dialogGoneShowing(std::string firstBytes) {
    return [=](const ScreenImage& screen) {
        if (e2e::showsText(screen, kPromptRow, kPrompt, 35))
            return testing::AssertionFailure() << "the dialog is still up";
        return e2e::showsText(screen, 3, firstBytes, 20);
    };
}

class WriteBackTest : public QdmTest, public testing::WithParamInterface<WriteBackCase> {};

// The Shift key is held until the program has taken the keys typed with it: the state that
// counts is the one when it reads the key, however fast the keys came.
TEST_P(WriteBackTest, WritesOnlyWithTheLeftShiftHeld) {
    const WriteBackCase& test = GetParam();
    const std::filesystem::path image = makeImage("hda.img");
    QdmRun& run = start({{"hda", image}});
    ASSERT_TRUE(run.waitForScreen(showsText(3, 20, "0000000000  00 01")));
    run.x().tap("e");
    run.x().type("41\r");
    ASSERT_TRUE(run.waitForScreen(showsText(3, 20, "0000000000  41 01")));
    run.x().tap("F2");
    ASSERT_TRUE(run.waitForScreen(showsText(kPromptRow, 35, kPrompt)));

    const char* held = test.shiftForJ;
    run.x().press(held);
    run.x().tap("j");
    if (test.shiftForA) {
        ASSERT_TRUE(run.waitForScreen(marked(44)));
        if (test.shiftForA != std::string_view(held)) {
            run.x().release(held);
            held = test.shiftForA;
            run.x().press(held);
        }
        run.x().tap("a");
        if (test.writes) {
            ASSERT_TRUE(run.waitForScreen(marked(55)));
        }
    }
    // Accepted, the dialog writes once the left Shift is up; refused, it must have refused with
    // the Shift key still down.
    if (test.writes) run.x().release(held);
    const char* shown = test.writes ? "0000000000  41 01" : "0000000000  00 01";
    EXPECT_TRUE(run.waitForScreen(dialogGoneShowing(shown)));
    if (!test.writes) run.x().release(held);

    SectorBytes expected = patternSector(0);
    if (test.writes) expected[0] = 0x41;
    run.syncDrives();
    EXPECT_EQ(readSector(image, 0), expected);
}

INSTANTIATE_TEST_SUITE_P(Shift, WriteBackTest,
                         testing::Values(WriteBackCase{"LeftShift", "Shift_L", "Shift_L", true},
                                         WriteBackCase{"RightShiftOnJ", "Shift_R", nullptr, false},
                                         WriteBackCase{"RightShiftOnA", "Shift_L", "Shift_R",
                                                       false}),
                         CaseName());

} // namespace
} // namespace e2e
