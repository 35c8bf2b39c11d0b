// qdm --list: the disks it would open, and the kinds of disk with the packages each needs.

#include "tests/e2e/DiskArguments.h"

#include "disks/Environment.h"
#include "disks/LoopDevice.h"
#include "disks/ToolRun.h"

#include <string>
#include <vector>

namespace e2e {
namespace {

namespace fs = std::filesystem;

constexpr const char* kQdmProgram = QDM_PROGRAM;

TEST_F(DiskArgumentsTest, ListNamesEachDiskWithItsSizeAndTheCommandThatOpensIt) {
    const fs::path image = makeImage("listed.img", 6144);
    const disks::LoopDevice loop = disks::LoopDevice::attach(image);
    const std::string list = disks::runTool({kQdmProgram, "--list"});
    std::string line;
    for (std::size_t at = 0; at < list.size();) {
        const std::size_t end = list.find('\n', at);
        const std::string candidate = list.substr(at, end - at);
        if (candidate.starts_with(loop.path() + " ")) line = candidate;
        at = end == std::string::npos ? list.size() : end + 1;
    }
    ASSERT_FALSE(line.empty()) << list;
    EXPECT_NE(line.find(" 3 MiB "), std::string::npos) << line;
    EXPECT_NE(line.find(" loop device"), std::string::npos) << line;
    EXPECT_TRUE(line.ends_with("qdm " + loop.path())) << line;
}

// The kinds of DISK besides the machine's own, each with the packages it needs: those missing in
// the PATH qdm finds its tools in are named.
TEST_F(DiskArgumentsTest, ListNamesEveryKindOfDiskAndThePackagesMissingForIt) {
    const fs::path empty = testDir() / "no-tools";
    fs::create_directory(empty);
    struct Case {
        const char* path;
        std::vector<std::string> lines;
    };
    const std::vector<Case> cases = {
        {disks::kStandardPath,
         {"  device  qdm /dev/sdb\n", "  raw     qdm schijf.img", "  qcow2   qdm vm.qcow2",
          "  E01     qdm bewijs.E01", "  nbd     qdm nbd://HOST[:POORT]/EXPORT",
          "  ssh     qdm ssh://[GEBRUIKER@]HOST[:POORT]/PAD"}},
        {empty.c_str(),
         {"  device  qdm /dev/sdb\n", "pakket qemu-utils (ontbreekt: qemu-utils)\n",
          "pakket ewf-tools, fuse3 (ontbreekt: ewf-tools, fuse3)\n",
          "pakket nbdkit, libnbd-bin, fuse3 (ontbreekt: nbdkit, libnbd-bin, fuse3)\n"}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.path);
        const std::string list =
            disks::runTool({kQdmProgram, "--list"}, "", {std::string("PATH=") + test.path});
        for (const std::string& line : test.lines)
            EXPECT_NE(list.find(line), std::string::npos) << line << " in:\n" << list;
    }
}

} // namespace
} // namespace e2e
