// F10 over a 256 MiB disk with 100 unreadable sectors in ten runs, against the same search over
// the same image with none bad, in turn in one run: both disks served alike (nbdkit's file
// plugin with its ddrescue filter, which fails reads where a map says, nbdfuse, a loop device
// with direct I/O), as hda and hdb of one program. Each search from sector 0 for a pattern that
// is not there, so that it reads the whole disk; with the caches dropped before each, and the
// editor's own map of the bad disk removed first (the search meets the bad sectors afresh) or
// kept (it knows them from the search before).

#include "bench/Figures.h"
#include "bench/Sections.h"

#include "tests/harness/FailingDisk.h"
#include "tests/harness/QdmRun.h"
#include "tests/harness/ScreenChecks.h"
#include "tests/support/TempDir.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

namespace bench {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::uint64_t kDeviceBytes = std::uint64_t{256} << 20;
constexpr std::uint64_t kRuns = 10;
constexpr std::uint64_t kRunSectors = 10;
constexpr int kRounds = 5;

void writeImage(const std::filesystem::path& path) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    std::vector<std::uint64_t> block(1 << 17);
    std::uint64_t state = 0x2545F4914F6CDD1Du;
    for (std::uint64_t written = 0; written < kDeviceBytes; written += block.size() * 8) {
        for (std::uint64_t& word : block) {
            state ^= state << 13;
            state ^= state >> 7;
            state ^= state << 17;
            word = state;
        }
        out.write(reinterpret_cast<const char*>(block.data()),
                  static_cast<std::streamsize>(block.size() * 8));
    }
}

// A GNU ddrescue map of the image: all copied but for `bad`, runs of first sector and count.
void writeMap(const std::filesystem::path& path,
              const std::vector<std::pair<std::uint64_t, std::uint64_t>>& bad) {
    std::ofstream out(path, std::ios::trunc);
    char line[80];
    out << "# Mapfile\n0x00000000     +               1\n";
    std::uint64_t at = 0;
    const auto block = [&](std::uint64_t from, std::uint64_t to, char status) {
        std::snprintf(line, sizeof line, "0x%08llX  0x%08llX  %c\n",
                      static_cast<unsigned long long>(from),
                      static_cast<unsigned long long>(to - from), status);
        out << line;
    };
    for (const auto& [first, count] : bad) {
        if (first * 512 > at) block(at, first * 512, '+');
        block(first * 512, (first + count) * 512, '-');
        at = (first + count) * 512;
    }
    if (at < kDeviceBytes) block(at, kDeviceBytes, '+');
}

void dropCaches() {
    ::sync();
    std::ofstream("/proc/sys/vm/drop_caches") << "3\n";
}

e2e::ScreenCheck noticeBegins(const std::string& text) {
    return [text](const e2e::ScreenImage& screen) { return e2e::showsText(screen, 35, text); };
}

class BadSectorBenchmark {
public:
    BadSectorBenchmark() {
        std::filesystem::create_directory(dir_.path() / "work");
        image_ = dir_.path() / "disk.img";
        writeImage(image_);
        // Ten runs of ten, spread over the disk, none at its start or end.
        for (std::uint64_t i = 0; i < kRuns; ++i)
            bad_.emplace_back((i + 1) * (kDeviceBytes / 512) / (kRuns + 2) + 777 * i, kRunSectors);
        writeMap(dir_.path() / "bad.map", bad_);
        writeMap(dir_.path() / "good.map", {});
        badDisk_.emplace(image_, dir_.path() / "bad.map");
        goodDisk_.emplace(image_, dir_.path() / "good.map");
        const disks::LoopOptions loop{.readOnly = true, .directIo = true};
        run_.emplace(dir_.path(), dir_.path() / "work",
                     std::vector<e2e::QdmDrive>{{"hda", badDisk_->file(), loop},
                                                {"hdb", goodDisk_->file(), loop}});
        run_->waitForScreen(noticeBegins(" F1=Help"));
    }

