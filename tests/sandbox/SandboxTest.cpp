// The sandbox the end-to-end tests run the program in: what its /dev holds, that nothing of it
// is seen outside, and that it ends with everything it started.

#include "tests/harness/DiskImage.h"
#include "tests/harness/Eventually.h"
#include "tests/harness/RootTest.h"
#include "tests/harness/Timeouts.h"
#include "tests/support/CaseName.h"

#include "disks/DriveMap.h"
#include "disks/Error.h"
#include "disks/LoopDevice.h"
#include "sandbox/SandboxProcess.h"

#include <cerrno>
#include <chrono>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <sys/sysmacros.h>

namespace e2e {
namespace {

using namespace std::chrono_literals;
using disks::DriveMap;
using disks::LoopDevice;
using sandbox::SandboxOptions;
using sandbox::SandboxProcess;

// A file that can't be opened gives "", because the iterator meets the end at once. The wait for
// bg.pid in NothingTheProgramStartedOutlivesIt relies on this while the script has not yet made
// the file.
std::string fileText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Formats a device number the way stat's %t:%T prints it, in hexadecimal without padding, so major
// 7 and minor 10 become "7:a". A decimal format would match only while both numbers stay below 10.
std::string hexNumbers(dev_t device) {
    char text[32];
    std::snprintf(text, sizeof text, "%x:%x", major(device), minor(device));
    return text;
}

// Whether a process is gone, or left only as a zombie for its new parent to reap.
bool ended(const std::string& pid) {
    std::ifstream stat("/proc/" + pid + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), {});
    // The command name stands in parentheses and may itself hold spaces or a ')', so the search
    // runs from the end. In "42 (sleep) Z 1" the last ')' is at 9 and the state letter two further
    // on, at 11.
    const auto close = text.rfind(')');
    return text.empty() || (close != std::string::npos && text.substr(close + 2, 1) == "Z");
}

struct Outcome {
    sandbox::ExitStatus status;
    std::string output;
};

class SandboxTest : public RootTest {
protected:
    void SetUp() override {
        RootTest::SetUp();
        // A skip in the base SetUp only returns from that function, so without this check the
        // lines below would still run.
        if (IsSkipped()) return;
        std::filesystem::create_directory(work());
        writePatternImage(dir() / "drive.img", 256);
    }

    std::filesystem::path work() const { return dir() / "work"; }
    std::filesystem::path image() const { return dir() / "drive.img"; }

    // Options for a script run by sh in work(). LC_ALL=C keeps the order of ls and the wording of
    // stat fixed, which the exact comparisons below need. Standard input is /dev/null, so a
    // command that reads it meets the end of file instead of waiting. Tests adjust the returned
    // copy before they start it.
    SandboxOptions shell(const std::string& script) const {
        SandboxOptions options;
        options.argv = {"/bin/sh", "-c", script};
        options.workingDirectory = work();
        options.environment = {"PATH=/usr/sbin:/usr/bin:/sbin:/bin", "LC_ALL=C"};
        options.inputFile = "/dev/null";
        options.outputFile = dir() / "output";
        return options;
    }

