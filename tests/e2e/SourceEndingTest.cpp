// qdm DISK... for disks that are no raw image: what is left after each ending, and the sources
// it refuses.

#include "tests/e2e/DiskSources.h"
#include "tests/e2e/DiskSteps.h"
#include "tests/harness/DiskImage.h"
#include "tests/harness/FakeTools.h"
#include "tests/support/CaseName.h"

#include "disks/Environment.h"
#include "disks/Error.h"
#include "disks/HelperProcess.h"
#include "disks/ToolRun.h"

#include "sandbox/SandboxProcess.h"

#include <csignal>
#include <unistd.h>

namespace e2e {
namespace {

namespace fs = std::filesystem;

constexpr const char* kQdmProgram = QDM_PROGRAM;

struct EndingCase {
    const char* name;
    int signal; // 0 for Esc
};

const std::vector<EndingCase> kEndings = {
    {"Escape", 0}, {"Terminated", SIGTERM}, {"HungUp", SIGHUP}, {"Killed", SIGKILL}};

class ServedEndingTest : public DiskSourcesTest, public testing::WithParamInterface<EndingCase> {};

// However qdm ends, the servers, FUSE mounts and loop devices it started for a disk go with it.
TEST_P(ServedEndingTest, LeavesNoHelperMountOrLoopDevice) {
    SKIP_WITHOUT("qemu-img", "qemu-nbd", "nbdfuse", "fusermount3");
    const std::string name = std::string("ending-") + GetParam().name + ".img";
    const fs::path image = guestImage("qcow2", name);
    QdmRun& run = open({image.string()});
    ASSERT_TRUE(run.waitForScreen(showing("hda", firstRowOf(patternSector(0)))));
    const Helpers helpers = helpersOf(run.pid());
    EXPECT_EQ(helpers.processes.size(), 2u) << "qemu-nbd and nbdfuse";
    EXPECT_EQ(helpers.loops.size(), 1u);
    if (GetParam().signal)
        run.signal(GetParam().signal);
    else
        run.x().tap("Escape");
    ASSERT_TRUE(run.waitForExit()) << "qdm still runs";
    EXPECT_TRUE(eventually([&] { return bool(nothingLeft(helpers, name)); }))
        << nothingLeft(helpers, name).message();
    EXPECT_NO_THROW(disks::runTool({"qemu-img", "check", "-q", image.string()}));
}

INSTANTIATE_TEST_SUITE_P(Endings, ServedEndingTest, testing::ValuesIn(kEndings), CaseName());

// A source qdm refuses: one line, status 2, nothing left running or attached.
struct SourceRefusalCase {
    const char* name;
    std::vector<std::string> tools; // what making the case takes
    std::string argument;           // relative to the test's directory; "{dir}" is its path
    const char* message;
    bool onlyQemuImg = false; // qdm finds no tool but qemu-img in its PATH
};

const std::vector<SourceRefusalCase> kRefusals = {
    {"LockedImage",
     {"qemu-img", "qemu-nbd"},
     "locked.qcow2",
     "locked.qcow2 is in gebruik: een ander proces houdt het op slot"},
    {"UnknownFormat",
     {"qemu-img"},
     "old.qed",
     "old.qed is een image in het formaat qed, dat qdm niet opent"},
    {"MissingServer",
     {"qemu-img"},
     "plain.qcow2",
     "qemu-nbd ontbreekt voor qcow2-images (installeer het Debian-pakket qemu-utils)",
     true},
    {"UnreachableServer",
     {"nbdfuse"},
     "nbd+unix:///?socket={dir}/nobody.sock",
     "nbd+unix:///?socket={dir}/nobody.sock is niet te openen: nbdfuse stopte meteen"},
    {"PasswordInTheUri",
     {"nbdkit", "nbdfuse"},
     "ssh://root:secret@127.0.0.1/disk.img",
     "ssh://root:secret@127.0.0.1/disk.img bevat een wachtwoord: qdm gebruikt alleen je eigen "
     "ssh-sleutels en known_hosts"},
};

class SourceRefusalTest : public DiskSourcesTest,
                          public testing::WithParamInterface<SourceRefusalCase> {};

std::string withTestDir(std::string text, const fs::path& dir) {
    for (std::size_t at = text.find("{dir}"); at != std::string::npos; at = text.find("{dir}"))
        text.replace(at, 5, dir.string());
    return text;
}

TEST_P(SourceRefusalTest, SaysWhyWithStatus2AndLeavesNothingRunning) {
    const SourceRefusalCase& test = GetParam();
    if (const std::string missing = missingTools(test.tools); !missing.empty()) {
        std::fprintf(stderr, "*** SKIPPED: the test needs%s ***\n", missing.c_str());
        GTEST_SKIP() << "the test needs" << missing;
    }
    std::optional<disks::HelperProcess> locker;
    if (test.tools.front() == "qemu-img") {
        disks::runTool(
            {"qemu-img", "create", "-q", "-f", "qcow2", (testDir() / "locked.qcow2"), "1M"});
        disks::runTool(
            {"qemu-img", "create", "-q", "-f", "qcow2", (testDir() / "plain.qcow2"), "1M"});
        disks::runTool({"qemu-img", "create", "-q", "-f", "qed", (testDir() / "old.qed"), "1M"});
    }
    if (test.name == std::string("LockedImage")) {
        // qemu-nbd holds the image open for writing, as a running VM does.
        locker.emplace(
            disks::HelperProcess::start({disks::findInPath("qemu-nbd", disks::kStandardPath),
                                         "--socket=" + (testDir() / "lock.sock").string(),
                                         "--pid-file=" + (testDir() / "lock.pid").string(), "-f",
                                         "qcow2", (testDir() / "locked.qcow2").string()},
                                        (testDir() / "lock.log").string()));
        ASSERT_TRUE(locker->waitUntil([&] { return !firstLine(testDir() / "lock.pid").empty(); },
                                      kSettleTimeout));
    }
    FakeTools tools(testDir() / "tools");
    tools.link("qemu-img");

    sandbox::SandboxOptions options;
    options.argv = {kQdmProgram, withTestDir(test.argument, testDir())};
    options.machineDev = true;
    options.workingDirectory = testDir();
    options.environment = {
        "PATH=" + (test.onlyQemuImg ? tools.alone() : std::string(disks::kStandardPath)),
        "LC_ALL=C"};
    options.inputFile = "/dev/null";
    options.outputFile = testDir() / "qdm.log";
    sandbox::SandboxProcess qdm = sandbox::SandboxProcess::start(options);
    const pid_t pid = qdm.pid();
    const auto status = qdm.wait(kExitTimeout);
    ASSERT_TRUE(status) << "qdm still runs";
    EXPECT_EQ(status->text(), "exit status 2");
    const std::string output = fileText(testDir() / "qdm.log");
    EXPECT_NE(output.find(std::string("qdm: ") + withTestDir(test.message, testDir())),
              std::string::npos)
        << output;
    EXPECT_EQ(std::count(output.begin(), output.end(), '\n'), 1) << output;
    EXPECT_TRUE(helpersOf(pid).processes.empty()) << "a helper of qdm still runs";
}

INSTANTIATE_TEST_SUITE_P(Sources, SourceRefusalTest, testing::ValuesIn(kRefusals), CaseName());

} // namespace
} // namespace e2e
