/*
 * Checks how a device's size is obtained: a command writes it to a file, and the text is then read
 * strictly as one decimal number. A failure at either step gives no value, which stays distinct
 * from a size of 0. The command runner is passed in, so the tests choose the exit status and the
 * output themselves.
 */
#include "host/DeviceSize.h"

#include "tests/support/WorkDirectory.h"

#include <gtest/gtest.h>

#include <filesystem>

using host::probeDeviceBytes;
using host::readSizeOutput;

namespace {

TEST(SizeOutput, IsTheNumberTheToolPrinted) {
    const std::pair<const char*, std::optional<std::uint64_t>> cases[] = {
        {"10000000000\n", 10000000000u},
        {"13194139533312\n", 13194139533312u}, // 12 TiB
        {"512", 512u},
        {"0\n", 0u},
        {"", std::nullopt},
        {"\n", std::nullopt},
        {"blockdev: cannot open\n", std::nullopt},
        {"-512\n", std::nullopt},
        {"12 bytes\n", std::nullopt},
        {"99999999999999999999\n", std::nullopt}, // more than 64 bits
    };
    for (const auto& [output, bytes] : cases)
        EXPECT_EQ(readSizeOutput(output), bytes) << output;
}

struct SizeRun {
    int status;
    const char* output; // nullptr: the tool left no file
    std::optional<std::uint64_t> bytes;
};

TEST(ProbeDeviceBytes, RunsTheToolAndRemovesItsOutput) {
    const SizeRun runs[] = {
        {0, "1500000000000\n", 1500000000000u},
        {1, "", std::nullopt},
        {0, nullptr, std::nullopt},
        {1, "4096\n", std::nullopt}, // a failed run counts as failed, whatever it printed
    };
    for (const SizeRun& run : runs) {
        WorkDirectory work;
        std::string ran;
        const auto bytes = probeDeviceBytes(
            [&](const std::string& command) {
                ran = command;
                // Does what the redirection in the command would do; with a null output there is
                // no file to read.
                if (run.output) writeFile("rsk01.siz", run.output);
                return run.status;
            },
            "sdb3");
        EXPECT_EQ(ran, "blockdev --getsize64 /dev/sdb3 > rsk01.siz");
        EXPECT_EQ(bytes, run.bytes) << run.status << " " << (run.output ? run.output : "-");
        // The file must be gone after a failed run too, so that a later probe can't read an old
        // size.
        EXPECT_FALSE(std::filesystem::exists("rsk01.siz"));
    }
}

} // namespace
