// What a confirmed write costs against the bare dd it replaced, and what the direct sector read
// of every redraw costs against the buffered one: each timed the way the program runs it, through
// runShell, over a loop device of a scratch image, side by side in one run.

#include "bench/Figures.h"
#include "bench/Sections.h"

#include "host/Commands.h"
#include "host/Journal.h"
#include "host/SectorWrite.h"
#include "host/Shell.h"
#include "host/WorkFiles.h"

#include "disks/LoopDevice.h"
#include "tests/harness/DiskImage.h"
#include "tests/support/WorkDirectory.h"

#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace bench {

namespace {

constexpr int kRounds = 40;
constexpr std::uint64_t kImageSectors = 4096;

std::vector<double> timed(const std::function<void(int round)>& step) {
    std::vector<double> samples;
    for (int round = 0; round < kRounds; ++round) {
        const auto began = std::chrono::steady_clock::now();
        step(round);
        samples.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - began)
                .count());
    }
    return samples;
}

void print(const char* what, const std::vector<double>& samples, double bareMs) {
    std::printf("  %-46s median %s, p90 %s ms\n", what,
                againstCommand(median(samples), bareMs, "bare dd").c_str(),
                fixed(percentile(samples, 0.9), 2).c_str());
}

// Each round a sector of its own, with other bytes than the round before.
void putInBufferFile(int round) {
    std::ofstream(kBufferFileName, std::ios::binary | std::ios::trunc)
        << std::string(512, static_cast<char>('A' + round % 26));
}

} // namespace

void writeSection(const BenchOptions&) {
    const WorkDirectory work;
    e2e::writePatternImage("disk.img", kImageSectors);
    const disks::LoopDevice loop = disks::LoopDevice::attach("disk.img");
    const std::string device = "loop" + std::to_string(loop.number());
    const auto sector = [](int round) { return std::to_string(100 + round); };
    const auto bareWrite = [&](int round) {
        return std::string("dd if=") + kBufferFileName + " of=/dev/" + device +
               " bs=512 count=1 seek=" + sector(round);
    };

    std::printf("write: %d rounds over %s, in %s\n", kRounds, loop.path().c_str(),
                work.path().c_str());
    const std::vector<double> bare = timed([&](int round) {
        putInBufferFile(round);
        runShell(bareWrite(round) + " 2>/dev/null");
    });
    const double bareMs = median(bare);
    print("bare write (dd bs=512 count=1 seek=N)", bare, bareMs);
    print("write with conv=notrunc,nocreat,fsync", timed([&](int round) {
              putInBufferFile(round);
              runShell(writeSectorCommand(device, sector(round)) + " 2>/dev/null");
          }),
          bareMs);
    const CommandRunner quiet = [](const std::string& line) {
        return runShell("{ " + line + "; } 2>/dev/null");
    };
    print("confirmed write (journal + write + read-back)", timed([&](int round) {
              putInBufferFile(round + 1);
              writeSectorJournaled(quiet, kJournalFileName, device, sector(round));
          }),
          bareMs);
    print("buffered sector read (dd skip=N)", timed([&](int round) {
              runShell("dd if=/dev/" + device + " of=" + kBufferFileName +
                       " bs=512 count=1 skip=" + sector(round) + " 2>/dev/null");
          }),
          bareMs);
    print("direct sector read of every redraw",
          timed([&](int round) { quiet(readSectorCommand(device, sector(round))); }), bareMs);
    std::printf("  journal after the run: %zu records\n", readJournal(kJournalFileName).size());
}

} // namespace bench
