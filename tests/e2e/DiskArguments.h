#pragma once

// What the tests of disks given on the command line share: images partitioned by sfdisk, MBR
// and GPT, with partitions in and out of the keys' reach, the loop devices over them, and a
// fixture that opens them and ends the run.

#include "tests/e2e/DiskSteps.h"
#include "tests/harness/Eventually.h"
#include "tests/harness/QdmTest.h"

#include "disks/ToolRun.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace e2e {

// The loop devices whose backing file lies under `directory`.
std::vector<std::string> loopsUnder(const std::filesystem::path& directory);

// Twelve partitions, the 10th out of the keys' reach, the 11th behind "t" "1".
std::string gptScript();

std::uint64_t gptStart(int number);

// Room for each logical partition's own boot record before it.
constexpr std::uint64_t mbrLogicalStart(int number) {
    return static_cast<std::uint64_t>(2750 + 400 * (number - 5));
}

// Partition 1, the extended partition 2 with the logical partitions 5 to 11, at starts whose
// pattern bytes differ from those of every other start.
std::string mbrScript();

constexpr std::uint64_t kDiskSectors = 8192;

class DiskArgumentsTest : public QdmTest {
protected:
    std::filesystem::path partitionedImage(const std::string& name, bool gpt) {
        const std::filesystem::path image = makeImage(name, kDiskSectors);
        disks::runTool({"sfdisk", "-q", image.string()}, gpt ? gptScript() : mbrScript());
        return image;
    }

    QdmRun& open(const std::vector<std::string>& arguments) {
        return start({}, {.arguments = arguments});
    }

    // Esc, and of the loop devices over the test's images only the test's own, `kept`, are left.
    void end(QdmRun& run, std::size_t kept = 0) {
        run.x().tap("Escape");
        const auto status = run.waitForExit();
        ASSERT_TRUE(status) << "qdm still runs";
        EXPECT_EQ(status->text(), "exit status 0");
        EXPECT_TRUE(eventually([&] { return loopsUnder(testDir()).size() == kept; }))
            << "loop devices are left attached";
    }
};

} // namespace e2e
