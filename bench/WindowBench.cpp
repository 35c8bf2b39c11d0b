// The window back-end's cost beside the commands it runs: the real qdm under Xvfb over a loop
// device, typed at through XTest and watched through DAMAGE, with the very command it runs for
// a PageDown timed in the same run, from where and as the program runs it.

#include "bench/CommandFloor.h"
#include "bench/DrawCost.h"
#include "bench/Figures.h"
#include "bench/ProcessProbe.h"
#include "bench/Sections.h"
#include "tests/harness/WindowWatch.h"

#include "tests/harness/DiskImage.h"
#include "tests/harness/Prerequisites.h"
#include "tests/harness/QdmRun.h"
#include "tests/support/TempDir.h"

#include "console/x11/CellRaster.h"
#include "host/Commands.h"

#include <bit>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <thread>
#include <vector>

using console::kScreenHeight;
using console::kScreenWidth;
using host::readSectorCommand;

namespace bench {

namespace {

using e2e::Clock;
using e2e::Repaint;
using e2e::WindowWatch;
using std::chrono::milliseconds;

// Measures what a PageDown costs in the window back-end and prints it beside the time of the
// command the program runs for it. The Benchmark constructor starts qdm on a pattern image, waits
// for sector 0 and only then attaches the command helpers and the window watcher, which need the
// running program. run() then goes through the sections in a fixed order, and they share state:
// sector_ follows the PageDowns sent, and the floor samples gathered in keyToPixels are used again
// in drawing. A program that fails to show the expected sector ends the run with an exception,
// except in autoRepeat, which reports lost keys instead.
constexpr std::uint64_t kImageSectors = 16384; // 8 MiB
constexpr int kWarmUpKeys = 20;
constexpr int kDrawRounds = 500;
// A repaint is over when the window has been left alone this long.
constexpr milliseconds kQuiet{40};
// The limit for a repaint, while kQuiet decides when one has ended; both go to collect.
constexpr milliseconds kRepaintTimeout{3000};
constexpr milliseconds kIdleSpan{10000};
constexpr milliseconds kHoldSpan{10000};
// With the first repeat after 250 ms and then one each 33 ms, a hold of 10 s makes just under 300
// presses. autoRepeat counts the presses it really got and does not rely on this figure.
constexpr milliseconds kRepeatDelay{250};
constexpr milliseconds kRepeatInterval{33};

double millisBetween(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
}

// Pads to the width of the position bar's field: 42 becomes `000000042`. The buffer has room for
// the 20 digits of the largest 64-bit value and the terminator.
std::string nineDigits(std::uint64_t value) {
    char text[24];
    std::snprintf(text, sizeof text, "%09llu", static_cast<unsigned long long>(value));
    return text;
}

// The sector number the position bar shows, or -1 when it cannot be read.
long shownSector(const e2e::ScreenImage& screen) {
    // Row 2, columns 46 to 54 with both ends included, is the nine-digit sector field.
    const std::string digits = screen.text(2, 46, 54);
    // Checked first because stol stops at the first character that is no digit: a half-drawn `0000
    // 0042` would otherwise be read as 0.
    if (digits.find_first_not_of("0123456789") != std::string::npos) return -1;
    return std::stol(digits);
}

// The bar alone is not enough, since it can be right while the dump below still belongs to the
// sector before. The tag is the last five digits: for sector 123456 the remainder 23456 is padded
// to `000023456`, and substr(4) leaves `23456`. The failure message becomes the text of the
// exception in expectSector.
testing::AssertionResult showsSector(const e2e::ScreenImage& screen, std::uint64_t sector) {
    // The bar, and the tag in the last row of the dump that only that sector holds.
    if (screen.text(2, 46, 54) == nineDigits(sector) &&
        screen.text(34, 92, 96) == nineDigits(sector % 100000).substr(4))
        return testing::AssertionSuccess();
    return testing::AssertionFailure()
           << "the position bar shows " << shownSector(screen) << ", not " << sector;
}

// The counters are running totals, so a sum means something only as the difference between two
// samples, as in idle.
std::uint64_t runNs(const std::vector<ThreadSample>& threads) {
    std::uint64_t sum = 0;
    for (const ThreadSample& thread : threads)
        sum += thread.runNs;
    return sum;
}

std::uint64_t wakeUps(const std::vector<ThreadSample>& threads) {
    std::uint64_t sum = 0;
    for (const ThreadSample& thread : threads)
        sum += thread.wakeUps;
    return sum;
}

// The thread that is not the main one: the window's event thread.
const ThreadSample& eventThread(const std::vector<ThreadSample>& threads) {
    // Relies on sampleThreads listing the main thread first, as the readers of element 0 do too.
    // The result refers into the vector passed in, so with a temporary it has to be used within
    // the same statement.
    if (threads.size() < 2) throw std::runtime_error("qdm runs no event thread");
    return threads[1];
}

std::string mebibytes(double bytes) {
    return fixed(bytes / (1024.0 * 1024.0), 2) + " MiB";
}

std::string verdict(bool met) {
    return met ? "met" : "NOT MET";
}

// Samples of one command floor, and where they came from.
struct FloorSamples {
    std::string name;
    std::vector<double> ms;
    // Worked out anew at each call, so the value moves as samples are added, and with it the
    // choice made by floor().
    double p50() const { return median(ms); }
    double p95() const { return percentile(ms, 0.95); }
};

void printFloor(const FloorSamples& floor, const std::string& how) {
    std::printf("  %-22s p50 %s ms, p95 %s ms over %zu runs; %s\n", floor.name.c_str(),
                fixed(floor.p50(), 2).c_str(), fixed(floor.p95(), 2).c_str(), floor.ms.size(),
                how.c_str());
}

// Each line of `lines`, indented, or `none` when there are none.
void printLines(const std::string& lines, const char* none) {
    if (lines.empty()) std::printf("    %s\n", none);
    std::size_t start = 0;
    while (start < lines.size()) {
        // For `a\nb` the first pass prints `a` and moves start to 2; the second finds no newline,
        // prints the rest and sets start to the end. A newline at the end of the text adds no
        // empty line.
        const std::size_t end = lines.find('\n', start);
        std::printf("    %s\n", lines.substr(start, end - start).c_str());
        start = end == std::string::npos ? lines.size() : end + 1;
    }
}

// Holds one running qdm for the whole section. Each method leaves the program showing sector_,
// which the next one takes as its starting point.
class Benchmark {
public:
    explicit Benchmark(int keys)
        : keys_(keys) {
        // Two directories, so that the program and the command helpers do not write their files in
        // the same place.
        std::filesystem::create_directory(dir_.path() / "work");
        std::filesystem::create_directory(dir_.path() / "bare");
        image_ = dir_.path() / "drive.img";
        e2e::writePatternImage(image_, kImageSectors);
        // The program in the user's own locale, as a session would start it.
        e2e::QdmOptions options;
        options.callersLocale = true;
        run_.emplace(dir_.path(), dir_.path() / "work", std::vector<e2e::QdmDrive>{{"hda", image_}},
                     options);
        // Waits until the program is up and has drawn its first sector, before its pid and loop
        // device are taken and the helpers are built on them.
        expectSector(0);
        pid_ = run_->pid();
        loop_ = run_->loop(0).path();
        floors_.emplace(pid_, (dir_.path() / "bare").string());
        // Both reads, the program's and the bare ones, then find the device's blocks cached.
        floors_->user.run("cat " + loop_ + " > /dev/null");
        // Attached last, so that the program's start is not among the repaints it reports.
        watch_.emplace(run_->display(), run_->window());
    }

