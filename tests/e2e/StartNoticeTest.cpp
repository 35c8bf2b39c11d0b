// What the program says at start when the screen alone would mislead: that reading disks needs
// root, and that the drive it shows has not answered.

#include "tests/harness/QdmTest.h"
#include "tests/harness/ScreenChecks.h"

#include <string>

namespace e2e {
namespace {

const std::string kRootNeeded =
    " Disks lezen en schrijven kan alleen met root-rechten: start qdm als root (bijv. met sudo).";

ScreenCheck showsWarning(const std::string& text) {
    return [text](const ScreenImage& screen) {
        const std::string row = text + std::string(100 - text.size(), ' ');
        if (auto shown = showsText(screen, 35, row); !shown) return shown;
        return hasColours(screen, 35, 1, 100, 14, 4);
    };
}

class StartNoticeTest : public QdmTest {};

// A machine of today has neither hda nor sda: the view says hda over zeros, the row says why.
TEST_F(StartNoticeTest, ADriveThatDoesNotAnswerIsNamed) {
    QdmRun& run = start({{"hdb", makeImage("hdb.img")}});
    ASSERT_TRUE(run.waitForScreen(showsWarning(" Geen drive hda: /dev/hda bestaat niet of "
                                               "antwoordt niet. Kies een andere drive met h/s "
                                               "en a-d.")));
    run.x().tap("b");
    EXPECT_TRUE(run.waitForScreen([](const ScreenImage& screen) {
        return showsText(screen, 35, " F1=Help");
    })) << "once a drive answers, the key bar is back";
}

// As nobody, in a work directory that user may write: every probe fails for want of rights.
TEST_F(StartNoticeTest, WithoutRootItSaysSoOnTheScreenAndOnce) {
    std::filesystem::permissions(workDir(), std::filesystem::perms::all);
    QdmRun& run =
        start({{"hda", makeImage("hda.img")}},
              {.launcher = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"}});
    ASSERT_TRUE(run.waitForScreen(showsWarning(kRootNeeded)));
    run.x().tap("x");
    EXPECT_TRUE(run.waitForScreen(showsWarning(kRootNeeded)))
        << "while no drive answers, the row keeps saying why";
    run.x().tap("Escape");
    ASSERT_TRUE(run.waitForExit());
    const std::string line = "qdm: disks lezen en schrijven kan alleen met root-rechten; start "
                             "het als root (bijvoorbeeld met sudo)\n";
    const std::string output = run.output();
    EXPECT_NE(output.find(line), std::string::npos) << output;
    EXPECT_EQ(output.find(line), output.rfind(line)) << "said more than once:\n" << output;
}

} // namespace
} // namespace e2e
