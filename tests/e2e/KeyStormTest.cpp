// Thousands of random keys from the real keyboard, against loop devices of pattern images: every
// key the editor knows, the left and right Shift keys held at random, F2 and u included, but
// never "a" typed with the left Shift key down, so never the complete confirmation. Afterwards
// every image is byte for byte what it was, the journal holds no write, and the editor still
// answers. With the confirmation put in at known points, exactly the sectors on screen then
// change, to exactly the bytes on screen, and the journal's records replayed over the pattern
// images give the images as they are.
//
// The seed is random and printed; QDM_STORM_SEED repeats a run.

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
namespace {

using Clock = std::chrono::steady_clock;

// A drive of the storm: a whole image, or sectors of one as a partition.
struct StormDrive {
    const char* name;
    const char* image;
    std::uint64_t firstSector;
    std::uint64_t sectors;
};

constexpr std::uint64_t kStormImageSectors = 2048;

// Drive keys reach all of them: h and s, a and b, 2, t and 3.
const StormDrive kDrives[] = {
    {"hda", "a.img", 0, kStormImageSectors},
    {"hda2", "a.img", 1000, 500},
    {"hdb", "b.img", 0, kStormImageSectors},
    {"sda", "c.img", 0, kStormImageSectors},
    {"sdb13", "c.img", 2000, 48},
};

// The keys by their keysym names, the hexadecimal digits first; with a Shift key held the
// letters give capitals. Return comes thrice as often: it ends every entry and popup.
const std::vector<std::string> kKeys = {
    "0",      "1",      "2",      "3",         "4",      "5",      "6",     "7",     "8",
    "9",      "a",      "b",      "c",         "d",      "e",      "f",     "t",     "s",
    "h",      "j",      "x",      "u",         "space",  "period", "minus", "comma", "Tab",
    "Return", "Return", "Return", "BackSpace", "F1",     "F2",     "F3",    "F4",    "F5",
    "F6",     "F7",     "F8",     "F9",        "F10",    "Up",     "Down",  "Left",  "Right",
    "Home",   "End",    "Prior",  "Next",      "Insert", "Delete"};

// Keys sent between two looks at whether the editor has taken them all: with the phrase that
// goes beyond them, fewer than its queue holds, so that none is pushed out.
constexpr int kBatch = 6;

std::uint32_t stormSeed() {
    if (const char* seed = std::getenv("QDM_STORM_SEED"))
        return static_cast<std::uint32_t>(std::stoul(seed));
    return std::random_device{}();
}

std::string fileBytes(const std::filesystem::path& path) {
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

class KeyStormTest : public QdmTest {
protected:
    QdmRun& startStorm() {
        std::vector<QdmDrive> drives;
        for (const StormDrive& drive : kDrives) {
            if (!images_.count(drive.image)) {
                images_[drive.image] = makeImage(drive.image, kStormImageSectors);
                expected_[drive.image] = patternDisk(kStormImageSectors);
            }
            disks::LoopOptions part;
            part.offset = drive.firstSector * 512;
            part.sizeLimit = drive.firstSector == 0 ? 0 : drive.sectors * 512;
            drives.push_back({drive.name, images_[drive.image], part});
        }
        return start(drives);
    }

    // Brings the editor back to sector 0 of hda from wherever the storm left it: Esc leaves the
    // edit mode, and the drive keys and Home do the rest.
    testing::AssertionResult stillAnswers(QdmRun& run, KeyStorm& storm) {
        std::optional<ShownSector> editing;
        if (auto started = storm.startEditing(0, editing); !started) return started;
        for (const char* key : {"Escape", "h", "a", "0", "Home"})
            run.x().tap(key);
        SectorBytes sectorZero{};
        expected_["a.img"].copy(reinterpret_cast<char*>(sectorZero.data()), 512);
        return run.waitForScreen([&](const ScreenImage& screen) -> testing::AssertionResult {
            const auto shown = readShownSector(screen);
            if (!shown) return testing::AssertionFailure() << "the view does not read back";
            if (shown->device != "hda" || shown->sector() != 0u || shown->bytes != sectorZero)
                return testing::AssertionFailure() << "not sector 0 of hda";
            return testing::AssertionSuccess();
        });
    }

    // Every image as the confirmed writes left it, sector for sector.
    testing::AssertionResult imagesAsExpected(QdmRun& run) {
        run.syncDrives();
        for (const auto& [image, expected] : expected_) {
            const std::string actual = fileBytes(images_[image]);
            for (std::size_t sector = 0; sector * 512 < expected.size(); ++sector) {
                if (actual.compare(sector * 512, 512, expected, sector * 512, 512) != 0)
                    return testing::AssertionFailure()
                           << "sector " << sector << " of " << image << " changed";
            }
            if (actual.size() != expected.size())
                return testing::AssertionFailure() << image << " changed its size";
            ++imagesChecked_;
        }
        return testing::AssertionSuccess();
    }

    // Edits a sector of the drive on screen in hex mode, then F2 with the left Shift held through
    // J and A, waiting until the editor has taken each key; the written bytes go into the
    // expected images when the sector lies on its device (a dd write elsewhere fails).
    void confirmWrite(QdmRun& run, KeyStorm& storm) {
        std::optional<ShownSector> before;
        std::uniform_int_distribution<std::uint64_t> anySector(0, kStormImageSectors + 50);
        ASSERT_TRUE(storm.startEditing(anySector(storm.random()), before));

        // Hex digits and Right, each a step of one digit from the first byte on; with the Return
        // after them fewer than the editor's key queue holds, however slowly it takes them.
        SectorBytes bytes = before->bytes;
        std::uniform_int_distribution<int> digit(0, 16);
        const int steps = std::uniform_int_distribution<int>(1, 12)(storm.random());
        for (int step = 0; step < steps; ++step) {
            const int value = digit(storm.random());
            if (value == 16) {
                run.x().tap("Right");
                continue;
            }
            const char name[2] = {"0123456789abcdef"[value], '\0'};
            run.x().tap(name);
            std::uint8_t& byte = bytes[static_cast<std::size_t>(step / 2)];
            byte = step % 2 == 0 ? static_cast<std::uint8_t>(value << 4 | (byte & 15))
                                 : static_cast<std::uint8_t>((byte & 0xF0) | value);
        }
        run.x().tap("Return");
        // F2 comes after the Return in the editor's queue, whenever the screen shows the edits.
        ASSERT_TRUE(run.waitForScreen([&](const ScreenImage& screen) {
            const auto shown = readShownSector(screen);
            if (!shown) return testing::AssertionFailure() << "the view does not read back";
            for (std::size_t i = 0; i < bytes.size(); ++i)
                if (shown->bytes[i] != bytes[i])
                    return testing::AssertionFailure()
                           << "byte " << i << " shows " << int{shown->bytes[i]} << " for "
                           << int{bytes[i]} << ", of " << steps << " steps from "
                           << int{before->bytes[i]};
            return testing::AssertionSuccess();
        }));

        run.x().tap("F2");
        ASSERT_TRUE(run.waitForScreen([](const ScreenImage& screen) {
            return showsText(screen, 15, "    Type Shift-J en Shift-A    ", 35);
        }));
        run.x().press("Shift_L");
        run.x().tap("j");
        ASSERT_TRUE(run.waitForScreen(
            [](const ScreenImage& screen) { return hasColours(screen, 15, 44, 50, 14, 4); }));
        run.x().tap("a");
        ASSERT_TRUE(run.waitForScreen(
            [](const ScreenImage& screen) { return hasColours(screen, 15, 55, 61, 14, 4); }));
        run.x().release("Shift_L");

        const StormDrive* drive = nullptr;
        for (const StormDrive& d : kDrives)
            if (before->device == d.name) drive = &d;
        ASSERT_TRUE(drive) << "the view shows the device " << before->device;
        const auto sector = before->sector();
        const bool written = sector && *sector < drive->sectors;
        if (written) {
            const SectorBytes& b = bytes;
            expected_[drive->image].replace((drive->firstSector + *sector) * 512, 512,
                                            std::string(b.begin(), b.end()));
            ++writes_;
        }
        // The next pass reads the sector from the disk again, over the popup.
        ASSERT_TRUE(run.waitForScreen([&](const ScreenImage& screen) -> testing::AssertionResult {
            if (showsText(screen, 15, "    Type Shift-J en Shift-A    ", 35))
                return testing::AssertionFailure() << "the dialog is still up";
            const auto shown = readShownSector(screen);
            if (!shown) return testing::AssertionFailure() << "the view does not read back";
            if (written && shown->bytes != bytes)
                return testing::AssertionFailure() << "the disk does not hold the bytes written";
            return testing::AssertionSuccess();
        }));
    }

    // Every change is in the journal: its records, written over the pattern images in their
    // order, give the images as the confirmed writes left them.
    testing::AssertionResult journalHoldsEveryChange() {
        std::map<std::string, std::string> replayed;
        for (const auto& [image, expected] : expected_)
            replayed[image] = patternDisk(kStormImageSectors);
        const std::vector<JournalRecord> records = readJournal(workDir() / "rsk01.jnl");
        for (const JournalRecord& record : records) {
            const StormDrive* drive = nullptr;
            for (const StormDrive& d : kDrives)
                if (record.device == d.name) drive = &d;
            if (!drive) return testing::AssertionFailure() << "a record for " << record.device;
            const std::uint64_t at = (drive->firstSector + std::stoull(record.sector)) * 512;
            if (replayed[drive->image].compare(at, 512, record.former) != 0)
                return testing::AssertionFailure()
                       << "record " << record.number << " did not overwrite what was there";
            replayed[drive->image].replace(at, 512, record.written);
        }
        if (records.size() != static_cast<std::size_t>(writes_))
            return testing::AssertionFailure()
                   << records.size() << " records for " << writes_ << " writes";
        if (replayed != expected_)
            return testing::AssertionFailure() << "the journal replayed gives other images";
        return testing::AssertionSuccess();
    }

    void record(const KeyStorm& storm, Clock::duration stormTime) {
        const double seconds = std::chrono::duration<double>(stormTime).count();
        std::printf("key storm: %d keys and %d Shift changes in %.1f s (%.0f keys/s), %d restarts "
                    "after Esc, %d confirmed writes, %d images checked\n",
                    storm.keys(), storm.shiftChanges(), seconds, storm.keys() / seconds,
                    storm.restarts(), writes_, imagesChecked_);
        RecordProperty("keys", storm.keys());
        RecordProperty("shiftChanges", storm.shiftChanges());
        RecordProperty("restarts", storm.restarts());
        RecordProperty("writes", writes_);
        RecordProperty("imagesChecked", imagesChecked_);
    }

private:
    std::map<std::string, std::filesystem::path> images_;
    std::map<std::string, std::string> expected_;
    int writes_ = 0;
    int imagesChecked_ = 0;
};

constexpr int kStormKeys = 3000;
constexpr int kConfirmationPoints = 6;

TEST_F(KeyStormTest, WithoutTheConfirmationNoImageChanges) {
    const std::uint32_t seed = stormSeed();
    std::printf("key storm seed %u\n", seed);
    RecordProperty("seed", std::to_string(seed));
    QdmRun& run = startStorm();
    KeyStorm storm(run, workDir(), seed);
    const auto began = Clock::now();
    ASSERT_TRUE(storm.type(kStormKeys)) << "seed " << seed;
    const auto stormTime = Clock::now() - began;
    EXPECT_TRUE(stillAnswers(run, storm)) << "seed " << seed;
    EXPECT_TRUE(imagesAsExpected(run)) << "seed " << seed;
    EXPECT_TRUE(journalHoldsEveryChange()) << "seed " << seed;
    record(storm, stormTime);
}

TEST_F(KeyStormTest, WithTheConfirmationExactlyTheSectorsOnScreenChange) {
    const std::uint32_t seed = stormSeed();
    std::printf("key storm seed %u\n", seed);
    RecordProperty("seed", std::to_string(seed));
    QdmRun& run = startStorm();
    KeyStorm storm(run, workDir(), seed);
    const auto began = Clock::now();
    for (int point = 0; point < kConfirmationPoints; ++point) {
        ASSERT_TRUE(storm.type(kStormKeys / 2 / kConfirmationPoints)) << "seed " << seed;
        ASSERT_NO_FATAL_FAILURE(confirmWrite(run, storm)) << "seed " << seed;
    }
    const auto stormTime = Clock::now() - began;
    EXPECT_TRUE(stillAnswers(run, storm)) << "seed " << seed;
    EXPECT_TRUE(imagesAsExpected(run)) << "seed " << seed;
    EXPECT_TRUE(journalHoldsEveryChange()) << "seed " << seed;
    record(storm, stormTime);
}

} // namespace
} // namespace e2e
