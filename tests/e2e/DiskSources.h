#pragma once

// What the tests of disks that are no raw image share: the tools they need, what qdm started for
// a disk as seen from outside, and a fixture that opens such disks and ends the run.

#include "tests/e2e/DiskSteps.h"
#include "tests/harness/Eventually.h"
#include "tests/harness/QdmTest.h"

#include "disks/ToolRun.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/types.h>
#include <vector>

namespace e2e {

constexpr std::uint64_t kGuestSectors = 4096;

std::string firstLine(const std::filesystem::path& path);

// The tools a test needs that this machine lacks, as the line of its skip; "" when all are here.
std::string missingTools(const std::vector<std::string>& tools);

#define SKIP_WITHOUT(...)                                                                          \
    if (const std::string missing = missingTools({__VA_ARGS__}); !missing.empty()) {               \
        std::fprintf(stderr, "*** SKIPPED: the test needs%s ***\n", missing.c_str());              \
        GTEST_SKIP() << "the test needs" << missing;                                               \
    }

// What qdm started for its disks, seen from outside while it runs: its children (the helpers)
// and the loop devices it holds open.
struct Helpers {
    std::vector<pid_t> processes;
    std::vector<std::string> loops; // loop0, loop7, ...
};

Helpers helpersOf(pid_t qdm);

// Nothing that qdm started for `served` (the name of the file it served) is left: its helpers
// ended, and no loop device is over a file of that name any more.
testing::AssertionResult nothingLeft(const Helpers& helpers, const std::string& served);

class DiskSourcesTest : public QdmTest {
protected:
    QdmRun& open(const std::vector<std::string>& arguments) {
        return start({}, {.arguments = arguments});
    }

    // The pattern image as a VM image of `format`, under a name that says nothing of it.
    std::filesystem::path guestImage(const std::string& format, const std::string& name) {
        const std::filesystem::path raw = makeImage("guest.raw", kGuestSectors);
        const std::filesystem::path image = testDir() / name;
        std::vector<std::string> convert = {"qemu-img", "convert", "-f", "raw", "-O", format};
        if (format == "vpc") convert.insert(convert.end(), {"-o", "force_size=on"});
        convert.insert(convert.end(), {raw.string(), image.string()});
        disks::runTool(convert);
        return image;
    }

    // Esc, status 0, and nothing of the helpers left.
    void end(QdmRun& run, const std::string& served) {
        const Helpers helpers = helpersOf(run.pid());
        run.x().tap("Escape");
        const auto status = run.waitForExit();
        ASSERT_TRUE(status) << "qdm still runs";
        EXPECT_EQ(status->text(), "exit status 0");
        EXPECT_TRUE(eventually([&] { return bool(nothingLeft(helpers, served)); }))
            << nothingLeft(helpers, served).message();
    }

    // The raw guest with its first byte 0x41, as an edit of it should leave the guest's disk.
    std::filesystem::path editedGuest() {
        const std::filesystem::path expected = testDir() / "expected.raw";
        std::filesystem::copy_file(testDir() / "guest.raw", expected);
        std::fstream(expected, std::ios::binary | std::ios::in | std::ios::out).put('\x41');
        return expected;
    }
};

} // namespace e2e
