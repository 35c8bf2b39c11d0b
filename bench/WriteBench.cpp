// What a confirmed write costs against the bare dd it replaced, split into its parts, and what the
// direct sector read of every redraw costs against the buffered one: each timed the way the
// program runs it, through runShell, over a loop device of a scratch image, taking turns in one
// run.

#include "bench/Figures.h"
#include "bench/Sections.h"

#include "host/Commands.h"
#include "host/Journal.h"
#include "host/SectorWrite.h"
#include "host/Shell.h"
#include "host/ShellDisks.h"
#include "host/WorkFiles.h"

#include "disks/LoopDevice.h"
#include "tests/harness/DiskImage.h"
#include "tests/support/WorkDirectory.h"

#include <chrono>
#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

using host::appendJournal;
using host::CommandRunner;
using host::JournalRecord;
using host::kBufferFileName;
using host::kJournalFileName;
using host::readJournal;
using host::readSectorCommand;
using host::runShell;
using host::writeSectorCommand;
using host::writeSectorJournaled;

namespace bench {

namespace {

constexpr int kRounds = 40;
constexpr std::uint64_t kImageSectors = 4096;

// One way of writing or reading a sector, timed each round.
struct Variant {
    const char* what;
    std::function<void(const std::string& sector, char fill)> step;
    std::vector<double> samples{};
};

// The buffer file for a write: a whole sector of `fill`.
void putInBufferFile(char fill) {
    std::ofstream(kBufferFileName, std::ios::binary | std::ios::trunc) << std::string(512, fill);
}

// Every variant once a round, each round starting one further along, so that each takes every
// place in the order and none gets the quiet or the busy moments of the machine to itself. Each
// has sectors of its own, a new one each round, written with other bytes than before.
void runRounds(std::vector<Variant>& variants) {
    const std::size_t count = variants.size();
    for (int round = 0; round < kRounds; ++round) {
        for (std::size_t i = 0; i < count; ++i) {
            const std::size_t which = (static_cast<std::size_t>(round) + i) % count;
            const std::string sector = std::to_string(100 + which * kRounds + round);
            const char fill = static_cast<char>('A' + round % 26);
            const auto began = std::chrono::steady_clock::now();
            variants[which].step(sector, fill);
            variants[which].samples.push_back(
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - began)
                    .count());
        }
    }
}

std::string fileSystemOf(const std::filesystem::path& path) {
    std::string type;
    const int status = runShell("stat -f -c %T " + path.string() + " > fs.type 2>/dev/null");
    std::ifstream(std::filesystem::path("fs.type")) >> type;
    std::filesystem::remove("fs.type");
    return status == 0 && !type.empty() ? type : "unknown";
}

} // namespace

void writeSection(const BenchOptions&) {
    const WorkDirectory work;
    e2e::writePatternImage("disk.img", kImageSectors);
    const disks::LoopDevice loop = disks::LoopDevice::attach("disk.img");
    const std::string device = "loop" + std::to_string(loop.number());
    // Every command the same way: through runShell, its complaints thrown away, as the
    // program's own commands run.
    const CommandRunner quiet = [](const std::string& line) {
        return runShell("{ " + line + "; } 2>/dev/null");
    };

    std::vector<Variant> variants = {
        {"bare write (dd bs=512 count=1 seek=N)",
         [&](const std::string& sector, char fill) {
             putInBufferFile(fill);
             quiet(std::string("dd if=") + kBufferFileName + " of=/dev/" + device +
                   " bs=512 count=1 seek=" + sector);
         }},
        {"bare write with conv=fsync",
         [&](const std::string& sector, char fill) {
             putInBufferFile(fill);
             quiet(std::string("dd if=") + kBufferFileName + " of=/dev/" + device +
                   " bs=512 count=1 seek=" + sector + " conv=fsync");
         }},
        {"the write command (getss, direct, fsync)",
         [&](const std::string& sector, char fill) {
             putInBufferFile(fill);
             quiet(writeSectorCommand(device, sector));
         }},
        {"journal record alone (append, fsync x2)",
         [&](const std::string& sector, char fill) {
             JournalRecord record;
             record.device = device;
             record.sector = sector;
             record.former = std::string(512, fill);
             record.written = std::string(512, static_cast<char>(fill + 1));
             appendJournal("alone.jnl", record);
         }},
        {"confirmed write (checks+journal+write+back)",
         [&](const std::string& sector, char fill) {
             putInBufferFile(fill);
             host::ShellDisks disks{quiet};
             writeSectorJournaled(*disks.open(device), kJournalFileName, sector);
         }},
        {"buffered sector read (dd skip=N)",
         [&](const std::string& sector, char) {
             quiet("dd if=/dev/" + device + " of=" + kBufferFileName +
                   " bs=512 count=1 skip=" + sector);
         }},
        {"direct sector read of every redraw",
         [&](const std::string& sector, char) { quiet(readSectorCommand(device, sector)); }},
    };

    // Where the image and the journal lie says what their fsyncs cost: next to nothing on tmpfs.
    std::printf("write: %d rounds over %s, its image and the journal in %s (%s)\n", kRounds,
                loop.path().c_str(), work.path().c_str(), fileSystemOf(work.path()).c_str());
    runRounds(variants);
    const double bareMs = median(variants.front().samples);
    for (const Variant& variant : variants)
        std::printf("  %-44s median %s, p90 %s ms\n", variant.what,
                    againstCommand(median(variant.samples), bareMs, "bare dd").c_str(),
                    fixed(percentile(variant.samples, 0.9), 2).c_str());
    const std::size_t records = readJournal(kJournalFileName).size();
    std::printf("  journal after the run: %zu records of %d confirmed writes\n", records, kRounds);
}

} // namespace bench
