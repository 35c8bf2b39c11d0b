/*
 * Takes the program through its Shift-J, Shift-A popup and waits for the screen to show each step
 * before the next key goes out. confirm brings the popup up with a key and leaves the rest to
 * confirmPopup, which returns the first failed check as its own result. endsWithEsc checks how the
 * program ends.
 */
#include "tests/harness/Confirmation.h"

#include "tests/harness/ScreenChecks.h"

namespace e2e {

namespace {
constexpr const char* kPrompt = "    Type Shift-J en Shift-A    ";
}

testing::AssertionResult confirm(QdmRun& run, const std::string& key) {
    run.x().tap(key);
    return confirmPopup(run);
}

testing::AssertionResult confirmPopup(QdmRun& run) {
    if (auto up =
            run.waitForScreen([](const ScreenImage& s) { return showsText(s, 15, kPrompt, 35); });
        !up)
        return up;
    run.x().press("Shift_L");
    run.x().tap("j");
    // The prompt starts at column 35; four spaces and "Type " put Shift-J at 44 to 50, and Shift-A
    // follows at 55 to 61.
    if (auto j = run.waitForScreen(
            [](const ScreenImage& s) { return hasColours(s, 15, 44, 50, 14, 4); });
        !j)
        return j;
    run.x().tap("a");
    if (auto a = run.waitForScreen(
            [](const ScreenImage& s) { return hasColours(s, 15, 55, 61, 14, 4); });
        !a)
        return a;
    run.x().release("Shift_L");
    return run.waitForScreen([](const ScreenImage& s) -> testing::AssertionResult {
        if (showsText(s, 15, kPrompt, 35)) return testing::AssertionFailure() << "still up";
        return testing::AssertionSuccess();
    });
}

testing::AssertionResult endsWithEsc(QdmRun& run) {
    run.x().tap("Escape");
    const auto status = run.waitForExit();
    if (!status) return testing::AssertionFailure() << "still runs after Esc";
    if (!status->exited() || status->code != 0)
        return testing::AssertionFailure() << "ended with " << status->text();
    return testing::AssertionSuccess();
}

} // namespace e2e