    // Starts the sandbox, waits at most kExitTimeout and only then reads the output file, when the
    // script has finished writing. A timeout is recorded with EXPECT, since ASSERT can't be used
    // in a function that returns a value, and value_or then supplies a substitute status so that
    // the empty optional is not read.
    Outcome run(const SandboxOptions& options) {
        SandboxProcess process = SandboxProcess::start(options);
        const auto status = process.wait(kExitTimeout);
        EXPECT_TRUE(status) << "the sandboxed shell did not end";
        return {status.value_or(sandbox::ExitStatus{-1, 0}), fileText(dir() / "output")};
    }
};

struct DevCase {
    const char* name;
    bool terminals;
    const char* listing;
};

class SandboxDevTest : public SandboxTest, public testing::WithParamInterface<DevCase> {};

// One loop device is mapped under two names, which a DriveMap accepts. The whole listing is
// compared, so an extra node fails the test just as a missing one does; turning terminals on adds
// exactly ptmx and pts.
TEST_P(SandboxDevTest, DevHoldsTheBasicNodesAndTheMappedDrivesOnly) {
    const LoopDevice loop = LoopDevice::attach(image());
    SandboxOptions options = shell("ls -A /dev");
    options.drives.add("hda", loop).add("sda5", loop);
    options.terminals = GetParam().terminals;
    const Outcome outcome = run(options);
    EXPECT_EQ(outcome.status.code, 0) << outcome.output;
    EXPECT_EQ(outcome.output, GetParam().listing);
}

INSTANTIATE_TEST_SUITE_P(
    Terminals, SandboxDevTest,
    testing::Values(
        DevCase{"Without", false,
                "fd\nhda\nnull\nsda5\nstderr\nstdin\nstdout\ntty\nurandom\nzero\n"},
        DevCase{"With", true,
                "fd\nhda\nnull\nptmx\npts\nsda5\nstderr\nstdin\nstdout\ntty\nurandom\nzero\n"}),
    CaseName());

TEST_F(SandboxTest, NodesHaveTheNumbersOfTheirDevices) {
    const LoopDevice loop = LoopDevice::attach(image());
    SandboxOptions options = shell("stat -c '%n %F %t:%T' /dev/hda /dev/null /dev/zero "
                                   "/dev/urandom /dev/tty; readlink /dev/fd /dev/stdin "
                                   "/dev/stdout /dev/stderr");
    options.drives.add("hda", loop);
    const Outcome outcome = run(options);
    EXPECT_EQ(outcome.output, "/dev/hda block special file " + hexNumbers(loop.device()) +
                                  "\n/dev/null character special file 1:3\n"
                                  "/dev/zero character special file 1:5\n"
                                  "/dev/urandom character special file 1:9\n"
                                  "/dev/tty character special file 5:0\n"
                                  "/proc/self/fd\n/proc/self/fd/0\n/proc/self/fd/1\n"
                                  "/proc/self/fd/2\n");
}

TEST_F(SandboxTest, DriveNodeReadsThePartOfTheImageItsLoopDeviceShows) {
    // The offset and size are in bytes: the device starts at image sector 100 and is 10 sectors
    // long, so it shows sectors 100 to 109.
    const LoopDevice partition =
        LoopDevice::attach(image(), disks::LoopOptions{100 * 512, 10 * 512});
    // The first dd reads the device's sector 1. The second starts at sector 10, just past the end,
    // and must add nothing to the output; if the size were ignored, image sector 110 would follow.
    SandboxOptions options = shell("dd if=/dev/hda1 bs=512 skip=1 count=1 status=none;"
                                   "dd if=/dev/hda1 bs=512 skip=10 count=1 status=none");
    options.drives.add("hda1", partition);
    const Outcome outcome = run(options);
    // Sector 1 of the device is image sector 100 + 1.
    const SectorBytes sector = patternSector(101);
    EXPECT_EQ(outcome.output, std::string(sector.begin(), sector.end()));
}

TEST_F(SandboxTest, ProgramGetsItsDirectoryEnvironmentArgumentsAndStatus) {
    SandboxOptions options = shell("pwd; echo \"$MARK\" \"$0\" \"$1\"; exit 3");
    // After the script, sh -c takes the first extra argument as $0 and the next as $1, hence
    // "zero" and "one".
    options.argv.insert(options.argv.end(), {"zero", "one"});
    options.environment.push_back("MARK=marked");
    const Outcome outcome = run(options);
    EXPECT_TRUE(outcome.status.exited());
    EXPECT_EQ(outcome.status.code, 3);
    EXPECT_EQ(outcome.output, work().string() + "\nmarked zero one\n");
}

TEST_F(SandboxTest, MountsAndNodesStayInside) {
    const std::string mountsBefore = fileText("/proc/self/mountinfo");
    const LoopDevice loop = LoopDevice::attach(image());
    // The pid in the name keeps it from matching a node that the machine's own /dev already has.
    const std::string probeName = "qdm-probe-" + std::to_string(::getpid());
    std::filesystem::create_directory(work() / "inner");
    // The && chain makes status 0 prove that the mount, the file and the node all existed inside.
    // Without that proof, the checks for their absence outside would also pass if the script had
    // done nothing.
    SandboxOptions options =
        shell("mount -t tmpfs none inner && touch inner/file && ls /dev/" + probeName);
    options.drives.add(probeName, loop);
    const Outcome outcome = run(options);
    EXPECT_EQ(outcome.status.code, 0) << outcome.output;
    EXPECT_EQ(fileText("/proc/self/mountinfo"), mountsBefore);
    EXPECT_TRUE(std::filesystem::is_empty(work() / "inner"));
    EXPECT_FALSE(std::filesystem::exists("/dev/" + probeName));
}

struct EndCase {
    const char* name;
    const char* script; // leaves a background process whose pid is in bg.pid
    bool killed;        // the test kills the run; otherwise the script ends by itself
};

class SandboxEndTest : public SandboxTest, public testing::WithParamInterface<EndCase> {};

// The pid that the script writes is looked up in this process's own /proc, so the test depends on
// the sandbox leaving pids numbered as they are outside.
TEST_P(SandboxEndTest, NothingTheProgramStartedOutlivesIt) {
    SandboxProcess process = SandboxProcess::start(shell(GetParam().script));
    const std::filesystem::path pidFile = work() / "bg.pid";
    ASSERT_TRUE(eventually([&] { return !fileText(pidFile).empty(); }));
    std::string background = fileText(pidFile);
    // Cuts the newline that echo adds, since the pid becomes part of a /proc path: in "1234\n" the
    // last other character is at 3, so erasing starts at 4.
    background.erase(background.find_last_not_of('\n') + 1);

    if (GetParam().killed) {
        // A wait of zero only polls, and an empty result means the script is still running. This
        // shows that the SIGKILL expected below comes from the kill and not from an earlier end.
        EXPECT_FALSE(process.wait(0ms)) << "the script ended before it was killed";
        process.kill();
    }
    const auto status = process.wait(kExitTimeout);
    ASSERT_TRUE(status);
    EXPECT_EQ(status->signal, GetParam().killed ? SIGKILL : 0) << status->text();
    // Polled, because the background process may take a moment to disappear after the run's own
    // status has arrived.
    EXPECT_TRUE(eventually([&] { return ended(background); }))
        << "process " << background << " still runs";
}

// Both scripts write the pid to another file and rename it, so the test never reads a half-written
// bg.pid. "Killed" then stays in wait until the test ends it, while "Exited" returns at once and
// leaves its sleep behind. The 300 seconds are meant to outlast the checks, so that a sleep found
// gone was ended with the sandbox.
INSTANTIATE_TEST_SUITE_P(
    , SandboxEndTest,
    testing::Values(
        EndCase{"Killed", "sleep 300 & echo $! > bg.pid.new; mv bg.pid.new bg.pid; wait", true},
        EndCase{"Exited", "sleep 300 & echo $! > bg.pid.new; mv bg.pid.new bg.pid", false}),
    CaseName());

struct FailureCase {
    const char* name;
    std::vector<std::string> argv;
    std::string directory; // relative to the test directory
    const char* message;
};

class SandboxFailureTest : public SandboxTest, public testing::WithParamInterface<FailureCase> {};

// A failed step must surface as an exception from start itself, not as an exit status to be waited
// for. The message has to identify the step, because the error code is ENOENT in all the cases.
TEST_P(SandboxFailureTest, StartNamesTheStepThatFailed) {
    SandboxOptions options = shell("exit 0");
    options.argv = GetParam().argv;
    options.workingDirectory = dir() / GetParam().directory;
    try {
        SandboxProcess::start(options);
        ADD_FAILURE() << "the start did not fail";
    } catch (const disks::SystemError& error) {
        EXPECT_NE(std::string(error.what()).find(GetParam().message), std::string::npos)
            << error.what();
        EXPECT_EQ(error.code(), ENOENT);
    }
}

// Each row breaks one step and keeps the other valid: "absent" is never created, while "work"
// comes from SetUp. A program given by path and one looked up in PATH have different messages, so
// both are covered.
INSTANTIATE_TEST_SUITE_P(
    Steps, SandboxFailureTest,
    testing::Values(
        FailureCase{"MissingDirectory", {"/bin/sh"}, "absent", "kan niet naar de map"},
        FailureCase{
            "MissingProgram", {"/absent/program"}, "work", "kan /absent/program niet uitvoeren"},
        FailureCase{
            "ProgramNotInPath", {"absent-program"}, "work", "kan absent-program niet vinden"}),
    CaseName());

TEST(DriveMapTest, RefusesNamesThatAreNoDriveNames) {
    for (const std::string name : {"", ".", "..", "a/b", "null", "tty", "fd", "pts", "stdin"}) {
        // A fresh map for each name, so that a refusal can only come from the name and not from an
        // earlier entry.
        DriveMap map;
        EXPECT_THROW(map.add(name, makedev(7, 0)), std::invalid_argument) << "\"" << name << "\"";
    }
    DriveMap map;
    map.add("hda", makedev(7, 0));
    // The second add has a different device number, so the repeated name alone is enough for a
    // refusal. The size check then shows that the failed add left no second entry.
    EXPECT_THROW(map.add("hda", makedev(7, 1)), std::invalid_argument);
    EXPECT_EQ(map.nodes().size(), 1u);
}

} // namespace
} // namespace e2e
