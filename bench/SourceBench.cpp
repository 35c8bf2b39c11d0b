// Disks as the command line gives them. Search over a block device (a direct-I/O loop device
// given by path, which qdm opens as itself) against dd bs=4M iflag=direct of the same device in
// the program's place; key to pixels on a qcow2 against the editor's own read command on that
// same stack; and start to the first sector on screen for a raw image, a block device, a qcow2
// and an NBD export, with the steps of the start timed alone beside it. Everything in one run,
// taking turns.

#include "bench/CommandFloor.h"
#include "bench/Figures.h"
#include "bench/Sections.h"

#include "tests/harness/DiskImage.h"
#include "tests/harness/QdmRun.h"
#include "tests/harness/ScreenChecks.h"
#include "tests/harness/WindowWatch.h"
#include "tests/support/TempDir.h"

#include "disks/Environment.h"
#include "disks/Error.h"
#include "disks/HelperProcess.h"
#include "disks/LoopDevice.h"
#include "disks/ToolRun.h"

#include "host/Commands.h"

#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

using host::readSectorCommand;

namespace bench {
namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

// Also the length of the dd run: shifted right by 22 it gives 256 blocks of 4 MiB.
constexpr std::uint64_t kSearchBytes = std::uint64_t{1} << 30;
constexpr const char* kPattern = "QDMBRON!";
constexpr int kRounds = 5;
constexpr int kStarts = 5;
// At 512 bytes a sector this is 33554432 bytes, and it leaves far more sectors than the PageDowns
// sent, so the keys never run into the end of the disk.
constexpr std::uint64_t kGuestSectors = 65536; // 32 MiB
// Serves twice in the key loop: as the pause before each turn, and as the silence passed to
// collect() for telling when a repaint is over.
constexpr std::chrono::milliseconds kQuiet{2};
constexpr std::chrono::milliseconds kRepaintTimeout{2000};

// Taken from a steady clock, so a change of the system time during a run can't bend a figure; the
// result keeps fractions of a millisecond.
double msSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The sync has to come first: the kernel drops only clean pages, so data still waiting to be
// written would stay cached and make the next read look faster.
void dropCaches() {
    ::sync();
    std::ofstream("/proc/sys/vm/drop_caches") << "3\n";
}

// Median with the fastest and slowest run, percentiles being given as fractions from 0.0 to 1.0.
// Runs of 10, 12 and 14 ms with one decimal give "p50 12.0 ms (10.0–14.0)".
std::string range(const std::vector<double>& ms, int decimals) {
    return "p50 " + fixed(median(ms), decimals) + " ms (" + fixed(percentile(ms, 0.0), decimals) +
           "–" + fixed(percentile(ms, 1.0), decimals) + ")";
}

// The check is called long after this returns, so it captures the row and the text by copy; a
// reference to a temporary string would dangle by then.
e2e::ScreenCheck rowBegins(int row, const std::string& text) {
    return [=](const e2e::ScreenImage& screen) { return e2e::showsText(screen, row, text); };
}

// Waits for the screen to pass the check and throws if it doesn't, with `what` naming the step, so
// no later key is sent to a program that is not where the benchmark thinks it is.
void expect(e2e::QdmRun& run, const e2e::ScreenCheck& check, const char* what) {
    if (auto shown = run.waitForScreen(check); !shown)
        throw std::runtime_error(std::string(what) + ": " + shown.message());
}

// F10 over a block device against dd reading all of it past the cache, each after the caches
// were dropped, in turn.
void searchOnADevice(const fs::path& dir) {
    const fs::path image = dir / "device.img";
    // Random data of the full size, so that the file has no holes that could be read without going
    // to the disk.
    disks::runTool({"dd", "if=/dev/urandom", "of=" + image.string(), "bs=4M",
                    "count=" + std::to_string(kSearchBytes >> 22), "status=none"});
    // Byte 1073737828, 3996 bytes before the end: a search from the start has to go through
    // practically the whole device, as dd does, which makes the two times comparable.
    const std::uint64_t at = kSearchBytes - 4096 + 100;
    {
        // Opened for reading as well because an output stream alone would truncate the image. The
        // inner scope closes the file, and so flushes the pattern, before the loop device is
        // attached.
        std::fstream out(image, std::ios::binary | std::ios::in | std::ios::out);
        out.seekp(static_cast<std::streamoff>(at));
        out << kPattern;
    }
    // Declared before the program that uses it, so it is destroyed after it.
    const disks::LoopDevice device = disks::LoopDevice::attach(image, {.directIo = true});
    e2e::QdmRun run(dir, dir / "work", {}, {.arguments = {device.path()}});
    expect(run, rowBegins(35, " F1=Help"), "start");
    CommandFloor floor(FloorPlace{run.pid(), {}, {}, {}, FloorSpawn::StreamShell});
    // With exec the shell turns into dd instead of waiting for it as a second process.
    const std::string dd = "exec dd if=/dev/hda of=/dev/null bs=4M iflag=direct status=none";
    std::vector<double> searches;
    std::vector<double> reads;
    for (int round = 0; round < kRounds; ++round) {
        for (int turn = 0; turn < 2; ++turn) {
            dropCaches();
            // Swaps the order each round so that neither side always goes first: round 0 runs dd
            // then the search, round 1 the search then dd, round 2 dd again.
            if ((turn == 0) == (round % 2 == 0)) {
                reads.push_back(floor.run(dd));
                continue;
            }
            // Puts the program back at the start of the disk, and waiting for the help line makes
            // sure that the match message of the round before is gone before the next one is
            // looked for.
            run.x().tap("Home");
            expect(run, rowBegins(35, " F1=Help"), "Home");
            run.x().tap("F10");
            const std::string prompt = " Zoeken naar (hex-bytes of \"tekst\"): ? ";
            expect(run, rowBegins(35, prompt), "F10");
            run.x().type(std::string("\"") + kPattern + "\"");
            expect(run, rowBegins(35, prompt + "\"" + kPattern + "\""), "the pattern");
            // The clock starts only once the whole pattern is seen in the prompt, so typing it is
            // not part of the search time.
            const auto start = Clock::now();
            run.x().tap("Return");
            expect(run, rowBegins(35, " Gevonden op byte " + std::to_string(at) + " "),
                   "the match");
            searches.push_back(msSince(start));
        }
    }
    std::printf("sources: search for %s at byte %llu of a %llu-byte block device (%s, given by "
                "path: the drive is the device itself), caches dropped before each\n",
                kPattern, static_cast<unsigned long long>(at),
                static_cast<unsigned long long>(kSearchBytes), device.path().c_str());
    // The ratio is between the two medians, not a mean of the ratios per round, so one slow round
    // on either side moves it little.
    std::printf("  search %s, \"%s\" in the program's place %s: %s × dd over %d rounds (goal "
                "at most 1.25; the search is read off the screen, some ms late)\n",
                range(searches, 0).c_str(), dd.c_str(), range(reads, 0).c_str(),
                fixed(median(searches) / median(reads), 2).c_str(), kRounds);
}

// The raw image is made by the first caller in `dir` and then shared, so every kind of disk holds
// the same sectors. A converted image is written anew on each call, so no running program may have
// it open at that time.
fs::path guestImage(const fs::path& dir, const std::string& format) {
    const fs::path raw = dir / "guest.raw";
    if (!fs::exists(raw)) e2e::writePatternImage(raw, kGuestSectors);
    if (format == "raw") return raw;
    const fs::path image = dir / ("guest." + format);
    disks::runTool(
        {"qemu-img", "convert", "-f", "raw", "-O", format, raw.string(), image.string()});
    return image;
}

// PageDown on a qcow2 against the editor's read of that sector, run through the program's own
// runShell from its place, on the same loop device over nbdfuse over qemu-nbd.
void keysOnAQcow2(const fs::path& dir, int keys) {
    const fs::path image = guestImage(dir, "qcow2");
    e2e::QdmRun run(dir, dir / "work", {}, {.arguments = {image.string()}});
    expect(run, rowBegins(35, " F1=Help"), "start");
    CommandFloor floor(FloorPlace{run.pid(), {}, {"LC_ALL=C"}, {}, FloorSpawn::RunShell});
    e2e::WindowWatch watch(run.display(), run.window());
    // Counted here rather than read from the screen: one more for each key sent, even for a key
    // that drew nothing.
    std::uint64_t sector = 0;
    std::vector<double> latency;
    std::vector<double> reads;
    int missed = 0;
    for (int i = 0; i < keys; ++i) {
        for (int turn = 0; turn < 2; ++turn) {
            std::this_thread::sleep_for(kQuiet);
            // Key and floor swap places each round, and the floor reads the sector last paged to.
            // For i = 0 the key goes to sector 1 and the floor reads 1; for i = 1 the floor reads
            // 1 and then the key goes to 2; for i = 2 the key goes to 3 and the floor reads 3.
            if ((turn + i) % 2 == 0) {
                // Throws away reports left from before the key, which would otherwise be taken for
                // its repaint.
                watch.discard();
                const auto sent = Clock::now();
                watch.tap("Next");
                ++sector;
                // The latency runs to the last report of the repaint, so the quiet time waited out
                // to know that it was the last is not in the figure. A key without any report is
                // counted as missed and stays out of the percentiles.
                const e2e::Repaint repaint = watch.collect(kQuiet, kRepaintTimeout);
                if (repaint.reports == 0)
                    ++missed;
                else
                    latency.push_back(
                        std::chrono::duration<double, std::milli>(repaint.last - sent).count());
            } else {
                reads.push_back(floor.run(readSectorCommand("hda", std::to_string(sector))));
            }
        }
    }
    const double p50 = median(latency);
    const double floorP50 = median(reads);
    std::printf("sources: %d PageDowns on a qcow2 (qemu-nbd, nbdfuse, a direct-I/O loop device), "
                "the floor the program's own read of the sector on screen on that stack: %s\n",
                keys, readSectorCommand("hda", "N").c_str());
    std::printf("  key→pixels p50 %s ms, p95 %s ms; floor p50 %s ms, p95 %s ms: p50 %s × the "
                "floor (goal at most 1.3)%s\n",
                fixed(p50, 2).c_str(), fixed(percentile(latency, 0.95), 2).c_str(),
                fixed(floorP50, 2).c_str(), fixed(percentile(reads, 0.95), 2).c_str(),
                fixed(p50 / floorP50, 2).c_str(),
                missed ? (", " + std::to_string(missed) + " keys drew nothing").c_str() : "");
}

// As qdm runs it: sfdisk fails on a disk without a table, which qdm takes for no partitions.
double timeTool(const std::vector<std::string>& argv) {
    // The catch lets the clock run to the end of a failed run too; an exception of another type
    // still ends the benchmark.
    const auto start = Clock::now();
    try {
        disks::runTool(argv);
    } catch (const disks::SystemError&) {
    }
    return msSince(start);
}

// How long a helper takes from its start to the pid file it writes once it serves.
double timeHelper(std::optional<disks::HelperProcess>& helper, const std::vector<std::string>& argv,
                  const fs::path& pidFile, const fs::path& log) {
    const auto start = Clock::now();
    helper.emplace(disks::HelperProcess::start(argv, log.string()));
    // An empty pid file is not enough, since the file exists a moment before the pid is in it. A
    // file left by an earlier helper would end the wait at once, so the caller must remove it
    // before starting the next one. The helper stays in the caller's optional, which decides how
    // long it lives.
    if (!helper->waitUntil([&] { return fs::exists(pidFile) && fs::file_size(pidFile) > 0; },
                           std::chrono::seconds(10)))
        throw std::runtime_error(argv.front() + " did not come up: " + helper->lastComplaint());
    return msSince(start);
}

// One way of giving qdm the same disk. Both functions capture locals of startToFirstSector by
// reference, so a StartKind must not outlive that call. `steps` has to return the same steps in
// the same order each time, because the rounds are added up by position.
struct StartKind {
    const char* name;
    std::function<std::string()> argument; // what qdm is given
    // The steps of qdm's start for that disk, each timed alone, as "name ms" pairs.
    std::function<std::vector<std::pair<std::string, double>>()> steps;
};

void startToFirstSector(const fs::path& dir) {
    const fs::path raw = guestImage(dir, "raw");
    const fs::path qcow2 = guestImage(dir, "qcow2");
    // The steps alone on a copy: the running program holds the image locked.
    const fs::path stepsQcow2 = dir / "steps.qcow2";
    // Throws if the copy already exists, so this function can run only once in a given directory.
    fs::copy_file(qcow2, stepsQcow2);
    // This device and the NBD server below are declared before the programs that read from them.
    // Locals are destroyed in reverse order, so the programs go first and their disks after them.
    const disks::LoopDevice device = disks::LoopDevice::attach(raw, {.directIo = true});
    const fs::path socket = dir / "export.sock";
    std::optional<disks::HelperProcess> server;
    // Called for its waiting here, and its time is not used: the server must be up before a
    // program is given the URI.
    timeHelper(server,
               {disks::findInPath("nbdkit", disks::kStandardPath), "-f", "-U", socket.string(),
                "-P", (dir / "export.pid").string(), "file", raw.string()},
               dir / "export.pid", dir / "export.log");
    const std::string uri = "nbd+unix:///?socket=" + socket.string();
    const auto lsblk = [](const std::string& path) {
        return timeTool({"lsblk", "--json", "--bytes", "--output",
                         "NAME,PATH,TYPE,SIZE,MODEL,SERIAL,MOUNTPOINTS", "--", path});
    };
    // The attach time is taken before sfdisk starts, so the two steps don't overlap. The loop
    // device lasts until sfdisk is done and is released on return.
    const auto attach = [](const fs::path& file) {
        const auto start = Clock::now();
        const disks::LoopDevice loop = disks::LoopDevice::attach(file, {.directIo = true});
        const double ms = msSince(start);
        return std::pair{ms, timeTool({"sfdisk", "--json", loop.path()})};
    };
    // qemu-nbd and nbdfuse as qdm starts them, on a mount point of the benchmark's.
    const auto served = [&](const std::vector<std::string>& qemuNbd) {
        std::vector<std::pair<std::string, double>> steps;
        const fs::path mount = dir / "mnt";
        fs::create_directories(mount);
        std::optional<disks::HelperProcess> first;
        std::string fuseSource = uri;
        if (!qemuNbd.empty()) {
            steps.emplace_back("qemu-nbd",
                               timeHelper(first, qemuNbd, dir / "q.pid", dir / "q.log"));
            fuseSource = "nbd+unix:///?socket=" + (dir / "q.sock").string();
        }
        std::optional<disks::HelperProcess> fuse;
        steps.emplace_back(
            "nbdfuse", timeHelper(fuse,
                                  {disks::findInPath("nbdfuse", disks::kStandardPath), "-P",
                                   (dir / "f.pid").string(), (mount / "disk").string(), fuseSource},
                                  dir / "f.pid", dir / "f.log"));
        const auto [loop, table] = attach(mount / "disk");
        steps.emplace_back("loop device", loop);
        steps.emplace_back("sfdisk --json", table);
        // Taken down from the top: the loop device on the mounted file is already gone when attach
        // returns, then nbdfuse, then the server it reads from. The pid files go too, or the next
        // round would take the old ones for a helper that is up; removing one that isn't there is
        // no error.
        fuse.reset();
        first.reset();
        fs::remove(dir / "q.pid");
        fs::remove(dir / "f.pid");
        return steps;
    };
    const std::vector<StartKind> kinds = {
        {"raw", [&] { return raw.string(); },
         [&] {
             const auto [loop, table] = attach(raw);
             return std::vector<std::pair<std::string, double>>{
                 {"qemu-img info", timeTool({"qemu-img", "info", "--output=json", raw.string()})},
                 {"loop device", loop},
                 {"sfdisk --json", table}};
         }},
        {"device", [&] { return device.path(); },
         [&] {
             return std::vector<std::pair<std::string, double>>{
                 {"lsblk", lsblk(device.path())},
                 {"sfdisk --json", timeTool({"sfdisk", "--json", device.path()})}};
         }},
        {"qcow2", [&] { return qcow2.string(); },
         [&] {
             auto steps = served({disks::findInPath("qemu-nbd", disks::kStandardPath),
                                  "--socket=" + (dir / "q.sock").string(),
                                  "--pid-file=" + (dir / "q.pid").string(), "--format=qcow2",
                                  stepsQcow2.string()});
             // Timed after the served stack is gone, but put at the front of the list, so that the
             // printed steps begin with it as they do for the raw image.
             steps.insert(steps.begin(),
                          {"qemu-img info",
                           timeTool({"qemu-img", "info", "--output=json", stepsQcow2.string()})});
             return steps;
         }},
        {"nbd", [&] { return uri; }, [&] { return served({}); }},
    };

    // One program for each kind, each on an Xvfb and in a working directory of its own, ended
    // with Esc and started again: the time from that start is the program's alone.
    std::vector<std::unique_ptr<e2e::QdmRun>> runs;
    for (const StartKind& kind : kinds) {
        const fs::path place = dir / (std::string("start-") + kind.name);
        fs::create_directories(place / "work");
        runs.push_back(
            std::make_unique<e2e::QdmRun>(place, place / "work", std::vector<e2e::QdmDrive>{},
                                          e2e::QdmOptions{.arguments = {kind.argument()}}));
    }
    std::printf("sources: start to the first sector on screen (qdm started on an Xvfb that "
                "runs, to its window showing sector 0), %d starts each, in turn; beside it the "
                "steps of that start, each timed alone\n",
                kStarts);
    std::vector<std::vector<double>> totals(kinds.size());
    std::vector<std::vector<std::pair<std::string, double>>> steps(kinds.size());
    // The offset of sector 0 and the first three bytes of the pattern image, which all four kinds
    // share, so one check serves for each of them.
    const std::string firstRow = std::string(19, ' ') + "0000000000  00 01 02";
    for (int round = 0; round < kStarts; ++round) {
        for (std::size_t k = 0; k < kinds.size(); ++k) {
            e2e::QdmRun& run = *runs[k];
            // Esc may only be sent to a program that is up. In the first round this waits for the
            // start made with the QdmRun, later for the restart of the round before.
            expect(run, rowBegins(3, firstRow), kinds[k].name);
            run.x().tap("Escape");
            if (!run.waitForExit()) throw std::runtime_error("qdm does not end on Esc");
            // Starts after the old program has ended and stops at the first row on screen, so
            // neither the ending nor the steps timed below count towards the total.
            const auto start = Clock::now();
            run.restart();
            expect(run, rowBegins(3, firstRow), kinds[k].name);
            totals[k].push_back(msSince(start));
            const auto timed = kinds[k].steps();
            // The first round stores the names and times, and later rounds add to the times by
            // index.
            if (steps[k].empty())
                steps[k] = timed;
            else
                for (std::size_t s = 0; s < timed.size(); ++s)
                    steps[k][s].second += timed[s].second;
        }
    }
    for (std::size_t k = 0; k < kinds.size(); ++k) {
        std::string parts;
        double sum = 0;
        for (const auto& [name, ms] : steps[k]) {
            // The steps are means while the total beside them is a median with its range: five
            // lsblk runs adding up to 60 ms are printed as 12.0. The two need not add up exactly.
            parts += (parts.empty() ? "" : ", ") + name + " " + fixed(ms / kStarts, 1);
            sum += ms / kStarts;
        }
        std::printf("  %-6s %s; of that, alone: %s ms (together %s ms; the rest is Xvfb's "
                    "window, the private /dev and the first read and drawing)\n",
                    kinds[k].name, range(totals[k], 0).c_str(), parts.c_str(),
                    fixed(sum, 1).c_str());
    }
}

} // namespace

void sourcesSection(const BenchOptions& options) {
    // One missing tool skips the whole section, before anything has been created or started.
    for (const char* tool : {"qemu-img", "qemu-nbd", "nbdfuse", "nbdkit"})
        if (disks::findInPath(tool, disks::kStandardPath).empty()) {
            std::printf("sources: skipped, %s is missing\n", tool);
            return;
        }
    TempDir dir;
    // The first two parts run their program in this directory, so it has to exist before them.
    fs::create_directory(dir.path() / "work");
    searchOnADevice(dir.path());
    // Capped at 200 keys, so the default of 300 gives 200 here. This part also leaves the raw
    // guest image that the start times reuse.
    keysOnAQcow2(dir.path(), std::min(options.keys, 200));
    startToFirstSector(dir.path());
}

} // namespace bench
