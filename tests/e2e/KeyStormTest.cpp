// Thousands of random keys from the real keyboard, against loop devices of pattern images: every
// key the editor knows, the left and right Shift keys held at random, F2 and u included, but
// never "a" typed with the left Shift key down, so never the complete confirmation. Afterwards
// every image is byte for byte what it was, the journal holds no write, and the editor still
// answers. With the confirmation put in at known points, exactly the sectors on screen then
// change, to exactly the bytes on screen, and the journal's records replayed over the pattern
// images give the images as they are.
//
// The seed is random and printed; QDM_STORM_SEED repeats a run.

#include "tests/e2e/KeyStorm.h"

using host::JournalRecord;
using host::readJournal;

namespace e2e {
namespace {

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
