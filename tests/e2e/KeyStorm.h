#pragma once

// The key storm of KeyStormTest: random keys from the real keyboard, what they were, and the
// drives they reach.

#include "tests/harness/DiskImage.h"
#include "tests/harness/QdmTest.h"
#include "tests/harness/ScreenChecks.h"
#include "tests/harness/ShownSector.h"

#include "host/Journal.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace e2e {

using Clock = std::chrono::steady_clock;

// A drive of the storm: a whole image, or sectors of one as a partition.
struct StormDrive {
    const char* name;
    const char* image;
    std::uint64_t firstSector;
    std::uint64_t sectors;
};

inline constexpr std::uint64_t kStormImageSectors = 2048;

// Drive keys reach all of them: h and s, a and b, 2, t and 3.
inline const StormDrive kDrives[] = {
    {"hda", "a.img", 0, kStormImageSectors},
    {"hda2", "a.img", 1000, 500},
    {"hdb", "b.img", 0, kStormImageSectors},
    {"sda", "c.img", 0, kStormImageSectors},
    {"sdb13", "c.img", 2000, 48},
};

// The keys by their keysym names, the hexadecimal digits first; with a Shift key held the
// letters give capitals. Return comes thrice as often: it ends every entry and popup.
inline const std::vector<std::string> kKeys = {
    "0",      "1",      "2",      "3",         "4",      "5",      "6",     "7",     "8",
    "9",      "a",      "b",      "c",         "d",      "e",      "f",     "t",     "s",
    "h",      "j",      "x",      "u",         "space",  "period", "minus", "comma", "Tab",
    "Return", "Return", "Return", "BackSpace", "F1",     "F2",     "F3",    "F4",    "F5",
    "F6",     "F7",     "F8",     "F9",        "F10",    "Up",     "Down",  "Left",  "Right",
    "Home",   "End",    "Prior",  "Next",      "Insert", "Delete"};

// Keys sent between two looks at whether the editor has taken them all: with the phrase that
// goes beyond them, fewer than its queue holds, so that none is pushed out.
inline constexpr int kBatch = 6;

inline std::uint32_t stormSeed() {
    if (const char* seed = std::getenv("QDM_STORM_SEED"))
        return static_cast<std::uint32_t>(std::stoul(seed));
    return std::random_device{}();
}

inline std::string fileBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// The storm and what it has sent. Esc as the key of a pass ends the program: it must end with
// status 0 and without its buffer file, and is started again.
class KeyStorm {
public:
    KeyStorm(QdmRun& run, std::filesystem::path workDir, std::uint32_t seed)
        : run_(run)
        , workDir_(std::move(workDir))
        , random_(seed) {}

    // Sends at least `keys` keys more. The last batch holds no Esc, so that the program mostly
    // still runs for what the test types next.
    testing::AssertionResult type(int keys) {
        for (const int end = keys_ + keys; keys_ < end;) {
            const std::uint64_t sleeps = run_.sleeps();
            noEscape_ = keys_ + kBatch >= end;
            for (const int batchEnd = keys_ + kBatch; keys_ < batchEnd;)
                sendPhrase();
            if (auto settled = settle(sleeps); !settled) return settled;
        }
        return testing::AssertionSuccess();
    }

    // Waits until the editor has taken the keys sent since it had slept `sleeps` times.
    testing::AssertionResult settle(std::uint64_t sleeps) {
        if (run_.waitUntilWaitingForInput(sleeps)) return testing::AssertionSuccess();
        return startAgainAfterEsc();
    }

    // An Esc as the key of a pass ended the program: it must have ended with status 0 and
    // without its buffer file, and starts again.
    testing::AssertionResult startAgainAfterEsc() {
        const auto status = run_.waitForExit(std::chrono::milliseconds(0));
        if (!status)
            return testing::AssertionFailure()
                   << "the editor took no key after " << keys_ << " keys; its output:\n"
                   << run_.output();
        if (!status->exited() || status->code != 0)
            return testing::AssertionFailure()
                   << "the editor ended with " << status->text() << "; its output:\n"
                   << run_.output();
        if (std::filesystem::exists(workDir_ / "rsk01.bin"))
            return testing::AssertionFailure() << "Esc left the buffer file behind";
        ++restarts_;
        releaseShifts();
        run_.restart();
        return testing::AssertionSuccess();
    }