    // keyToPixels has to come first, because it fills the floors that drawing compares with.
    // memory reads a peak that covers the sections before it, and autoRepeat comes last because it
    // changes the display's key repeat and moves many sectors on.
    void run() {
        std::printf("window: %d PageDowns over a %llu-sector loop device under Xvfb, the "
                    "program's own command timed between them\n",
                    keys_, static_cast<unsigned long long>(kImageSectors));
        keyToPixels();
        idle();
        drawing();
        expose();
        memory();
        autoRepeat();
    }

private:
    // waitForScreen tries the check on the screen until it holds or time runs out; the message of
    // the failed check names the sector shown and the one wanted.
    void expectSector(std::uint64_t sector) {
        const testing::AssertionResult shown = run_->waitForScreen(
            [&](const e2e::ScreenImage& screen) { return showsSector(screen, sector); });
        if (!shown) throw std::runtime_error(shown.message());
    }

    // The command the program runs to show the sector it shows now: the same text, so the
    // buffer file keeps the same bytes.
    std::string editorCommand() const { return readSectorCommand("hda", std::to_string(sector_)); }
    // The same command as the user would type it, outside the sandbox: the loop device itself.
    std::string userCommand() const {
        // Only the first `/dev/hda` is replaced, for instance by `/dev/loop7`; a command without
        // it is returned unchanged.
        std::string command = editorCommand();
        const std::string device = "/dev/hda";
        if (const auto at = command.find(device); at != std::string::npos)
            command.replace(at, device.size(), loop_);
        return command;
    }
    // Runs the three straight after one another with no pause, so these samples come from a warm
    // machine. keyToPixels drops those of its warm-up for that reason and takes its own with a
    // pause before each.
    void timeFloors() {
        editor_.ms.push_back(floors_->editor.run(editorCommand()));
        cLocale_.ms.push_back(floors_->cLocale.run(editorCommand()));
        user_.ms.push_back(floors_->user.run(userCommand()));
    }
    // The floor that counts: the faster of the program's environment and the C locale, as
    // the program chooses the environment its commands get.
    const FloorSamples& floor() const {
        // On equal medians the editor's environment is kept. The answer can change once drawing
        // has added samples, so a caller that prints several figures holds on to one result.
        return cLocale_.p50() < editor_.p50() ? cLocale_ : editor_;
    }

