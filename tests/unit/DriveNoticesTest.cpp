/*
 * Runs the whole editor on fake disks and looks at row 35 each time it waits for a key, to see
 * whether a warning or the key bar stands there. Each case fixes the user's rights and the drives
 * present, then compares the first two waits. Together the cases show which notices stay and which
 * give way after one pass.
 */
#include "tests/support/CaseName.h"
#include "tests/support/EditorRun.h"
#include "tests/support/ScreenText.h"

#include <gtest/gtest.h>

namespace {

const std::string kRootNeeded =
    " Disks lezen en schrijven kan alleen met root-rechten: start qdm als root (bijv. met sudo).";
// Shown when neither hda nor sda answers; with sda alone the editor starts without a notice.
const std::string kNoHda = " Geen drive hda: /dev/hda bestaat niet of antwoordt niet. Kies een "
                           "andere drive met h/s en a-d.";

struct DriveNoticeCase {
    std::string name;
    bool asRoot;
    std::vector<std::string> disks;
    std::string firstPass;  // the key bar's row while the first pass waits for its key
    std::string secondPass; // and while the second does, after one key that selects nothing
    friend std::ostream& operator<<(std::ostream& out, const DriveNoticeCase& c) {
        return out << c.name;
    }
};

class DriveNotices : public testing::TestWithParam<DriveNoticeCase> {};

TEST_P(DriveNotices, TellWhatTheScreenAloneWouldHide) {
    const DriveNoticeCase& test = GetParam();
    EditorRun editor;
    editor.state.asRoot = test.asRoot;
    for (const std::string& disk : test.disks)
        editor.disks.add(disk, patternDisk(4));
    // One key makes exactly two waits: one for this key, and one more when no keys are left.
    editor.input.character('x');
    std::vector<std::string> rows;
    std::vector<bool> warningColours;
    editor.input.onWait = [&] {
        rows.push_back(rowText(editor.screen(), 35));
        // The whole row has to be yellow on red, padding included.
        warningColours.push_back(rowColours(editor.screen(), 35, 1, 100, 14, 4));
    };
    editor.run();
    // Pads the notice to the full 100 columns. A notice must not be longer than that, since the
    // unsigned subtraction would wrap.
    const auto onRow = [](const std::string& text) {
        return text.empty() ? std::string() : text + std::string(100 - text.size(), ' ');
    };
    ASSERT_EQ(rows.size(), 2u);
    for (std::size_t pass = 0; pass < 2; ++pass) {
        const std::string& expected = pass == 0 ? test.firstPass : test.secondPass;
        // An empty expectation stands for the key bar, known by its first eight characters.
        if (expected.empty()) {
            EXPECT_EQ(rows[pass].substr(0, 8), " F1=Help") << "pass " << pass + 1;
        } else {
            EXPECT_EQ(rows[pass], onRow(expected)) << "pass " << pass + 1;
            EXPECT_TRUE(warningColours[pass]) << "pass " << pass + 1;
        }
    }
}

// Without root and without drives both notices would apply, and the one about root is shown in
// both passes.
INSTANTIATE_TEST_SUITE_P(
    StartUp, DriveNotices,
    testing::Values(DriveNoticeCase{"RootWithHda", true, {"hda"}, "", ""},
                    DriveNoticeCase{"RootWithSdaOnly", true, {"sda"}, "", ""},
                    DriveNoticeCase{"RootWithoutHdaOrSda", true, {"hdb"}, kNoHda, kNoHda},
                    // A user of the disk group may read them: said once, then the key bar.
                    DriveNoticeCase{"NotRootWithHda", false, {"hda"}, kRootNeeded, ""},
                    DriveNoticeCase{"NotRootWithoutDrives", false, {}, kRootNeeded, kRootNeeded}),
    CaseName());

} // namespace
