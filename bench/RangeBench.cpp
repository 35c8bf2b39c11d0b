// A run of 256 MiB saved to a file and a file written onto it, by the real program from its
// command line, against dd doing the same copy the way the program's own commands run (through
// runShell, over the same loop device, taking turns in one run); for the write also against the
// dd commands that do all the write does: the former bytes kept and synced, the write, the
// read-back. Each figure is held against the floor, the bare dd, and against the dd
// commands that do the same work to the disk and the file system. With QDM_BENCH_BASELINE naming
// another build of the program, that build takes its turns beside this one.

#include "bench/Figures.h"
#include "bench/Sections.h"

#include "host/Shell.h"

#include "disks/LoopDevice.h"
#include "tests/support/WorkDirectory.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

using host::CommandRunner;
using host::runShell;

namespace bench {

namespace {

constexpr int kRounds = 5;
constexpr std::uint64_t kRunBytes = std::uint64_t{256} << 20;
constexpr std::uint64_t kRunSectors = kRunBytes / 512;

struct Variant {
    const char* what;
    std::function<int(int round)> step; // gives the command's exit status
    std::vector<double> samples{};
    int failures = 0;
};

// Bytes that neither compress nor repeat, so that no layer can take a short cut.
void writeNoise(const std::string& name, std::uint32_t seed) {
    std::mt19937_64 random(seed);
    std::ofstream out(name, std::ios::binary | std::ios::trunc);
    std::vector<std::uint64_t> block(1 << 17);
    for (std::uint64_t done = 0; done < kRunBytes; done += block.size() * 8) {
        for (std::uint64_t& word : block)
            word = random();
        out.write(reinterpret_cast<const char*>(block.data()),
                  static_cast<std::streamsize>(block.size() * 8));
    }
}

// What each round leaves behind goes before the next: the saved files, the former bytes and the
// table copies (the journal stays, as it would).
void clearRound() {
    for (const auto& entry : std::filesystem::directory_iterator(".")) {
        const std::string name = entry.path().filename().string();
        if (name.starts_with("saved") || name.ends_with(".oud") || name.starts_with("rsk01-"))
            std::filesystem::remove(entry.path());
    }
}

void runRounds(std::vector<Variant>& variants) {
    const std::size_t count = variants.size();
    for (int round = 0; round < kRounds; ++round) {
        for (std::size_t i = 0; i < count; ++i) {
            const std::size_t which = (static_cast<std::size_t>(round) + i) % count;
            runShell("sync");
            const auto began = std::chrono::steady_clock::now();
            if (variants[which].step(round) != 0) ++variants[which].failures;
            variants[which].samples.push_back(
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - began)
                    .count());
            clearRound();
        }
    }
}

} // namespace

void rangeSection(const BenchOptions&) {
    const WorkDirectory work;
    writeNoise("disk.img", 1);
    writeNoise("a.bin", 2);
    writeNoise("b.bin", 3);
    const disks::LoopDevice loop = disks::LoopDevice::attach("disk.img");
    const std::string device = loop.path();
    const std::string program = QDM_PROGRAM;
    const CommandRunner quiet = [](const std::string& line) {
        return runShell("{ " + line + "; } >/dev/null 2>&1");
    };
    // Each round writes the other file, so that every write changes every sector.
    const auto source = [](int round) { return round % 2 ? std::string("a.bin") : "b.bin"; };
    const std::string count = std::to_string(kRunSectors);

    // Another build of the program, named by QDM_BENCH_BASELINE, taking its turns beside this
    // one: a change's before and after in one run.
    const char* baselineProgram = std::getenv("QDM_BENCH_BASELINE");
    const std::string baseline = baselineProgram ? baselineProgram : "";
    const auto save = [&](const std::string& qdm) {
        return [&, qdm](int) { return quiet(qdm + " --save 0 " + count + " saved.qdm " + device); };
    };
    const auto load = [&](const std::string& qdm) {
        return [&, qdm](int round) {
            return quiet(qdm + " --load " + source(round) + " 0 " + device + " --yes");
        };
    };

    enum Index : std::size_t {
        kDd,
        kDdSync,
        kSave,
        kDdWrite,
        kDdSteps,
        kLoad,
        kSaveBefore,
        kLoadBefore
    };
    std::vector<Variant> variants = {
        {"dd bs=4M iflag=direct, to a file",
         [&](int) { return quiet("dd if=" + device + " of=saved.dd bs=4M iflag=direct"); }},
        {"dd bs=4M iflag=direct conv=fsync, to a file",
         [&](int) {
             return quiet("dd if=" + device + " of=saved.dd bs=4M iflag=direct conv=fsync");
         }},
        {"qdm --save (SHA-256, fsync)", save(program)},
        {"dd bs=4M oflag=direct, from a file",
         [&](int round) {
             return quiet("dd if=" + source(round) + " of=" + device + " bs=4M oflag=direct");
         }},
        {"dd: former kept+fsync, write+fsync, read back",
         [&](int round) {
             return quiet(
                 "dd if=" + device +
                 " of=saved.former bs=4M iflag=direct conv=fsync && dd if=" + source(round) +
                 " of=" + device + " bs=4M oflag=direct conv=fsync && dd if=" + device +
                 " of=/dev/null bs=4M iflag=direct");
         }},
        {"qdm --load --yes (journal, tables, back)", load(program)},
    };
    if (!baseline.empty()) {
        variants.push_back({"baseline qdm --save", save(baseline)});
        variants.push_back({"baseline qdm --load --yes", load(baseline)});
    }

    std::printf("range: %d rounds of 256 MiB over %s, its image, the files and the journal in %s\n",
                kRounds, device.c_str(), work.path().c_str());
    if (!baseline.empty()) std::printf("  baseline: %s\n", baseline.c_str());
    runRounds(variants);
    const auto ms = [&](std::size_t index) { return median(variants[index].samples); };
    const auto line = [&](std::size_t index, std::size_t floor, const char* floorName) {
        std::printf("  %-46s median %s%s\n", variants[index].what,
                    againstCommand(ms(index), ms(floor), floorName).c_str(),
                    variants[index].failures ? "  (FAILED in some rounds)" : "");
    };
    // The floor is the bare dd; the work-equivalent floor does with dd all that the
    // program's copy does to the disk and the file system.
    std::printf(
        " save, against the issue's floor (bare dd) and the work-equivalent (dd with fsync):\n");
    line(kDd, kDd, "bare dd");
    line(kDdSync, kDd, "bare dd");
    line(kSave, kDd, "bare dd");
    line(kSave, kDdSync, "work-equivalent dd+fsync");
    if (!baseline.empty()) {
        line(kSaveBefore, kDd, "bare dd");
        line(kSaveBefore, kDdSync, "work-equivalent dd+fsync");
    }
    std::printf(
        " load, against the issue's floor (bare dd) and the work-equivalent (the dd steps):\n");
    line(kDdWrite, kDdWrite, "bare dd");
    line(kDdSteps, kDdWrite, "bare dd");
    line(kLoad, kDdWrite, "bare dd");
    line(kLoad, kDdSteps, "work-equivalent dd steps");
    if (!baseline.empty()) {
        line(kLoadBefore, kDdWrite, "bare dd");
        line(kLoadBefore, kDdSteps, "work-equivalent dd steps");
        std::printf("  this build ÷ the baseline: save %s, load %s\n",
                    fixed(ms(kSave) / ms(kSaveBefore), 2).c_str(),
                    fixed(ms(kLoad) / ms(kLoadBefore), 2).c_str());
    }
}

} // namespace bench
