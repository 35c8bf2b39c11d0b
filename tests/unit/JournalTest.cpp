#include "host/Journal.h"

#include "tests/support/CaseName.h"
#include "tests/support/WorkDirectory.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>

namespace {

constexpr const char* kJournal = "rsk01.jnl";

JournalRecord recordOf(char former, char written, const std::string& sector) {
    JournalRecord record;
    record.time = 1766386800;
    record.device = "sdb3";
    record.identity.bytes = 2097152;
    record.identity.model = "QEMU HARDDISK";
    record.identity.serial = "QM0001";
    record.sector = sector;
    record.former = std::string(512, former);
    record.written = std::string(512, written);
    return record;
}

std::string fileText() {
    std::ifstream in(kJournal, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

void writeText(const std::string& text) {
    std::ofstream(kJournal, std::ios::binary | std::ios::trunc) << text;
}

TEST(Journal, KeepsEveryFieldOfEachRecordInOrder) {
    WorkDirectory work;
    EXPECT_TRUE(readJournal(kJournal).empty());
    JournalRecord first = recordOf('a', 'b', "63");
    JournalRecord second = recordOf('b', 'a', "63");
    second.undoes = 1;
    second.identity.partitionStart = "2048";
    ASSERT_TRUE(appendJournal(kJournal, first));
    ASSERT_TRUE(appendJournal(kJournal, second));
    EXPECT_EQ(first.number, 1u);
    EXPECT_EQ(second.number, 2u);

    const std::vector<JournalRecord> read = readJournal(kJournal);
    ASSERT_EQ(read.size(), 2u);
    for (const JournalRecord* expected : {&first, &second}) {
        const JournalRecord& got = read[expected->number - 1];
        EXPECT_EQ(got.number, expected->number);
        EXPECT_EQ(got.time, expected->time);
        EXPECT_EQ(got.device, expected->device);
        EXPECT_EQ(got.sector, expected->sector);
        EXPECT_EQ(got.former, expected->former);
        EXPECT_EQ(got.written, expected->written);
        EXPECT_EQ(got.undoes, expected->undoes);
        EXPECT_TRUE(got.identity.sameDeviceAs(expected->identity));
        EXPECT_EQ(got.identity.partitionStart, expected->identity.partitionStart);
    }
    EXPECT_EQ(undoneBy(read, 1), std::optional<std::uint64_t>(2));
    EXPECT_EQ(undoneBy(read, 2), std::nullopt);
}

struct DamageCase {
    const char* name;
    std::function<std::string(const std::string& whole, std::size_t secondStart)> damage;
    std::size_t kept; // whole records read back
};

class DamagedJournal : public testing::TestWithParam<DamageCase> {};

// A crash in the middle of a record, or damage anywhere: the records before it are read, the
// program goes on, and the next record follows the last whole one.
TEST_P(DamagedJournal, IsReadUpToTheLastWholeRecord) {
    const DamageCase& c = GetParam();
    WorkDirectory work;
    JournalRecord first = recordOf('a', 'b', "1");
    JournalRecord second = recordOf('c', 'd', "2");
    ASSERT_TRUE(appendJournal(kJournal, first));
    const std::size_t secondStart = fileText().size();
    ASSERT_TRUE(appendJournal(kJournal, second));
    writeText(c.damage(fileText(), secondStart));

    EXPECT_EQ(readJournal(kJournal).size(), c.kept);
    JournalRecord next = recordOf('e', 'f', "3");
    ASSERT_TRUE(appendJournal(kJournal, next));
    const std::vector<JournalRecord> read = readJournal(kJournal);
    ASSERT_EQ(read.size(), c.kept + 1);
    EXPECT_EQ(read.back().number, c.kept + 1);
    EXPECT_EQ(read.back().former, next.former);
}

const DamageCase kDamage[] = {
    {"CutInTheSecondRecordsBytes",
     [](const std::string& whole, std::size_t) { return whole.substr(0, whole.size() - 700); }, 1},
    {"CutInTheSecondRecordsLength",
     [](const std::string& whole, std::size_t start) { return whole.substr(0, start + 6); }, 1},
    {"CutBeforeTheLastChecksumByte",
     [](const std::string& whole, std::size_t) { return whole.substr(0, whole.size() - 1); }, 1},
    {"AByteOfTheSecondRecordFlipped",
     [](const std::string& whole, std::size_t start) {
         std::string damaged = whole;
         damaged[start + 100] ^= 0x20;
         return damaged;
     },
     1},
    {"AByteOfTheFirstRecordFlipped",
     [](std::string whole, std::size_t) {
         whole[600] ^= 1;
         return whole;
     },
     0},
    {"GarbageAfterTheLastRecord",
     [](const std::string& whole, std::size_t) { return whole + "QDMJ\xff\xff\xff\xff junk"; }, 2},
    {"Empty", [](const std::string&, std::size_t) { return std::string(); }, 0},
};

INSTANTIATE_TEST_SUITE_P(Damages, DamagedJournal, testing::ValuesIn(kDamage), CaseName{});

TEST(Journal, AppendFailsWhereTheFileCannotBeWritten) {
    WorkDirectory work;
    std::filesystem::create_directory(kJournal); // a directory in the journal's place
    JournalRecord record = recordOf('a', 'b', "0");
    EXPECT_FALSE(appendJournal(kJournal, record));
}

struct IdentityCase {
    const char* name;
    std::function<void(DeviceIdentity&)> change;
    bool same;
};

class Identity : public testing::TestWithParam<IdentityCase> {};

TEST_P(Identity, TellsAnotherDiskUnderTheSameName) {
    DeviceIdentity recorded;
    recorded.bytes = 1 << 20;
    recorded.serial = "S1";
    recorded.diskSequence = "9";
    DeviceIdentity now = recorded;
    GetParam().change(now);
    EXPECT_EQ(now.sameDeviceAs(recorded), GetParam().same);
}

const IdentityCase kIdentities[] = {
    {"Same", [](DeviceIdentity&) {}, true},
    {"AfterAReboot", [](DeviceIdentity& id) { id.diskSequence = "2"; }, true},
    {"OtherSize", [](DeviceIdentity& id) { id.bytes *= 2; }, false},
    {"OtherSerial", [](DeviceIdentity& id) { id.serial = "S2"; }, false},
    {"OtherPartition", [](DeviceIdentity& id) { id.partitionStart = "63"; }, false},
    {"NoSerialAndOtherSequence",
     [](DeviceIdentity& id) {
         id.serial.clear();
         id.diskSequence = "2";
     },
     false},
};

INSTANTIATE_TEST_SUITE_P(Changes, Identity, testing::ValuesIn(kIdentities), CaseName{});

} // namespace
