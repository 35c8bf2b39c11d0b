// A run saved from a disk with unreadable sectors: each one is found, saved as zeros, counted
// and named in a ddrescue map that ddrescue's own tool reads as it was meant.

#include "host/RangeCopy.h"
#include "host/Sha256.h"

#include "tests/support/CaseName.h"
#include "tests/support/CommandOutput.h"
#include "tests/support/PatternDisk.h"
#include "tests/support/TempDir.h"
#include "tests/support/WorkDirectory.h"

#include <cerrno>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <set>

using namespace host;

namespace {

// A disk in memory whose chosen sectors cannot be read; a read stops at the first of them, as
// dd's does.
class FailingDevice : public host::Device {
public:
    FailingDevice(std::uint64_t sectors, std::set<std::uint64_t> bad)
        : bytes_(patternDisk(sectors))
        , bad_(std::move(bad)) {}

    const std::string& name() const override { return name_; }
    std::optional<std::uint64_t> size() override { return bytes_.size(); }
    void geometry(DiskGeometry&) override {}
    host::ReadResult pread(const host::SectorNumber& first, std::uint64_t count,
                           host::ReadFor) override {
        ++reads;
        host::ReadResult result;
        // value() is dereferenced without a check, so first must hold a value.
        const std::uint64_t start = *first.value();
        for (std::uint64_t s = start; s < start + count; ++s) {
            // Once a sector fails, every later one of the request is reported failed too, readable
            // or not, so bytes stays an unbroken stretch from the start and the rest has to be
            // asked for again. With only 102 bad, a read of 100 to 104 gives 1024 bytes and
            // failures for 102, 103 and 104.
            if (bad_.count(s) || !result.failed.empty()) {
                result.failed.push_back({s, EIO});
                continue;
            }
            // The request must stay on the disk: substr throws once s * 512 lies past the size.
            result.bytes += bytes_.substr(s * 512, 512);
        }
        return result;
    }
    host::Access access() override { return host::Access::Writable; }
    host::WriteResult pwrite(const host::SectorNumber&, std::string_view) override {
        return {EROFS};
    }
    host::WriteResult flush() override { return {}; }
    void streamRead(const std::vector<host::ByteRange>&, const StreamConsumer&) override {}

