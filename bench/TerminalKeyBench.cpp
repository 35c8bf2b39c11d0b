// The terminal section's key to bytes: PageDowns to qdm in a tmux pane and on a bare
// pseudo-terminal, beside the command each one runs and tmux's own cost with the smallest
// frames and with half of qdm's.

#include "bench/TerminalRig.h"

#include "bench/Figures.h"

#include <cstdio>
#include <fstream>
#include <thread>

namespace bench::terminal {

// Times PageDowns from the write of the key to the last byte of output, for qdm in a tmux pane and
// on a bare pseudo-terminal, and prints them against the times of shell commands. keyToBytes
// drives it: after warm-up keys, startEchoPanes records two frames on the bare terminal and has
// other panes replay them, so that tmux's own share can be subtracted. The measuring loop then
// fills one vector per kind of run, and the printing works on their medians and 95th percentiles.
// frameParts splits a frame by bytes: `\x1b[2;5Hab` is 2 bytes of text in 2 cells and 6 bytes in
// one cursor move.
std::string frameParts(std::string_view frame) {
    std::size_t moves = 0, moveBytes = 0, colours = 0, colourBytes = 0, otherBytes = 0;
    std::size_t textBytes = 0, cells = 0;
    for (std::size_t i = 0; i < frame.size();) {
        if (frame[i] == '\x1b' && i + 1 < frame.size() && frame[i + 1] == '[') {
            std::size_t end = i + 2;
            // Parameter and intermediate bytes lie below 0x40, so the first byte from 0x40 to 0x7e
            // ends the sequence. In `\x1b[1;31m` the scan passes `1;31` and stops at `m`, 7 bytes
            // in all.
            while (end < frame.size() && (frame[end] < 0x40 || frame[end] > 0x7e))
                ++end;
            const std::size_t length = end + 1 - i;
            const char final = end < frame.size() ? frame[end] : '\0';
            // Absolute positioning (H) and cursor forward (C) count as moves; a sequence such as
            // `\x1b[K` goes to the rest.
            if (final == 'H' || final == 'C') {
                ++moves;
                moveBytes += length;
            } else if (final == 'm') {
                ++colours;
                colourBytes += length;
            } else {
                otherBytes += length;
            }
            i = end + 1;
            continue;
        }
        ++textBytes;
        // A UTF-8 continuation byte has the form 10xxxxxx and starts no cell, so a box-drawing `│`
        // is 3 bytes of text but 1 cell.
        if ((static_cast<unsigned char>(frame[i]) & 0xc0) != 0x80) ++cells;
        ++i;
    }
    return std::to_string(textBytes) + " bytes of text for " + std::to_string(cells) + " cells, " +
           std::to_string(moveBytes) + " in " + std::to_string(moves) + " cursor moves, " +
           std::to_string(colourBytes) + " in " + std::to_string(colours) + " colour changes, " +
           std::to_string(otherBytes) + " in other sequences";
}

// Each round times eight kinds of run once, so the sample vectors grow together and differ in
// length only by keys that brought no output. The CPU samples bracket the measuring loop alone,
// and nothing is printed until it has ended.
void TerminalBenchmark::keyToBytes() {
    for (int i = 0; i < kWarmUpKeys; ++i) {
        send(kPageDown);
        // sector_ has to follow the PageDowns sent, since editorCommand builds its read from it
        // and waitForSector compares the screen with it.
        ++sector_;
        drain();
        pty_->pageDown();
    }
    // Checked before measuring: if the pane were behind, the commands timed later would read a
    // sector other than the one shown.
    waitForSector(sector_);
    // Comes after the warm-up because it records its frames from pty_, and before the CPU samples
    // because it sends that program two more PageDowns.
    startEchoPanes();

    std::vector<double> latency;
    std::vector<double> echo;
    std::vector<double> smallest;
    std::vector<double> half;
    std::vector<double> bare;
    int missed = 0;
    int bareMissed = 0;
    std::vector<double> editor;
    std::vector<double> cLocale;
    std::vector<double> user;
    const std::vector<ThreadSample> before = sampleThreads(pid_);
    const std::vector<ThreadSample> bareBefore = sampleThreads(pty_->pid());
    // Has to equal the number of cases in the switch: a smaller value would leave some kinds out,
    // a larger one would add turns that only sleep.
    constexpr int kTurns = 8;
    for (int i = 0; i < keys_; ++i) {
        for (int turn = 0; turn < kTurns; ++turn) {
            // Each starts from an idle machine, as a key does: a command run straight after
            // another ran on warm CPUs and timed 0.3 ms less than the very same command
            // after a key's quiet period.
            std::this_thread::sleep_for(kQuiet);
            // Rotates the order by one place per round: round 0 runs 0, 1, … 7 and round 1 runs 1,
            // 2, … 7, 0. Over 8 rounds each kind has stood once in each place, so no kind gains
            // from what usually runs before it.
            switch ((turn + i) % kTurns) {
            case 0: {
                // The clock is read before the write, so the time spent handing the key to the
                // terminal is part of the latency.
                const auto sent = Clock::now();
                send(kPageDown);
                ++sector_;
                // drain gives the time of the last output, not the time it returned, so the wait
                // that establishes quiet is not in the sample.
                if (const auto last = drain())
                    latency.push_back(millisBetween(sent, *last));
                else
                    ++missed;
                break;
            }
            case 1: editor.push_back(floors_->editor.run(editorCommand())); break;
            case 2: cLocale.push_back(floors_->cLocale.run(editorCommand())); break;
            case 3: user.push_back(floors_->user.run(userCommand())); break;
            case 4: echoKey(echo_, echo); break;
            case 6: echoKey(smallest_, smallest); break;
            case 7: echoKey(half_, half); break;
            // pageDown needs no quiet period to find the end of a frame: it compares the bytes
            // received with the painting thread's own count. The echo panes and the tmux client
            // are timed by draining instead.
            case 5:
                if (const auto ms = pty_->pageDown())
                    bare.push_back(*ms);
                else
                    ++bareMissed;
                break;
            }
        }
    }
    // Sampled before the two waits below, so that checking the screens adds nothing to the
    // measured span.
    const std::vector<ThreadSample> after = sampleThreads(pid_);
    const std::vector<ThreadSample> bareAfter = sampleThreads(pty_->pid());
    waitForSector(sector_);
    // With no argument this waits for the number of PageDowns sent on the bare terminal, which has
    // its own count, apart from sector_.
    const bool bareShown = pty_->waitForSector();

    const std::string scratch = (dir_.path() / "environment.txt").string();
    std::printf("  the program itself runs with %s; the helper against it:\n",
                localeAndPathOf(pid_).c_str());
    const std::string differ = differences(floors_->editor.pid(), pid_);
    std::printf("    %s\n", differ.empty() ? "no difference" : differ.c_str());
    const auto floorLine = [](const char* name, const std::vector<double>& ms,
                              const std::string& how) {
        std::printf("  %-22s p50 %s ms, p95 %s ms over %zu runs; %s\n", name,
                    fixed(median(ms), 2).c_str(), fixed(percentile(ms, 0.95), 2).c_str(), ms.size(),
                    how.c_str());
    };
    floorLine("editor's environment", editor, floors_->editor.localeAndPath(scratch));
    floorLine("C locale", cLocale, floors_->cLocale.localeAndPath(scratch));
    floorLine("user's environment", user, floors_->user.localeAndPath(scratch));

    // The faster command by median is the floor for both goals, which makes them stricter; on a
    // tie the editor's environment is kept. The p95 goal uses the p95 of that same vector, not the
    // lower of the two.
    const bool cFaster = median(cLocale) < median(editor);
    const std::vector<double>& floor = cFaster ? cLocale : editor;
    // An empty vector is reported as NOT MET whatever its median comes out as. With a floor of
    // 2.00 ms at p50 and 3.00 ms at p95, the limits are 2.50 ms and 4.20 ms.
    const auto againstFloor = [&](const char* what, const std::vector<double>& ms) {
        const double p50 = median(ms);
        const double p95 = percentile(ms, 0.95);
        std::printf("%s p50 %s ms, p95 %s ms over %zu keys\n", what, fixed(p50, 2).c_str(),
                    fixed(p95, 2).c_str(), ms.size());
        std::printf("  against the floor (%s, the faster): p50 %s × (goal 1.25 ×): %s; p95 "
                    "%s × its p95 (goal 1.4 ×): %s; p95 %s × its p50\n",
                    cFaster ? "C locale" : "editor's environment",
                    fixed(p50 / median(floor), 2).c_str(),
                    !ms.empty() && p50 <= 1.25 * median(floor) ? "met" : "NOT MET",
                    fixed(p95 / percentile(floor, 0.95), 2).c_str(),
                    !ms.empty() && p95 <= 1.4 * percentile(floor, 0.95) ? "met" : "NOT MET",
                    fixed(p95 / median(floor), 2).c_str());
    };
    // Pairs threads by their place in the two samples and stops at the shorter one. Nanoseconds
    // over the keys and then over 1e6 give milliseconds: 400,000,000 ns over 200 keys is 2.000 ms.
    const auto cpuPerKey = [this](const std::vector<ThreadSample>& from,
                                  const std::vector<ThreadSample>& to) {
        std::uint64_t cpu = 0;
        for (std::size_t t = 0; t < to.size() && t < from.size(); ++t)
            cpu += to[t].runNs - from[t].runNs;
        return fixed(static_cast<double>(cpu) / keys_ / 1e6, 3);
    };

    againstFloor("key→last byte through tmux:", latency);
    const double echo50 = median(echo);
    std::printf("  tmux alone: the same path with a pane program that answers each key with "
                "one of qdm's own PageDown frames (%s and %s bytes, one write): p50 %s ms, "
                "p95 %s ms over %zu keys\n",
                std::to_string(echo_.bytes[0]).c_str(), std::to_string(echo_.bytes[1]).c_str(),
                fixed(echo50, 2).c_str(), fixed(percentile(echo, 0.95), 2).c_str(), echo.size());
    // Takes the median apart into floor, tmux and the remainder. With a p50 of 2.90 ms, a floor of
    // 2.00 and an echo of 0.60, 0.90 ms lies above the floor, 0.30 of it qdm's own, and the ratio
    // without tmux is 1.15.
    const double p50 = median(latency);
    std::printf("  of the %s ms above the floor at p50: tmux alone %s ms, qdm's own beyond its "
                "command %s ms (a difference of medians, so noise can take it below 0); "
                "key→last byte less tmux alone: %s × the floor\n",
                fixed(p50 - median(floor), 2).c_str(), fixed(echo50, 2).c_str(),
                fixed(p50 - echo50 - median(floor), 2).c_str(),
                fixed((p50 - echo50) / median(floor), 2).c_str());
    const double smallest50 = median(smallest);
    const double floor50 = median(floor);
    // A pane program no slower than the floor would reach 1 + smallest/floor, so the 1.25 goal can
    // be met only while the smallest frame costs at most a quarter of the floor. With 0.40 ms
    // against 2.00 ms that is 1.20, within reach.
    std::printf("  tmux alone, smallest frame: the same pane program answering each key with "
                "one cell changed (%zu bytes, one of two values in turn): p50 %s ms, p95 %s ms "
                "over %zu keys; p50 %s × the floor p50: tmux's fixed cost per key, which no "
                "program in a pane can avoid however small its frame; the least any pane "
                "program could reach through tmux, its own part no more than the floor, is %s × "
                "(goal 1.25 ×): %s\n",
                smallest_.bytes[0], fixed(smallest50, 2).c_str(),
                fixed(percentile(smallest, 0.95), 2).c_str(), smallest.size(),
                fixed(smallest50 / floor50, 2).c_str(), fixed(1 + smallest50 / floor50, 2).c_str(),
                !smallest.empty() && smallest50 <= 0.25 * floor50 ? "within reach"
                                                                  : "OUT OF REACH");
    const double half50 = median(half);
    // The echo pane alternates between the two frames, so the mean of their sizes is the size
    // behind its median time.
    const double bytesPerFrame = static_cast<double>(echo_.bytes[0] + echo_.bytes[1]) / 2;
    // The factor 1e6 turns milliseconds into microseconds and bytes into thousands of bytes. An
    // extra 0.30 ms for 3,000 extra bytes gives 100 µs per 1,000 bytes.
    std::printf("  tmux alone, half frames: the first halves of qdm's two frames (%zu and %zu "
                "bytes): p50 %s ms, p95 %s ms over %zu keys; tmux's cost of qdm's frame beyond "
                "the fixed cost %s ms, %s µs per 1,000 bytes (full frames against the "
                "smallest)\n",
                half_.bytes[0], half_.bytes[1], fixed(half50, 2).c_str(),
                fixed(percentile(half, 0.95), 2).c_str(), half.size(),
                fixed(echo50 - smallest50, 2).c_str(),
                fixed((echo50 - smallest50) * 1e6 /
                          (bytesPerFrame - static_cast<double>(smallest_.bytes[0])),
                      0)
                    .c_str());
    // With a floor of 2.00 ms the goal leaves 0.50 ms; a smallest frame of 0.40 ms cuts that to
    // 0.10 ms, the figure to hold against the last one printed. A negative middle figure means
    // that tmux alone uses up the allowance.
    std::printf("  the goal leaves %s ms beyond the floor; after tmux's fixed cost, %s ms for "
                "qdm's own part and its frame's cost in tmux, which take %s ms now "
                "(key→last byte through tmux less the floor and the smallest frame's time)\n",
                fixed(0.25 * floor50, 2).c_str(), fixed(0.25 * floor50 - smallest50, 2).c_str(),
                fixed(p50 - floor50 - smallest50, 2).c_str());
    std::printf("  qdm's frame (%zu bytes): %s\n", framePicture_.size(),
                frameParts(framePicture_).c_str());
    if (missed) std::printf("  %d keys brought no output at all\n", missed);
    std::printf("  per PageDown: the program's CPU %s ms (all threads)\n",
                cpuPerKey(before, after).c_str());

    againstFloor("key→last byte on a bare pty:", bare);
    // frameBytes covers each completed pageDown since the program started, the warm-up and the two
    // recorded frames included, so it holds more entries than `bare`.
    std::printf("  qdm on a pseudo-terminal of the benchmark's own, nothing in between; a "
                "frame is over when every byte the painting thread has written since the key "
                "has arrived; frames p50 %s bytes (%s to %s)\n",
                fixed(median(pty_->frameBytes()), 0).c_str(),
                fixed(percentile(pty_->frameBytes(), 0), 0).c_str(),
                fixed(percentile(pty_->frameBytes(), 1), 0).c_str());
    std::string unlike = differences(pty_->pid(), pid_);
    // Joins the lines into one: `a\nb\n` becomes `a; b`, because a newline at the very end is
    // removed instead of replaced. The loop ends because neither replacement contains a newline.
    for (std::size_t at; (at = unlike.find('\n')) != std::string::npos;)
        unlike.replace(at, 1, unlike.size() > at + 1 ? "; " : "");
    std::printf("  its surroundings against the tmux pane's program (each has a sandbox of "
                "its own, made alike): %s\n",
                unlike.empty() ? "no difference" : unlike.c_str());
    if (bareMissed) std::printf("  %d keys brought no frame\n", bareMissed);
    if (!bareShown) std::printf("  the bare pty does NOT show the last sector asked for\n");
    std::printf("  per PageDown: the program's CPU %s ms (all threads)\n",
                cpuPerKey(bareBefore, bareAfter).c_str());
}

// Static, with the terminal as a parameter, so that the same write serves qdm's client and the
// clients of the echo sessions.
void TerminalBenchmark::sendTo(int master, std::string_view bytes) {
    [[maybe_unused]] const auto n = ::write(master, bytes.data(), bytes.size());
}

// Takes what qdm writes for two PageDowns in a row on the bare pseudo-terminal, where each
// ends exactly, and starts the sessions that answer with them, with the smallest frames and
// with the first halves of qdm's (two frames each, so that the cells change at every key as
// qdm's do).
void TerminalBenchmark::startEchoPanes() {
    std::string frames[2];
    for (std::string& frame : frames) {
        if (!pty_->pageDown()) throw std::runtime_error("no frame from the bare pseudo-terminal");
        // A copy is needed, because picture() refers to a string that the next pageDown clears.
        frame = pty_->picture();
    }
    framePicture_ = frames[0];
    startEchoSession("echo", {frames[0], frames[1]}, echo_);
    // One cell at the start of the cursor's row, with two values by turns.
    startEchoSession("smallest", {"\rA", "\rB"}, smallest_);
    // Cut before an escape sequence, so that no sequence is left open for the next frame.
    std::string halves[2];
    // The search starts at the middle and the cut falls on the next escape byte: in a frame of 100
    // bytes with one at 57, the first 57 bytes are kept. With none in the second half, find gives
    // npos and the whole frame is kept.
    for (int k = 0; k < 2; ++k)
        halves[k] = frames[k].substr(0, frames[k].find('\x1b', frames[k].size() / 2));
    startEchoSession("half", {halves[0], halves[1]}, half_);
}

// A session of the same tmux server whose pane program answers each key with `frames` in
// turn, and a client of its own attached to it.
void TerminalBenchmark::startEchoSession(const std::string& name,
                                         const std::array<std::string, 2>& frames,
                                         EchoSession& session) {
    // tmux hands the command to a shell; exec lets the pane program take that shell's place, so no
    // extra process stays in the pane.
    std::string command = std::string("exec ") + QDM_ECHO_PANE;
    for (std::size_t k = 0; k < frames.size(); ++k) {
        const std::string file = (dir_.path() / (name + std::to_string(k))).string();
        // The temporary stream is closed at the end of this statement, so the frame is on file
        // before tmux starts the program that is given its name.
        std::ofstream(file, std::ios::binary) << frames[k];
        session.bytes[k] = frames[k].size();
        command += " " + file;
    }
    // 100 columns by 37 rows is the size of the bare terminal on which the frames were recorded;
    // in another size their cursor moves would land elsewhere.
    tmux({"new-session", "-d", "-s", name, "-x", "100", "-y", "37", command});
    session.client = attachClient(name, session.master);
    // Takes in what the client draws on attaching, which would otherwise be counted as the answer
    // to the first key.
    drainClient(session.master, milliseconds(500));
    for (int i = 0; i < kWarmUpKeys; ++i) {
        sendTo(session.master, kPageDown);
        drainClient(session.master, milliseconds(3000));
    }
}

// A key without output adds no sample, so it shows only as a lower key count in the printed line.
void TerminalBenchmark::echoKey(const EchoSession& session, std::vector<double>& ms) {
    const auto sent = Clock::now();
    sendTo(session.master, kPageDown);
    if (const auto last = drainClient(session.master, milliseconds(3000)))
        ms.push_back(millisBetween(sent, *last));
}

} // namespace bench::terminal
