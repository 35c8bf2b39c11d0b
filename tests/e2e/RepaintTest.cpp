// The real program's window when part of it is covered and uncovered again: the program paints
// the uncovered part back, pixel for pixel as it was.

#include "tests/harness/QdmTest.h"
#include "tests/harness/ScreenChecks.h"
#include "tests/harness/WindowWatch.h"

namespace e2e {
namespace {

class RepaintTest : public QdmTest {};

TEST_F(RepaintTest, AnUncoveredPartOfTheWindowShowsWhatItShowedBefore) {
    QdmRun& run = start({{"hda", makeImage("hda.img")}});
    ASSERT_TRUE(run.waitForScreen(
        [](const ScreenImage& screen) { return showsText(screen, 34, "00000001F0", 20); }));
    const std::optional<ScreenImage> before = run.capture();
    ASSERT_TRUE(before);

    WindowWatch watch(run.display(), run.window());
    watch.cover(96, 80, 400, 300);
    watch.uncover();

    EXPECT_TRUE(run.waitForScreen([&](const ScreenImage& screen) -> testing::AssertionResult {
        for (int y = 0; y < screen.height(); ++y)
            for (int x = 0; x < screen.width(); ++x)
                if (screen.pixel(x, y) != before->pixel(x, y))
                    return testing::AssertionFailure()
                           << "the pixel at " << x << "," << y << " differs from before";
        return testing::AssertionSuccess();
    }));
}

} // namespace
} // namespace e2e