    void run() {
        std::printf("badsectors: F10 over %llu MiB with %llu unreadable sectors in %llu runs "
                    "(hda) against the same image with none bad (hdb), both through nbdkit's "
                    "ddrescue filter, nbdfuse and a loop device with direct I/O, caches dropped "
                    "before each search\n",
                    static_cast<unsigned long long>(kDeviceBytes >> 20),
                    static_cast<unsigned long long>(kRuns * kRunSectors),
                    static_cast<unsigned long long>(kRuns));
        std::vector<double> none, fresh, known;
        // In turn, and in the other order every other round: neither always runs first.
        for (int round = 0; round < kRounds; ++round) {
            for (int turn = 0; turn < 3; ++turn) {
                switch ((turn + round) % 3) {
                case 0: none.push_back(search("b", "hdb")); break;
                case 1:
                    std::filesystem::remove(dir_.path() / "work" / "rsk01.map");
                    fresh.push_back(search("a", "hda"));
                    break;
                default: known.push_back(search("a", "hda")); break;
                }
            }
        }
        const auto line = [&](const char* name, const std::vector<double>& took) {
            std::printf("  %-28s p50 %s ms (%s–%s) = %s × none bad over %d rounds (goal at most "
                        "1.5)\n",
                        name, fixed(median(took), 0).c_str(),
                        fixed(percentile(took, 0.0), 0).c_str(),
                        fixed(percentile(took, 1.0), 0).c_str(),
                        fixed(median(took) / median(none), 2).c_str(), kRounds);
        };
        std::printf("  none bad                     p50 %s ms (%s–%s) over %d rounds\n",
                    fixed(median(none), 0).c_str(), fixed(percentile(none, 0.0), 0).c_str(),
                    fixed(percentile(none, 1.0), 0).c_str(), kRounds);
        line("100 bad, met afresh", fresh);
        line("100 bad, known from the map", known);
    }

private:
    // Drive `key`, Home, F10 and a pattern that is not there; from Enter to the outcome drawn.
    double search(const std::string& key, const std::string& device) {
        run_->x().tap(key);
        expect(
            [device](const e2e::ScreenImage& screen) {
                return e2e::showsText(screen, 2, " " + device + " ", 11);
            },
            "the drive key");
        run_->x().tap("Home");
        expect(noticeBegins(" F1=Help"), "Home");
        run_->x().tap("F10");
        const std::string prompt = " Zoeken naar (hex-bytes of \"tekst\"): ? ";
        expect(noticeBegins(prompt), "F10");
        run_->x().type("\"nergens te vinden\"");
        expect(noticeBegins(prompt + "\"nergens te vinden\""), "the pattern");
        dropCaches();
        const auto start = Clock::now();
        run_->x().tap("Return");
        std::string end = " Niet gevonden van byte 1 tot het einde van " + device;
        if (device == "hda")
            end += "; " + std::to_string(kRuns * kRunSectors) + " onleesbare sectoren overgeslagen";
        expect(noticeBegins(end), "the search", std::chrono::seconds(300));
        return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    }

    void expect(const e2e::ScreenCheck& check, const char* after,
                std::chrono::milliseconds timeout = e2e::kSettleTimeout) {
        if (auto shown = run_->waitForScreen(check, timeout); !shown)
            std::printf("  after %s: %s\n", after, shown.message());
    }

    TempDir dir_;
    std::filesystem::path image_;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> bad_;
    std::optional<e2e::FailingDisk> badDisk_;
    std::optional<e2e::FailingDisk> goodDisk_;
    std::optional<e2e::QdmRun> run_;
};

} // namespace

void badSectorSection(const BenchOptions&) {
    if (const auto why = e2e::FailingDisk::unavailable()) {
        std::printf("badsectors: skipped, %s\n", why->c_str());
        return;
    }
    BadSectorBenchmark benchmark;
    benchmark.run();
}

} // namespace bench
