#include "host/SectorScan.h"
#include "host/RescueMap.h"

#include "tests/support/CaseName.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <set>
#include <vector>

using namespace host;

namespace {

constexpr std::uint64_t kSectors = 1024;

// A disk of `kSectors` sectors, each filled with its own number's low byte, whose `bad` sectors
// fail. A read fails in blocks of `grain` sectors, as a device read through its cache fails
// whole pages: the failure is told as the block it lies in.
struct FailingDisk {
    std::set<std::uint64_t> bad;
    std::uint64_t grain = 1;
    std::uint64_t sectors = kSectors;
    // What each read asked for, and how far it came: a read stops at the first failure.
    struct Read {
        std::uint64_t first, count, touched;
    };
    std::vector<Read> reads;

    RunRead read(std::uint64_t first, std::uint64_t count) {
        reads.push_back({first, count, first + count});
        RunRead got;
        for (std::uint64_t s = first; s < first + count; ++s) {
            if (s >= sectors) return got;
            if (bad.count(s)) {
                const std::uint64_t block = std::max(first, s - s % grain);
                got.failedSectors = std::min(block + grain, first + count) - block;
                got.bytes.resize((block - first) * 512);
                got.error = EIO;
                reads.back().touched = block + got.failedSectors;
                return got;
            }
            got.bytes += std::string(512, static_cast<char>(s & 0xFF));
        }
        return got;
    }
};

struct ScanRow {
    std::string name;
    std::set<std::uint64_t> bad;
    std::uint64_t grain;
    std::set<std::uint64_t> known; // in the map before the scan
    std::uint64_t first, end;
};

class ScanTest : public testing::TestWithParam<ScanRow> {};

// Every sector of the stretch is handed on once, in order: as its bytes when it reads, as
// unreadable when it does not; no read touches a sector already known or found to be bad.
TEST_P(ScanTest, HandsOnEverySectorOnceAndNeverReadsABadOneTwice) {
    const ScanRow& row = GetParam();
    FailingDisk disk;
    disk.bad = row.bad;
    disk.bad.insert(row.known.begin(), row.known.end());
    disk.grain = row.grain;
    RescueMap map;
    for (const std::uint64_t s : row.known)
        map.markBad(s);

    std::uint64_t next = row.first;
    std::set<std::uint64_t> found, skippedKnown;
    std::vector<std::size_t> readsBefore; // reads made by the time each bad sector was told
    const ScanSink sink{[&](std::uint64_t first, std::string_view bytes) {
                            EXPECT_EQ(first, next);
                            EXPECT_EQ(bytes.size() % 512, 0u);
                            for (std::size_t i = 0; i < bytes.size(); ++i)
                                EXPECT_EQ(static_cast<unsigned char>(bytes[i]),
                                          (first + i / 512) & 0xFF);
                            next += bytes.size() / 512;
                            return true;
                        },
                        [&](std::uint64_t first, std::uint64_t count, int error, bool known) {
                            EXPECT_EQ(first, next);
                            for (std::uint64_t s = first; s < first + count; ++s) {
                                (known ? skippedKnown : found).insert(s);
                                EXPECT_EQ(error, known ? 0 : EIO);
                            }
                            next += count;
                            return true;
                        }};
    const ScanResult result = scanSectors(
        row.first, row.end, 128, [&](auto f, auto c) { return disk.read(f, c); },
        [&](std::uint64_t s) { return map.nextBadRun(s); }, sink);

    EXPECT_EQ(result.end, ScanEnd::Done);
    EXPECT_EQ(next, row.end);
    std::set<std::uint64_t> expectFound, expectKnown;
    for (const std::uint64_t s : row.bad)
        if (s >= row.first && s < row.end) expectFound.insert(s);
    for (const std::uint64_t s : row.known)
        if (s >= row.first && s < row.end) expectKnown.insert(s);
    EXPECT_EQ(found, expectFound);
    EXPECT_EQ(skippedKnown, expectKnown);

    // A bad sector is tried at most once, and a known one never.
    for (const std::uint64_t s : expectKnown) {
        for (const auto& r : disk.reads)
            EXPECT_FALSE(s >= r.first && s < r.touched) << "known bad " << s << " read";
    }
    if (row.grain == 1) {
        for (const std::uint64_t s : expectFound) {
            int covering = 0;
            for (const auto& r : disk.reads)
                covering += s >= r.first && s < r.touched;
            EXPECT_EQ(covering, 1) << "sector " << s;
        }
    }
    // After a bad sector the reads are of full size again: the number of reads stays near one
    // per run plus the narrowing's halvings for each bad sector.
    const std::uint64_t runs = (row.end - row.first + 127) / 128;
    EXPECT_LE(disk.reads.size(), runs + expectFound.size() * 9 + expectKnown.size() + 1);
}

INSTANTIATE_TEST_SUITE_P(
    Stretches, ScanTest,
    testing::Values(ScanRow{"NoneBad", {}, 1, {}, 0, kSectors},
                    ScanRow{"AtTheStartOfARun", {128, 129, 130}, 1, {}, 0, kSectors},
                    ScanRow{"InTheMiddleOfARun", {190, 191, 192, 193}, 1, {}, 0, kSectors},
                    ScanRow{"AtTheEndOfARun", {254, 255}, 1, {}, 0, kSectors},
                    ScanRow{"FirstAndLastSectors", {0, kSectors - 1}, 1, {}, 0, kSectors},
                    ScanRow{
                        "ScatteredInPages", {100, 103, 150, 700, 701, 1023}, 8, {}, 0, kSectors},
                    ScanRow{"WholeRunFailsAtOnce", {5, 60, 61, 300}, 128, {}, 0, kSectors},
                    ScanRow{"KnownFromTheMap", {40}, 1, {10, 11, 12, 500}, 0, kSectors},
                    ScanRow{"KnownRunAcrossTheStart", {}, 1, {7, 8, 9}, 8, 300},
                    ScanRow{"NotOnARunBoundary", {333}, 8, {}, 17, 901}),
    CaseName());

// A hundred sectors in a row that fail.
INSTANTIATE_TEST_SUITE_P(LongStretch, ScanTest,
                         testing::Values(ScanRow{"HundredInARow",
                                                 [] {
                                                     std::set<std::uint64_t> bad;
                                                     for (std::uint64_t s = 200; s < 300; ++s)
                                                         bad.insert(s);
                                                     return bad;
                                                 }(),
                                                 1,
                                                 {},
                                                 0,
                                                 kSectors}),
                         CaseName());

TEST(SectorScan, EndsShortWhereTheDeviceEnds) {
    FailingDisk disk;
    disk.sectors = 300;
    std::uint64_t taken = 0;
    const ScanResult result = scanSectors(
        0, kSectors, 128, [&](auto f, auto c) { return disk.read(f, c); },
        [](std::uint64_t) { return std::nullopt; },
        {[&](std::uint64_t, std::string_view bytes) {
             taken += bytes.size() / 512;
             return true;
         },
         [](std::uint64_t, std::uint64_t, int, bool) { return true; }});
    EXPECT_EQ(result.end, ScanEnd::Short);
    EXPECT_EQ(result.next, 300u);
    EXPECT_EQ(taken, 300u);
}

// A sink that says stop (Esc, a match, a drive gone) gets nothing more, and nothing more is read.
TEST(SectorScan, StopsWhenTheSinkSaysSo) {
    FailingDisk disk;
    disk.bad = {10, 20, 30};
    std::vector<std::uint64_t> told;
    const ScanResult result = scanSectors(
        0, kSectors, 128, [&](auto f, auto c) { return disk.read(f, c); },
        [](std::uint64_t) { return std::nullopt; },
        {[](std::uint64_t, std::string_view) { return true; },
         [&](std::uint64_t first, std::uint64_t, int, bool) {
             told.push_back(first);
             return first < 20;
         }});
    EXPECT_EQ(result.end, ScanEnd::Stopped);
    EXPECT_EQ(told, (std::vector<std::uint64_t>{10, 20}));
    for (const auto& r : disk.reads)
        EXPECT_LE(r.first, 20u);
}

} // namespace