    // Reports left from earlier drawing are discarded before the key, or they would be taken for
    // its repaint.
    Repaint pageDown() {
        watch_->discard();
        watch_->tap("Next");
        ++sector_;
        return watch_->collect(kQuiet, kRepaintTimeout);
    }

    void keyToPixels() {
        for (int i = 0; i < kWarmUpKeys; ++i) {
            pageDown();
            timeFloors();
        }
        // Makes sure that no warm-up key was lost, since the commands timed below read sector_.
        expectSector(sector_);
        editor_.ms.clear();
        cLocale_.ms.clear();
        user_.ms.clear();

        std::vector<double> latency;
        std::vector<double> rows;
        std::vector<double> pixels;
        int missed = 0;
        // Taken after the warm-up and the check, so that the CPU, wake-ups and bytes per key cover
        // the measured loop only.
        const std::vector<ThreadSample> before = sampleThreads(pid_);
        for (int i = 0; i < keys_; ++i) {
            // The key and the three floors take turns at every place in the order, each from an
            // idle machine as a key comes: a floor run straight after another ran on warm CPUs,
            // faster than the same command after a key's quiet period.
            for (int turn = 0; turn < 4; ++turn) {
                std::this_thread::sleep_for(kQuiet);
                // Shifts the order by one place per round: 0, 1, 2, 3, then 1, 2, 3, 0. Commands
                // that run before the key in their round read the sector of the round before,
                // which is the one on show at that moment.
                switch ((turn + i) % 4) {
                case 0: {
                    watch_->discard();
                    // Read before the tap, so the time for the key to get through the X server
                    // counts as latency.
                    const auto sent = Clock::now();
                    watch_->tap("Next");
                    ++sector_;
                    // collect returns only after 40 ms without drawing, but the latency is taken
                    // to repaint.last: a repaint whose last report comes 3 ms after the key counts
                    // as 3 ms, not 43.
                    const Repaint repaint = watch_->collect(kQuiet, kRepaintTimeout);
                    // sector_ has moved on even when nothing was drawn, so a key that was really
                    // lost makes expectSector throw after the loop.
                    if (repaint.reports == 0) {
                        ++missed;
                    } else {
                        latency.push_back(millisBetween(sent, repaint.last));
                        // rows has one bit for each screen row touched, so the number of set bits
                        // is the number of rows: 0b1011 is 3.
                        rows.push_back(std::popcount(repaint.rows));
                        pixels.push_back(static_cast<double>(repaint.pixels));
                    }
                    break;
                }
                case 1: editor_.ms.push_back(floors_->editor.run(editorCommand())); break;
                case 2: cLocale_.ms.push_back(floors_->cLocale.run(editorCommand())); break;
                case 3: user_.ms.push_back(floors_->user.run(userCommand())); break;
                }
            }
        }
        // Sampled before expectSector, whose reading of the screen does not belong to the cost of
        // the keys.
        const std::vector<ThreadSample> after = sampleThreads(pid_);
        expectSector(sector_);

        const std::string scratch = (dir_.path() / "environment.txt").string();
        std::printf("the program's command for a PageDown: %s\n", editorCommand().c_str());
        std::printf("  timed through the program's own runShell, in a helper that has taken the "
                    "program's mount namespace, root, working directory, standard descriptors "
                    "and environment\n");
        std::printf("  the program itself runs with %s\n", localeAndPathOf(pid_).c_str());
        std::printf("  the helper against the program, in namespace, root, working directory "
                    "and environment:\n");
        printLines(differences(floors_->editor.pid(), pid_), "no difference");
        std::printf("  what still differs: the spawn is made by the helper, one thread without "
                    "the program's X connection, memory and signal handlers\n");
        const std::string editorEnvironment = floors_->editor.localeAndPath(scratch);
        const std::string cLocaleEnvironment = floors_->cLocale.localeAndPath(scratch);
        printFloor(editor_, "environment as its commands get it: " + editorEnvironment);
        printFloor(cLocale_, "the same with LC_ALL=C: " + cLocaleEnvironment);
        // With equal environments the two floors are one measurement made twice, and the gap
        // between them shows how far the other figures can be relied on.
        if (editorEnvironment == cLocaleEnvironment)
            std::printf("    (the same command in the same environment twice: what separates "
                        "the two is this run's noise)\n");
        std::string userHow = userCommand();
        userHow += " by sh -c as a shell starts it, in the user's environment: " +
                   floors_->user.localeAndPath(scratch);
        printFloor(user_, userHow);

        // Chosen once, so that the name and the ratios below come from the same samples.
        const FloorSamples& counted = floor();
        const double p50 = median(latency);
        const double p95 = percentile(latency, 0.95);
        std::printf("key→pixels p50 %s ms, p95 %s ms over %zu keys\n", fixed(p50, 2).c_str(),
                    fixed(p95, 2).c_str(), latency.size());
        // With a floor of 2.00 ms at p50 and 3.00 ms at p95, the limits are 2.50 ms and 4.20 ms;
        // the last ratio sets the slow keys against the floor's median instead of its p95.
        std::printf(
            "  against the floor (%s, the faster): p50 %s × (goal 1.25 ×): %s; p95 %s × "
            "its p95 (goal 1.4 ×): %s; p95 %s × its p50\n",
            counted.name.c_str(), fixed(p50 / counted.p50(), 2).c_str(),
            verdict(p50 <= 1.25 * counted.p50()).c_str(), fixed(p95 / counted.p95(), 2).c_str(),
            verdict(p95 <= 1.4 * counted.p95()).c_str(), fixed(p95 / counted.p50(), 2).c_str());
        std::printf("  against the user's own command: p50 %s ×, p95 %s × its p95\n",
                    fixed(p50 / user_.p50(), 2).c_str(), fixed(p95 / user_.p95(), 2).c_str());
        if (missed) std::printf("  %d keys brought no repaint at all\n", missed);

        const double keys = static_cast<double>(keys_);
        const ThreadSample& eventBefore = eventThread(before);
        const ThreadSample& eventAfter = eventThread(after);
        // The event thread's written bytes stand for the traffic on the X connection, averaged
        // over the keys, unlike the medians printed beside them.
        const double bytes =
            static_cast<double>(eventAfter.writtenBytes - eventBefore.writtenBytes) / keys;
        // Four bytes per pixel: what one full picture of the window would take, as a measure for
        // the bytes above.
        const double windowBytes = 4.0 * kScreenWidth * kScreenHeight;
        std::printf(
            "per PageDown (medians): %s rows drawn on, %s of the window's %d pixels; %s KiB "
            "through the X connection (the whole window's pixels: %s KiB)\n",
            fixed(median(rows), 0).c_str(), fixed(median(pixels), 0).c_str(),
            kScreenWidth * kScreenHeight, fixed(bytes / 1024, 1).c_str(),
            fixed(windowBytes / 1024, 0).c_str());
        // Element 0 is the main thread, here the editor. Its nanoseconds divided by the keys and
        // by 1e6 are milliseconds per key.
        std::printf(
            "per PageDown: editor thread CPU %s ms, event thread CPU %s ms, %s "
            "event-thread wake-ups\n",
            fixed(static_cast<double>(after[0].runNs - before[0].runNs) / keys / 1e6, 3).c_str(),
            fixed(static_cast<double>(eventAfter.runNs - eventBefore.runNs) / keys / 1e6, 3)
                .c_str(),
            fixed(static_cast<double>(eventAfter.wakeUps - eventBefore.wakeUps) / keys, 1).c_str());
    }

