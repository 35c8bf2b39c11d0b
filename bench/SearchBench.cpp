// F10 over a 2 GiB loop device, the pattern near its end, against dd reading the same device to
// /dev/null in the program's own place and through its own spawn for reads, interleaved in one
// run: with the device in the page cache and after dropping the caches. Then what a search of
// the last sector alone takes, and how long Esc takes to stop a search. Each time ends when
// DAMAGE reports the drawing of the notice that the window, read back, shows: reading the
// window back at intervals would add up to an interval and a readback to every figure.

#include "bench/CommandFloor.h"
#include "bench/Figures.h"
#include "bench/Sections.h"

#include "tests/harness/QdmRun.h"
#include "tests/harness/ScreenChecks.h"
#include "tests/harness/WindowWatch.h"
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
constexpr int kRounds = 5;
constexpr int kStops = 7;
constexpr int kNoticeRow = 35;
// Reports this close together are one drawing.
constexpr std::chrono::milliseconds kQuiet{2};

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
        floor_.emplace(FloorPlace{run_->pid(), {}, {}, {}, FloorSpawn::StreamShell});
        watch_.emplace(run_->display(), run_->window());
    }

    void run() {
        std::printf("search: F10 for %zu bytes at byte %llu of a %llu-byte loop device, from "
                    "sector 0, beside \"%s\" in the program's place\n",
                    std::string(kPattern).size(), static_cast<unsigned long long>(kPatternAt),
                    static_cast<unsigned long long>(kDeviceBytes), ddLine().c_str());
        floor_->run(ddLine()); // into the cache, and the helper in its place
        std::printf("  dd timed through the program's streamShell, in a helper that has taken the "
                    "program's mount namespace, root, working directory and environment; the "
                    "helper against the program:\n");
        const std::string differ = differences(floor_->pid(), run_->pid());
        std::printf("%s", differ.empty() ? "    no difference\n" : differ.c_str());
        compare("cached", false);
        compare("uncached", true);
        lastSector();
        stops();
    }

private:
    static std::string ddLine() { return "exec dd if=/dev/hda of=/dev/null bs=4M status=none"; }

    // `key` (Home or End), F10 and the pattern typed, with the entry seen on the row before
    // Enter: keys typed while a search runs are dropped, and the row then no longer shows an
    // earlier notice.
    void typePattern(const std::string& pattern, const char* key = "Home") {
        run_->x().tap(key);
        expect(" F1=Help", key);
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

    // Milliseconds from `start` to the end of the drawing of the notice row that then shows
    // `text`; the whole wait when it never does.
    double drawn(const std::string& text, Clock::time_point start,
                 std::chrono::milliseconds timeout) {
        const auto deadline = start + timeout;
        const std::uint64_t noticeRow = std::uint64_t{1} << (kNoticeRow - 1);
        while (Clock::now() < deadline) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
            const e2e::Repaint repaint = watch_->collect(kQuiet, left);
            if (!(repaint.rows & noticeRow)) continue;
            const auto image = run_->capture();
            if (!image || !e2e::showsText(*image, kNoticeRow, text)) continue;
            // Drawn after the collection and before the readback: its report comes now.
            const e2e::Repaint late = watch_->reported();
            return std::chrono::duration<double, std::milli>(
                       (late.reports ? late.last : repaint.last) - start)
                .count();
        }
        std::printf("  the row never showed \"%s\"\n", text.c_str());
        return msSince(start);
    }

    // From the Enter that starts it to the drawing of the notice of the match.
    double search() {
        typePattern(kPattern);
        watch_->discard();
        const auto start = Clock::now();
        watch_->tap("Return");
        const std::string found = " Gevonden op byte " + std::to_string(kPatternAt) + " ";
        return drawn(found, start, std::chrono::seconds(120));
    }

    // What a search costs besides its reading: one dd of the last sector's bytes.
    void lastSector() {
        std::vector<double> took;
        for (int round = 0; round < kRounds; ++round) {
            typePattern("niet aanwezig", "End");
            watch_->discard();
            const auto start = Clock::now();
            watch_->tap("Return");
            took.push_back(drawn(" Niet gevonden van byte ", start, std::chrono::seconds(10)));
        }
        std::printf("  the last sector alone: Enter to \"Niet gevonden\" drawn p50 %s ms "
                    "(%s–%s) over %d rounds\n",
                    fixed(median(took), 1).c_str(), fixed(percentile(took, 0.0), 1).c_str(),
                    fixed(percentile(took, 1.0), 1).c_str(), kRounds);
    }

    void compare(const char* name, bool uncached) {
        std::vector<double> dd;
        std::vector<double> found;
        // In turn, and in the other order every other round: neither always runs first.
        for (int round = 0; round < kRounds; ++round) {
            for (int turn = 0; turn < 2; ++turn) {
                if (uncached) dropCaches();
                if ((turn == 0) == (round % 2 == 0))
                    dd.push_back(floor_->run(ddLine()));
                else
                    found.push_back(search());
            }
        }
        const double bytes = static_cast<double>(kDeviceBytes);
        const double searchMs = median(found);
        const double ddMs = median(dd);
        std::printf("  %-8s search p50 %s ms (%s–%s, %s GB/s), dd p50 %s ms (%s–%s, %s GB/s): "
                    "%s × dd over %d rounds (goal at most 1.25)\n",
                    name, fixed(searchMs, 0).c_str(), fixed(percentile(found, 0.0), 0).c_str(),
                    fixed(percentile(found, 1.0), 0).c_str(),
                    fixed(bytes / searchMs / 1e6, 2).c_str(), fixed(ddMs, 0).c_str(),
                    fixed(percentile(dd, 0.0), 0).c_str(), fixed(percentile(dd, 1.0), 0).c_str(),
                    fixed(bytes / ddMs / 1e6, 2).c_str(), fixed(searchMs / ddMs, 2).c_str(),
                    kRounds);
    }

    // From Esc to the drawing of the notice that says the search stopped, with the caches
    // dropped first: cached, on a quiet machine the whole search can be over before its
    // progress shows and Esc comes, and that Esc then ends the program. Esc then also meets
    // reads that wait on the disk, which a stop has to see through.
    void stops() {
        std::vector<double> stopped;
        for (int i = 0; i < kStops; ++i) {
            typePattern("niet aanwezig");
            dropCaches();
            run_->x().tap("Return");
            if (auto going = run_->waitForScreen(noticeBegins(" Zoeken op hda: ")); !going) {
                std::printf("  the search did not start: %s\n", going.message());
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            watch_->discard();
            const auto start = Clock::now();
            watch_->tap("Escape");
            stopped.push_back(
                drawn(" Zoeken gestopt bij byte ", start, std::chrono::milliseconds(5000)));
        }
        std::printf("  uncached, Esc to \"gestopt\" drawn p50 %s ms, max %s ms over %d stops "
                    "(goal under 50 ms)\n",
                    fixed(median(stopped), 1).c_str(), fixed(percentile(stopped, 1.0), 1).c_str(),
                    kStops);
    }

    TempDir dir_;
    std::filesystem::path image_;
    std::optional<e2e::QdmRun> run_;
    std::optional<CommandFloor> floor_;
    std::optional<e2e::WindowWatch> watch_;
};

} // namespace

void searchSection(const BenchOptions&) {
    SearchBenchmark benchmark;
    benchmark.run();
}

} // namespace bench
