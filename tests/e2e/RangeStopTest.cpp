// Runs of sectors stopped with Esc part way: a save leaves no partial file, and a write can be
// taken back whole with u.

#include "tests/e2e/RangeSteps.h"
#include "tests/harness/Confirmation.h"
#include "tests/harness/DiskImage.h"
#include "tests/harness/FakeTools.h"
#include "tests/harness/QdmTest.h"
#include "tests/harness/ScreenChecks.h"

#include "host/Journal.h"

#include <filesystem>
#include <fstream>
#include <string>

using host::readJournal;

namespace e2e {
namespace {

namespace fs = std::filesystem;

// dd as the program runs it, but for the bulk reads of a run of sectors, which deliver their
// first MiB and then hang: the moment for Esc.
void slowReads(FakeTools& tools) {
    const std::string dd = systemTool("dd").string();
    tools.script("dd", "case \"$*\" in *skip_bytes,count_bytes*) " + dd +
                           " \"$@\" | { head -c 1048576; sleep 60; }; exit 1;; esac\nexec " + dd +
                           " \"$@\"");
}

// dd as the program runs it, but the first bulk write writes only the first half of its run
// and then hangs.
void slowFirstWrite(FakeTools& tools) {
    const std::string dd = systemTool("dd").string();
    const std::string once = (tools.directory() / "slowed").string();
    tools.script("dd", "case \"$*\" in *status=progress*) [ -e " + once + " ] && exec " + dd +
                           " \"$@\"; : > " + once +
                           "\n  for a; do case $a in count=*) set -- \"$@\" "
                           "\"count=$((${a#count=} / 2))\";; *) set -- \"$@\" \"$a\";; esac; "
                           "shift; done\n  " +
                           dd + " \"$@\"; sleep 60; exit 1;;\nesac\nexec " + dd + " \"$@\"");
}

TEST_F(QdmTest, EscStopsASaveAndRemovesThePartialFile) {
    FakeTools tools(testDir() / "tools");
    slowReads(tools);
    QdmRun& run = start({{"hda", makeImage("hda.img")}}, {.path = tools.first()});
    ASSERT_TRUE(run.waitForScreen(dumpStartsWith("0000000000  00 01")));
    run.x().tap("o");
    run.x().type("\r4096\rall.bin\r");
    ASSERT_TRUE(run.waitForScreen(notice("Opslaan: 1 van 2 MB (50 %)")));
    EXPECT_TRUE(fs::exists(workDir() / "all.bin"));
    run.x().tap("Escape");
    ASSERT_TRUE(run.waitForScreen(notice("Niets bewaard: Gestopt")));
    EXPECT_FALSE(fs::exists(workDir() / "all.bin"));
    EXPECT_TRUE(endsWithEsc(run));
}

TEST_F(QdmTest, EscStopsAWritePartWayAndUTakesBackWhatWasWritten) {
    FakeTools tools(testDir() / "tools");
    slowFirstWrite(tools);
    const fs::path image = makeImage("hda.img");
    QdmRun& run = start({{"hda", image}}, {.path = tools.first()});
    ASSERT_TRUE(run.waitForScreen(dumpStartsWith("0000000000  00 01")));
    const std::string written = newSectors(1000, 5);
    putFile(workDir() / "in.bin", written);
    run.x().tap("l");
    run.x().type("in.bin\r100\r");
    ASSERT_TRUE(run.waitForScreen([](const ScreenImage& screen) {
        return showsText(screen, 15, "    Type Shift-J en Shift-A", 35);
    }));
    // The popup stands while the write goes on, under its progress line.
    run.x().press("Shift_L");
    run.x().tap("j");
    run.x().tap("a");
    run.x().release("Shift_L");
    ASSERT_TRUE(run.waitForScreen(notice("Schrijven:")));
    run.x().tap("Escape");
    ASSERT_TRUE(run.waitForScreen(notice("Gestopt: deels geschreven; u zet record 1 terug")));
    run.syncDrives();
    std::string partly = patternDisk(kImageSectors);
    partly.replace(100 * 512, written.size() / 2, written.substr(0, written.size() / 2));
    EXPECT_TRUE(fileBytes(image) == partly);
    ASSERT_EQ(readJournal(workDir() / "rsk01.jnl").size(), 1u);

    ASSERT_TRUE(confirm(run, "u"));
    ASSERT_TRUE(run.waitForScreen(notice("1000 sectoren geschreven en gecontroleerd")));
    run.syncDrives();
    EXPECT_TRUE(fileBytes(image) == patternDisk(kImageSectors));
    EXPECT_TRUE(endsWithEsc(run));
}

} // namespace
} // namespace e2e