    void idle() {
        // Lets work left over from the keys run out before the first sample, or it would count as
        // idle cost.
        watch_->pump(milliseconds(500));
        const std::vector<ThreadSample> before = sampleThreads(pid_);
        watch_->pump(kIdleSpan);
        const std::vector<ThreadSample> after = sampleThreads(pid_);
        // The limit of 10 ms over a span of 10 s allows one thousandth of one CPU, summed over the
        // threads.
        const double cpuMs = static_cast<double>(runNs(after) - runNs(before)) / 1e6;
        std::printf("idle %lld s: CPU %s ms (limit 10 ms), %llu wake-ups: %s\n",
                    static_cast<long long>(kIdleSpan.count() / 1000), fixed(cpuMs, 3).c_str(),
                    static_cast<unsigned long long>(wakeUps(after) - wakeUps(before)),
                    verdict(cpuMs < 10).c_str());
        // Where the threads sleep is a snapshot from the second sample, not a summary of the whole
        // span.
        const ThreadSample& events = eventThread(after);
        std::printf("  event thread sleeps in %s (wchan %s); editor thread in %s\n",
                    describeSyscall(events.syscall).c_str(), events.wchan.c_str(),
                    describeSyscall(after[0].syscall).c_str());
    }

    void drawing() {
        const DrawCost cost = measureDrawCost(run_->display(), kDrawRounds);
        // Adds 100 samples to each floor, on top of those from keyToPixels: after 200 keys the
        // median here is over 300. The floor figure can therefore differ a little from the one
        // printed earlier.
        for (int i = 0; i < 100; ++i)
            timeFloors();
        const double dd50 = floor().p50();
        const double draw = median(cost.drawMs);
        const double repaint = median(cost.repaintMs);
        const double server = median(cost.serverMs);
        // Adds the medians of drawing and repainting: 0.020 ms and 0.050 ms against a floor of
        // 2.00 ms are 3.5 %, under the limit of 5 %. The server's time is printed separately and
        // does not enter the verdict.
        const double share = 100 * (draw + repaint) / dd50;
        std::printf("drawSectorView p50 %s ms + repaint of its %s changed rows p50 %s ms = %s %% "
                    "of the floor %s ms (limit 5 %%): %s\n",
                    fixed(draw, 3).c_str(), fixed(median(cost.rows), 0).c_str(),
                    fixed(repaint, 3).c_str(), fixed(share, 1).c_str(), fixed(dd50, 2).c_str(),
                    verdict(share <= 5).c_str());
        std::printf("  the X server has drawn it %s ms later (p50, a round trip included): %s %% "
                    "of the floor with it\n",
                    fixed(server, 3).c_str(),
                    fixed(100 * (draw + repaint + server) / dd50, 1).c_str());
    }