    // Brings the editor from wherever the storm left it to `sector` of the drive on screen, in
    // edit mode, and gives what the view showed: Return ends whatever reads keys of its own and
    // does nothing in the main loop, F6 takes the sector number. The wait for the storm's last
    // keys cannot tell one still on its way from the server, and an Esc among them may end the
    // program first; once the view shows the sector typed and the editor's cursor, every key of
    // the storm is behind them.
    testing::AssertionResult startEditing(std::uint64_t sector, std::optional<ShownSector>& shown) {
        char field[16];
        std::snprintf(field, sizeof field, "%09llu", static_cast<unsigned long long>(sector));
        for (;;) {
            releaseShifts();
            const std::uint64_t sleeps = run_.sleeps();
            for (const char* key : {"Return", "Return", "Return"})
                run_.x().tap(key);
            if (auto settled = settle(sleeps); !settled) return settled;
            run_.x().tap("F6");
            run_.x().type(std::to_string(sector) + "\r");
            run_.x().tap("e");
            auto editing = run_.waitForScreen([&](const ScreenImage& screen) {
                shown = readShownSector(screen);
                if (!shown || shown->sectorField != field)
                    return testing::AssertionFailure() << "not at sector " << sector;
                return hasColours(screen, 3, 32, 32, 0, 10); // the editor's cursor on byte 1
            });
            if (editing || run_.running()) return editing;
            if (auto again = startAgainAfterEsc(); !again) return again;
        }
    }

    void releaseShifts() {
        for (auto& [name, down] : shifts_) {
            if (down) run_.x().release(name);
            down = false;
        }
    }

    std::mt19937& random() { return random_; }
    int keys() const { return keys_; }
    int shiftChanges() const { return shiftChanges_; }
    int restarts() const { return restarts_; }

private:
    int below(int n) { return std::uniform_int_distribution<int>(0, n - 1)(random_); }

    // The press or release of a Shift key, now and then, before each key.
    void maybeChangeAShift() {
        if (below(8) != 0) return;
        const std::string name = below(2) == 0 ? "Shift_L" : "Shift_R";
        bool& down = shifts_[name];
        if (down)
            run_.x().release(name);
        else
            run_.x().press(name);
        down = !down;
        ++shiftChanges_;
    }

    // The one rule that keeps the confirmation out: no "a" while the left Shift key is down.
    void tap(const std::string& key) {
        maybeChangeAShift();
        run_.x().tap(key == "a" && shifts_["Shift_L"] ? "b" : key);
        ++keys_;
    }

    const std::string& anyKey() {
        return kKeys[static_cast<std::size_t>(below(static_cast<int>(kKeys.size())))];
    }

    // Mostly single keys, and now and then the few that use the editor as a user would, so
    // that edits stand in the buffer file when F2 comes, and J and A often follow F2. At most
    // eight keys, so that a batch stays within the editor's key queue.
    void sendPhrase() {
        switch (below(8)) {
        case 0:
        case 1: // an edit, kept or dropped, then mostly the dialog
            tap("e");
            for (int n = below(6); n > 0; --n)
                tap(below(4) == 0 ? "Right" : kKeys[static_cast<std::size_t>(below(16))]);
            tap(below(6) == 0 && !noEscape_ ? "Escape" : "Return");
            if (below(3) != 0) dialog();
            break;
        case 2: dialog(); break;
        case 3: // a position typed in
            tap(std::string("F") + static_cast<char>('5' + below(4)));
            for (int n = below(5); n > 0; --n)
                tap(anyKey());
            tap("Return");
            break;
        default:
            switch (below(150)) {
            case 0:
                if (noEscape_) break;
                maybeChangeAShift();
                run_.x().tap("Escape");
                ++keys_;
                break;
            case 1:
                run_.x().requestClose(run_.window());
                ++keys_;
                break;
            default: tap(anyKey()); break;
            }
        }
    }

    // F2 or u and two keys, mostly J and A, with the Shift keys as they happen to be.
    void dialog() {
        tap(below(3) == 0 ? "u" : "F2");
        tap(below(4) == 0 ? anyKey() : "j");
        tap(below(4) == 0 ? anyKey() : "a");
    }

    QdmRun& run_;
    std::filesystem::path workDir_;
    std::mt19937 random_;
    std::map<std::string, bool> shifts_ = {{"Shift_L", false}, {"Shift_R", false}};
    bool noEscape_ = false;
    int keys_ = 0;
    int shiftChanges_ = 0;
    int restarts_ = 0;
};

} // namespace e2e
