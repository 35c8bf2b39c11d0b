// qdm DISK...: the command lines it refuses, with status 2 and nothing attached or mounted.

#include "tests/e2e/DiskArguments.h"
#include "tests/support/CaseName.h"

#include "sandbox/SandboxProcess.h"

#include <sstream>
#include <string>
#include <vector>

namespace e2e {
namespace {

namespace fs = std::filesystem;

constexpr const char* kQdmProgram = QDM_PROGRAM;

// A command line qdm refuses: the message, status 2, and nothing attached or mounted.
struct RefusalCase {
    // Becomes part of the test's name through CaseName.
    const char* name;
    std::vector<std::string> arguments; // relative to the test's directory
    // Must follow "qdm: " directly in the output.
    const char* message;
    std::vector<std::string> prefix = {}; // runs qdm, as another user for one
};

// The cases use files that the test below makes anew for each of them. NineDisks names one disk
// nine times and still expects the message about the number, so the limit has to be checked before
// duplicates. SameDiskTwice goes through a symbolic link, which comparing the names alone would
// not catch.
const std::vector<RefusalCase> kRefusalCases = {
    {"Missing", {"missing.img"}, "missing.img bestaat niet"},
    {"Directory", {"work"}, "work is een map, geen disk of disk-image"},
    {"CharacterDevice", {"/dev/null"}, "/dev/null is een tekenapparaat"},
    {"NotWholeSectors", {"odd.img"}, "odd.img is 1000 bytes lang, geen veelvoud van 512"},
    {"Empty", {"empty.img"}, "empty.img is leeg"},
    {"SameDiskTwice", {"disk.img", "link.img"}, "link.img is dezelfde disk als disk.img"},
    {"NineDisks",
     {"disk.img", "disk.img", "disk.img", "disk.img", "disk.img", "disk.img", "disk.img",
      "disk.img", "disk.img"},
     "te veel disks: ten hoogste 8"},
    {"NotRoot",
     {"disk.img"},
     "disks openen kan alleen als root",
     {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"}},
};

class DiskRefusalTest : public DiskArgumentsTest,
                        public testing::WithParamInterface<RefusalCase> {};

// The mount points of the machine's namespace where a private /dev or an image's mount that
// escaped would show: /dev and anything under the test's directory.
std::vector<std::string> mountsWhereQdmCouldLeaveThem(const fs::path& testDir) {
    // Holds whole lines of the table and not just the mount points, so a mount that was replaced
    // by another at the same place shows up as a difference too.
    std::vector<std::string> points;
    std::istringstream table(fileText("/proc/self/mountinfo"));
    for (std::string line; std::getline(table, line);) {
        std::istringstream fields(line);
        // The fifth field of a mountinfo line is the mount point; the four before it are read to
        // get there.
        std::string id, parent, numbers, root, point;
        fields >> id >> parent >> numbers >> root >> point;
        if (point == "/dev" || point.starts_with(testDir.string())) points.push_back(line);
    }
    return points;
}

TEST_P(DiskRefusalTest, SaysWhyWithStatus2AndLeavesNothingBehind) {
    const RefusalCase& test = GetParam();
    partitionedImage("disk.img", false);
    fs::create_symlink("disk.img", testDir() / "link.img");
    // Two sectors are 1024 bytes; cut to 1000 they are no multiple of 512.
    fs::resize_file(makeImage("odd.img", 2), 1000);
    makeImage("empty.img", 0);
    // NotRoot runs as user 65534, who has to get into this directory for the refusal to be about
    // root and not about the files.
    fs::permissions(testDir(), fs::perms::all, fs::perm_options::add);
    // The machine may well have a mount on /dev already, so the lines are compared with those from
    // before the run instead of with an empty list.
    const std::vector<std::string> mountsBefore = mountsWhereQdmCouldLeaveThem(testDir());

    sandbox::SandboxOptions options;
    // The prefix comes first, so that setpriv starts qdm with its arguments; without a prefix qdm
    // itself is argv[0].
    options.argv = test.prefix;
    options.argv.push_back(kQdmProgram);
    options.argv.insert(options.argv.end(), test.arguments.begin(), test.arguments.end());
    options.machineDev = true;
    options.workingDirectory = testDir();
    options.environment = {"PATH=/usr/sbin:/usr/bin:/sbin:/bin", "LC_ALL=C"};
    // A question asked by mistake meets the end of the input instead of waiting for an answer.
    options.inputFile = "/dev/null";
    options.outputFile = testDir() / "qdm.log";
    sandbox::SandboxProcess qdm = sandbox::SandboxProcess::start(options);
    const auto status = qdm.wait(kExitTimeout);
    ASSERT_TRUE(status) << "qdm still runs";
    EXPECT_EQ(status->text(), "exit status 2");
    const std::string output = fileText(testDir() / "qdm.log");
    EXPECT_NE(output.find(std::string("qdm: ") + test.message), std::string::npos) << output;
    // Several cases name the valid disk.img as well, so a refusal that came too late could have
    // attached it.
    EXPECT_TRUE(loopsUnder(testDir()).empty()) << "a loop device is attached";
    EXPECT_EQ(mountsWhereQdmCouldLeaveThem(testDir()), mountsBefore) << "a mount is left";
}

INSTANTIATE_TEST_SUITE_P(CommandLines, DiskRefusalTest, testing::ValuesIn(kRefusalCases),
                         CaseName());

} // namespace
} // namespace e2e