    void expose() {
        constexpr int kLeft = 96;
        constexpr int kTop = 80;
        constexpr int kWidth = 200;
        constexpr int kHeight = 100;
        // The totals of pixels, rectangles and bytes are divided by this number, so one odd round
        // weighs little.
        constexpr int kRounds = 20;
        std::uint64_t bytes = 0;
        std::uint64_t pixels = 0;
        int reports = 0;
        for (int i = 0; i < kRounds; ++i) {
            watch_->cover(kLeft, kTop, kWidth, kHeight);
            // Gives the cover time to settle, so that the discard after it removes the reports it
            // caused and only the uncovering is measured.
            watch_->pump(milliseconds(20));
            watch_->discard();
            // Read after the cover and just before uncover, so that the difference holds only what
            // the program sends to restore the area.
            const std::uint64_t sent = eventThread(sampleThreads(pid_)).writtenBytes;
            watch_->uncover();
            const Repaint repaint = watch_->collect(kQuiet, kRepaintTimeout);
            pixels += repaint.pixels;
            reports += repaint.reports;
            // Read after collect has seen the window go quiet, when the repaint has been sent.
            bytes += eventThread(sampleThreads(pid_)).writtenBytes - sent;
        }
        std::printf("Expose of %d × %d px: %s px drawn on in %s rectangles, the server's own "
                    "background fill included (the whole window: %d px); %s KiB through the X "
                    "connection\n",
                    kWidth, kHeight, fixed(static_cast<double>(pixels) / kRounds, 0).c_str(),
                    fixed(static_cast<double>(reports) / kRounds, 1).c_str(),
                    kScreenWidth * kScreenHeight,
                    fixed(static_cast<double>(bytes) / kRounds / 1024, 1).c_str());
        // No key was sent here, so the same sector has to be on show, with the uncovered part
        // drawn again.
        expectSector(sector_);
    }