    // Counts calls, however many sectors each asks for. The test bounds it by 200 plus 60 for each
    // bad sector in the run, so by 560 for six of them.
    int reads = 0;

private:
    std::string name_ = "hda";
    std::string bytes_;
    std::set<std::uint64_t> bad_;
};

// Binary, so that no byte is translated. A file that cannot be opened reads as empty.
std::string fileText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

const CopyProgress kOn = [](CopyStep, std::uint64_t, std::uint64_t) { return true; };

struct BadCase {
    const char* name;
    std::set<std::uint64_t> bad; // of sectors 0 to 19999; the run is 100 to 19099
};

class UnreadableRunTest : public testing::TestWithParam<BadCase> {};

TEST_P(UnreadableRunTest, ZerosWhereUnreadableNamedInAMapDdrescuelogReads) {
    const BadCase& c = GetParam();
    TempDir dir;
    FailingDevice device(20000, c.bad);
    const std::string file = (dir.path() / "run.bin").string();
    const RangeResult result = saveRun(device, 100, 19000, file, false, kOn);
    ASSERT_EQ(result.outcome, RangeOutcome::Saved);

    // The bytes of sectors 100 to 19099. This relies on patternDisk filling a sector the same way
    // whatever the size of the disk, since the device holds 20000 sectors.
    std::string expected = patternDisk(19100).substr(100 * 512);
    std::set<std::uint64_t> inRun;
    for (const std::uint64_t s : c.bad)
        if (s >= 100 && s < 19100) {
            // Sectors are numbered from the start of the disk but the file starts at sector 100,
            // so bad sector 5000 is zeros from byte 4900 * 512 = 2508800 of the file.
            inRun.insert(s);
            expected.replace((s - 100) * 512, 512, std::string(512, '\0'));
        }
    EXPECT_TRUE(fileText(file) == expected);
    EXPECT_EQ(std::set<std::uint64_t>(result.unreadable.begin(), result.unreadable.end()), inRun);
    Sha256 sum;
    sum.add(expected);
    EXPECT_EQ(result.sha256, sum.hex());
    // Halving finds each bad sector in a few dozen reads, not one read per sector.
    EXPECT_LT(device.reads, 200 + 60 * static_cast<int>(inRun.size()));

    // The case with only 99 and 19100 bad ends here as well: failures just outside the run must
    // not bring a map into being.
    if (inRun.empty()) {
        EXPECT_FALSE(std::filesystem::exists(file + ".map"));
        return;
    }
    ASSERT_EQ(result.mapFile, file + ".map");
    if (std::system("command -v ddrescuelog >/dev/null") != 0)
        GTEST_SKIP() << "ddrescuelog (package gddrescue) is not installed: the map is not checked";
    // -l- lists the bad sectors by number, one a line, as the map names them.
    const std::string listed = commandOutput("ddrescuelog -b 512 -l- " + result.mapFile);
    // The set hands out its sectors in ascending order, the order of the listing. The numbers are
    // those of the disk, not of the run: for the first sector of the run the list says 100, not 0.
    std::string want;
    for (const std::uint64_t s : inRun)
        want += std::to_string(s) + "\n";
    EXPECT_EQ(listed, want);
    // The shell prints the tool's exit status as text, and 0 means that it could read the map.
    EXPECT_EQ(commandOutput("ddrescuelog -t " + result.mapFile + " >/dev/null; echo $?"), "0\n");
}

INSTANTIATE_TEST_SUITE_P(
    Places, UnreadableRunTest,
    testing::Values(BadCase{"None", {}}, BadCase{"FirstOfTheRun", {100}},
                    BadCase{"LastOfTheRun", {19099}}, BadCase{"OutsideTheRun", {99, 19100}},
                    BadCase{"AStretchAndOnesScattered", {5000, 5001, 5002, 5003, 9000, 15001}}),
    CaseName{});

// A run's record sits among ordinary ones: each read back whole, and damage in the run's record
// costs only that record.
TEST(RangeRecord, ReadsBackAmongOrdinaryRecordsAndDamageCostsOnlyItself) {
    WorkDirectory work;
    JournalRecord before;
    before.time = 1766386800;
    before.device = "hda";
    before.sector = "7";
    before.former = std::string(512, 'a');
    before.written = std::string(512, 'b');
    JournalRecord run = before;
    // The copy took over the sector contents of the ordinary record; a run's record goes without
    // them and names a file and two checksums instead.
    run.former.clear();
    run.written.clear();
    run.sector = "2000";
    run.sectors = 1000;
    run.formerFile = "rsk01.jnl-hda-2000+1000-20270102-101010.oud";
    run.formerSha256 = std::string(64, 'c');
    run.writtenSha256 = std::string(64, 'd');
    run.tableBackup = "rsk01-tabellen-hda-x-2097152-20270102-101010";
    JournalRecord after = before;
    after.undoes = 1;
    for (JournalRecord* record : {&before, &run, &after})
        ASSERT_TRUE(appendJournal("rsk01.jnl", *record));

    std::vector<JournalRecord> read = readJournal("rsk01.jnl");
    ASSERT_EQ(read.size(), 3u);
    EXPECT_FALSE(read[0].isRange());
    EXPECT_EQ(read[0].former, before.former);
    EXPECT_TRUE(read[1].isRange());
    EXPECT_EQ(read[1].sector, "2000");
    EXPECT_EQ(read[1].sectors, 1000u);
    EXPECT_EQ(read[1].formerFile, run.formerFile);
    EXPECT_EQ(read[1].formerSha256, run.formerSha256);
    EXPECT_EQ(read[1].writtenSha256, run.writtenSha256);
    EXPECT_EQ(read[1].tableBackup, run.tableBackup);
    EXPECT_TRUE(read[1].former.empty() && read[1].written.empty());
    EXPECT_EQ(read[2].undoes, 1u);
    EXPECT_EQ(read[2].written, before.written);

    std::string text = fileText("rsk01.jnl");
    // The 12 is the length of "former-file=", so this hits the first character of the value.
    // Flipping one bit changes no length, and the records around it stay where they were.
    text[text.find("former-file=") + 12] ^= 1;
    // The temporary stream is closed at the end of this statement, so the whole text is in the
    // file before it is read again.
    std::ofstream("rsk01.jnl", std::ios::binary | std::ios::trunc) << text;
    read = readJournal("rsk01.jnl");
    ASSERT_EQ(read.size(), 2u);
    // The damaged record still uses up number 2: the ones that remain keep their numbers instead
    // of moving up.
    EXPECT_EQ(read[0].number, 1u);
    EXPECT_EQ(read[1].number, 3u);
}

} // namespace
