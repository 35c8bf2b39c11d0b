// F10 over a 2 GiB loop device, the pattern near its end, against dd reading the same device to
// /dev/null in the program's own place, interleaved in one run: with the device in the page
// cache and after dropping the caches. Then how long Esc takes to stop a search.

#include "bench/CommandFloor.h"
#include "bench/Figures.h"
#include "bench/Sections.h"

#include "tests/harness/QdmRun.h"
#include "tests/harness/ScreenChecks.h"
#include "tests/support/TempDir.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace bench {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::uint64_t kDeviceBytes = std::uint64_t{2} << 30;
constexpr std::uint64_t kPatternAt = kDeviceBytes - 4096 + 100;
constexpr const char* kPattern = "QDMZOEK!";
constexpr int kRounds = 3;
constexpr int kStops = 7;

double msSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Filled with bytes that look like data rather than a hole, so that a read after dropping the
// caches reaches the disk underneath.
void writeImage(const std::filesystem::path& path) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    std::vector<std::uint64_t> block(1 << 17);
    std::uint64_t state = 0x9E3779B97F4A7C15u;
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
    out.seekp(static_cast<std::streamoff>(kPatternAt));
    out << kPattern;
}

void dropCaches() {
    ::sync();
    std::ofstream("/proc/sys/vm/drop_caches") << "3\n";
}

e2e::ScreenCheck noticeBegins(const std::string& text) {
    return [text](const e2e::ScreenImage& screen) { return e2e::showsText(screen, 35, text); };
}

class SearchBenchmark {
public:
    SearchBenchmark() {
        std::filesystem::create_directory(dir_.path() / "work");
        image_ = dir_.path() / "search.img";
        writeImage(image_);
        run_.emplace(dir_.path(), dir_.path() / "work",
                     std::vector<e2e::QdmDrive>{{"hda", image_}});
        run_->waitForScreen(noticeBegins(" F1=Help"));
        floor_.emplace(FloorPlace{run_->pid(), {}, {}, {}});
    }

    void run() {
        std::printf("search: F10 for %zu bytes at byte %llu of a %llu-byte loop device, from "
                    "sector 0, beside \"%s\" in the program's place\n",
                    std::string(kPattern).size(), static_cast<unsigned long long>(kPatternAt),
                    static_cast<unsigned long long>(kDeviceBytes), ddLine().c_str());
        floor_->run(ddLine()); // into the cache
        compare("cached", false);
        compare("uncached", true);
        stops();
    }

private:
    static std::string ddLine() { return "dd if=/dev/hda of=/dev/null bs=4M status=none"; }

    // Home, F10 and the pattern typed, with the entry seen on the row before Enter: keys typed
    // while a search runs are dropped, and the row then no longer shows an earlier notice.
    void typePattern(const std::string& pattern) {
        run_->x().tap("Home");
        expect(" F1=Help", "Home");
        run_->x().tap("F10");
        const std::string prompt = " Zoeken naar (hex-bytes of \"tekst\"): ? ";
        expect(prompt, "F10");
        run_->x().type("\"" + pattern + "\"");
        expect(prompt + "\"" + pattern + "\"", "the pattern");
    }

    void expect(const std::string& row, const char* after) {
        if (auto shown = run_->waitForScreen(noticeBegins(row)); !shown)
            std::printf("  after %s: %s\n", after, shown.message());
    }

    // From the Enter that starts it to the notice of the match read back from the window.
    double search() {
        typePattern(kPattern);
        const auto start = Clock::now();
        run_->x().tap("Return");
        const std::string found = " Gevonden op byte " + std::to_string(kPatternAt) + " ";
        if (!run_->waitForScreen(noticeBegins(found), std::chrono::seconds(120)))
            std::printf("  the search did not report the match\n");
        return msSince(start);
    }

    void compare(const char* name, bool uncached) {
        std::vector<double> dd;
        std::vector<double> found;
        for (int round = 0; round < kRounds; ++round) {
            if (uncached) dropCaches();
            dd.push_back(floor_->run(ddLine()));
            if (uncached) dropCaches();
            found.push_back(search());
        }
        const double bytes = static_cast<double>(kDeviceBytes);
        const double searchMs = median(found);
        const double ddMs = median(dd);
        std::printf("  %-8s search p50 %s ms (%s GB/s), dd p50 %s ms (%s GB/s): %s × dd over "
                    "%d rounds (goal at most 1.25)\n",
                    name, fixed(searchMs, 0).c_str(), fixed(bytes / searchMs / 1e6, 2).c_str(),
                    fixed(ddMs, 0).c_str(), fixed(bytes / ddMs / 1e6, 2).c_str(),
                    fixed(searchMs / ddMs, 2).c_str(), kRounds);
    }

    // From Esc to the notice that says the search stopped, read back from the window: an upper
    // bound, since reading the window back takes its own milliseconds.
    void stops() {
        std::vector<double> stopped;
        for (int i = 0; i < kStops; ++i) {
            typePattern("niet aanwezig");
            run_->x().tap("Return");
            if (auto going = run_->waitForScreen(noticeBegins(" Zoeken op hda: ")); !going) {
                std::printf("  the search did not start: %s\n", going.message());
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            const auto start = Clock::now();
            run_->x().tap("Escape");
            if (!run_->waitForScreen(noticeBegins(" Zoeken gestopt bij byte ")))
                std::printf("  Esc did not stop the search\n");
            stopped.push_back(msSince(start));
        }
        std::printf("  Esc to \"gestopt\" on screen p50 %s ms, max %s ms over %d stops (goal "
                    "under 50 ms)\n",
                    fixed(median(stopped), 1).c_str(), fixed(percentile(stopped, 1.0), 1).c_str(),
                    kStops);
    }

    TempDir dir_;
    std::filesystem::path image_;
    std::optional<e2e::QdmRun> run_;
    std::optional<CommandFloor> floor_;
};

} // namespace

void searchSection(const BenchOptions&) {
    SearchBenchmark benchmark;
    benchmark.run();
}

} // namespace bench