    void memory() {
        const long resident = statusKiB(pid_, "VmRSS:");
        const long peak = statusKiB(pid_, "VmHWM:");
        // The verdict goes by the peak, so a short rise above 12 MiB counts even if the memory was
        // given back. The values are in KiB, hence the limit of 12 × 1024 and the factor 1024
        // before mebibytes; a negative peak is NOT MET.
        std::printf("resident memory %s (peak %s; limit 12 MiB): %s\n",
                    mebibytes(1024.0 * static_cast<double>(resident)).c_str(),
                    mebibytes(1024.0 * static_cast<double>(peak)).c_str(),
                    verdict(peak >= 0 && peak < 12 * 1024).c_str());
    }

    void autoRepeat() {
        watch_->setAutoRepeat(kRepeatDelay, kRepeatInterval);
        watch_->pump(milliseconds(100));
        // keyPresses is a running count, so the presses of the hold are the difference from this
        // value.
        const int pressesBefore = watch_->keyPresses();
        const std::uint64_t start = sector_;
        watch_->press("Next");
        watch_->pump(kHoldSpan);
        watch_->release("Next");
        // Lets the last presses be counted after the release, before the total is taken.
        watch_->pump(milliseconds(200));
        const int presses = watch_->keyPresses() - pressesBefore;
        // The sector expected comes from the presses counted: from sector 220, 297 presses have to
        // lead to 517. A program that skipped or merged keys would stop short of it.
        sector_ = start + static_cast<std::uint64_t>(presses);
        // The program may still be working through queued keys, so it gets 5 s to catch up.
        const testing::AssertionResult shown = run_->waitForScreen(
            [&](const e2e::ScreenImage& screen) { return showsSector(screen, sector_); },
            milliseconds(5000));
        // Stays -1 when no picture can be taken. The figure is for the reader only; the verdict
        // rests on `shown`.
        long moved = -1;
        if (const auto screen = run_->capture())
            moved = shownSector(*screen) - static_cast<long>(start);
        std::printf("Page Down held %lld s with auto-repeat every %lld ms: %d presses, the "
                    "position bar moved %ld sectors: %s\n",
                    static_cast<long long>(kHoldSpan.count() / 1000),
                    static_cast<long long>(kRepeatInterval.count()), presses, moved,
                    shown ? "no key lost" : "KEYS LOST");
    }

    int keys_;
    // Declared before the program, the watcher and the helpers. Members are destroyed in reverse
    // order, so the directory goes after the things that use it, and the watcher goes before the
    // run whose display it watches.
    TempDir dir_;
    std::filesystem::path image_;
    std::optional<e2e::QdmRun> run_;
    std::optional<WindowWatch> watch_;
    pid_t pid_ = -1;
    std::string loop_;
    // The sector the program should be showing: raised with each PageDown sent and set from the
    // press count after the hold.
    std::uint64_t sector_ = 0;
    std::optional<KeyFloors> floors_;
    FloorSamples editor_{"editor's environment", {}};
    FloorSamples cLocale_{"C locale", {}};
    FloorSamples user_{"user's environment", {}};
};

} // namespace

// The benchmark lives in this scope, so the program and its directory are cleaned up on return and
// also when run() throws.
void windowSection(const BenchOptions& options) {
    Benchmark benchmark(options.keys);
    benchmark.run();
}

} // namespace bench
