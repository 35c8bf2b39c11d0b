// qdm-sandbox-run ending: that it leaves nothing attached or mounted however it ends, and the
// choice between the machine's disks and the sample ones.

#include "tests/sandbox/SampleSandbox.h"

namespace e2e {
namespace {

struct EndCase {
    const char* name;
    const char* key; // typed in the window, or
    int signal;      // sent to the launcher (or, with toEditor, to the editor)
    bool toEditor;
    int signalled; // the signal the launcher itself ends by, or 0 and then
    int code;      // its exit status
};

const std::vector<EndCase> kEndCases = {
    {"Escape", "Escape", 0, false, 0, 0},
    {"CtrlCOfTheLauncher", nullptr, SIGINT, false, 0, 128 + SIGINT},
    {"TerminatedLauncher", nullptr, SIGTERM, false, 0, 128 + SIGTERM},
    {"KilledLauncher", nullptr, SIGKILL, false, SIGKILL, 0},
    {"KilledEditor", nullptr, SIGKILL, true, 0, 128 + SIGKILL},
};

class SampleSandboxEndTest : public SampleSandboxTest,
                             public testing::WithParamInterface<EndCase> {};

// Before it ends, the first byte of hda's sector 0 is written: what the editor wrote stays in the
// image however it ends.
TEST_P(SampleSandboxEndTest, LeavesNoLoopDeviceMountOrProcessAndKeepsTheWrite) {
    const EndCase& end = GetParam();
    LauncherRun& run = start();
    ASSERT_TRUE(run.waitForScreen(showsDevice("hda")));
    run.x().tap("e");
    run.x().type("41\r");
    ASSERT_TRUE(run.waitForScreen(
        [](const ScreenImage& screen) { return showsText(screen, 3, "41", 32); }));
    run.x().tap("F2");
    run.x().press("Shift_L");
    run.x().tap("j");
    run.x().tap("a");
    run.x().release("Shift_L");
    ASSERT_TRUE(run.waitForScreen([](const ScreenImage& screen) {
        return showsText(screen, 35, "Geschreven en gecontroleerd: sector 0 van hda", 2);
    }));
    const pid_t editor = childOf(run.pid());
    ASSERT_NE(editor, 0);
    ASSERT_EQ(loopsUnder(dir()).size(), 20u)
        << "the sample drives and their partitions the keys reach are attached";

    if (end.key) run.x().tap(end.key);
    if (end.signal && end.toEditor) ::kill(editor, end.signal);
    if (end.signal && !end.toEditor) run.signal(end.signal);

    const auto status = run.waitForExit();
    ASSERT_TRUE(status) << "the launcher still runs";
    EXPECT_EQ(status->signal, end.signalled) << status->text();
    if (!end.signalled) {
        EXPECT_EQ(status->code, end.code) << run.output();
    }
    EXPECT_TRUE(eventually([&] { return ended(editor); })) << "the editor still runs";
    EXPECT_TRUE(eventually([&] { return loopsUnder(dir()).empty(); }))
        << "left attached: " << testing::PrintToString(loopsUnder(dir()));
    EXPECT_EQ(mountsOf(dir()), std::vector<std::string>{});
    EXPECT_EQ(readSector(disks() / "hda.img", 0)[0], 0x41) << "the write is lost";
}

INSTANTIATE_TEST_SUITE_P(, SampleSandboxEndTest, testing::ValuesIn(kEndCases), CaseName());

// A machine of the test's own: a private /dev whose drives are a loop device over a pattern
// image, in which the launcher chooses between the machine's disks and the sample ones.
class LauncherChoiceTest : public SampleSandboxTest {
protected:
    void SetUp() override {
        SampleSandboxTest::SetUp();
        if (IsSkipped()) return;
        writePatternImage(dir() / "machine.img", 4096);
        loop_ = disks::LoopDevice::attach(dir() / "machine.img");
        fs::create_directory(work());
    }
    void TearDown() override {
        loop_.reset();
        SampleSandboxTest::TearDown();
    }
    const disks::LoopDevice& loop() const { return *loop_; }

private:
    std::optional<disks::LoopDevice> loop_;
};

TEST_F(LauncherChoiceTest, OnAMachineWithDisksTheEditorStartsOnThemInTheCurrentDirectory) {
    disks::DriveMap machine;
    machine.add("vda", loop()).add("sda", loop());
    LauncherRun run(dir(), {.arguments = {"--if-no-disks"},
                            .windowName = "qdm",
                            .machine = machine,
                            .workingDirectory = work()});
    EXPECT_TRUE(run.waitForScreen([](const ScreenImage& screen) {
        if (auto shown = showsText(screen, 2, " Harddisk: sda "); !shown) return shown;
        return showsCells(screen, dumpCells(patternSector(0), 0), {}, {3, 34, 20, 100});
    }));
    EXPECT_TRUE(fs::exists(work() / "rsk01.bin"));
    run.x().tap("Escape");
    const auto status = run.waitForExit();
    ASSERT_TRUE(status);
    EXPECT_EQ(status->code, 0);
    EXPECT_EQ(run.output().find("sample disks"), std::string::npos) << run.output();
}

TEST_F(LauncherChoiceTest, WithoutHdOrSdDrivesItSaysWhyAndGoesForTheSampleDisks) {
    sandbox::SandboxOptions options;
    options.argv = {launcherProgram(), "--if-no-disks"};
    options.workingDirectory = work().string();
    options.environment = {"PATH=/usr/sbin:/usr/bin:/sbin:/bin"};
    // Drives the editor does not know, and a partition without its drive.
    options.drives.add("vda", loop()).add("nvme0n1", loop()).add("sde", loop()).add("sda1", loop());
    options.inputFile = "/dev/null";
    options.outputFile = (dir() / "output").string();
    sandbox::SandboxProcess launcher = sandbox::SandboxProcess::start(options);
    const auto status = launcher.wait(kExitTimeout);
    ASSERT_TRUE(status);
    const std::string output = fileText(dir() / "output");
    EXPECT_TRUE(output.starts_with("qdm-sandbox-run: deze machine heeft geen van /dev/hda-hdd en "
                                   "/dev/sda-sdd, de drives die qdm kent, dus start het op "
                                   "sample disks; de eigen disks open je met qdm /dev/... (qdm "
                                   "--list zegt welke er zijn)\n"))
        << output;
    // A private /dev has no loop devices to make the sandbox with.
    EXPECT_NE(output.find("de sandbox kan hier niet draaien"), std::string::npos) << output;
    EXPECT_EQ(status->code, 1);
}

} // namespace
} // namespace e2e
