/*
 * Tests the journal of sector writes in rsk01.jnl: what is read back, how records are numbered,
 * what survives damage and when the file is refused. appendJournal stores a record and fills in
 * its number; readJournal returns the records in file order. The damage cases and the hand-made
 * record rely on the layout: QDMJ, a four-byte length with the lowest byte first, the body, and a
 * CRC-32 over all of that. The last tests compare device identities, which tell whether a name
 * still means the same disk.
 */
#include "host/Journal.h"

#include "tests/support/CaseName.h"
#include "tests/support/WorkDirectory.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>
#include <zlib.h>

using namespace host;

namespace {

constexpr const char* kJournal = "rsk01.jnl";

// Leaves the number to appendJournal. former and written are whole sectors of one repeated
// character, so a record can be recognised by its letter.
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

// A file that does not exist yet gives an empty text, so its size, 0, can serve as the start of
// the first record.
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
    // Record 2 names record 1 as the one it undoes, so undoneBy finds 2 for record 1 and nothing
    // for record 2.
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

// Where each of the three records of the fixture starts, and where the journal ends.
struct RecordStarts {
    std::size_t first = 0, second = 0, third = 0, end = 0;
};

struct DamageCase {
    const char* name;
    std::function<std::string(std::string whole, const RecordStarts& at)> damage;
    std::vector<std::uint64_t> read; // the numbers of the records read back
};

class DamagedJournal : public testing::TestWithParam<DamageCase> {};

// A crash in the middle of a record, or damage anywhere, loses only the record it hits: the
// records after it are read too, the program goes on, and the next record is added after every
// byte already there.
TEST_P(DamagedJournal, LosesOnlyTheDamagedRecord) {
    const DamageCase& c = GetParam();
    WorkDirectory work;
    RecordStarts at;
    // The file size before each append is where that record starts. The three hold a, c and e as
    // former bytes, so that number and contents can be checked against each other below.
    for (auto [former, start] : {std::pair{'a', &at.first}, {'c', &at.second}, {'e', &at.third}}) {
        *start = fileText().size();
        JournalRecord record = recordOf(former, former + 1, std::to_string(former));
        ASSERT_TRUE(appendJournal(kJournal, record));
    }
    at.end = fileText().size();
    const std::string damaged = c.damage(fileText(), at);
    writeText(damaged);

    std::vector<std::uint64_t> numbers;
    for (const JournalRecord& record : readJournal(kJournal)) {
        numbers.push_back(record.number);
        EXPECT_EQ(record.former, std::string(512, "ace"[record.number - 1])) << record.number;
    }
    EXPECT_EQ(numbers, c.read);

    // The new record is numbered one beyond the last that could be read: with 1 and 2 left it
    // becomes 3, with 2 and 3 left it becomes 4, and with none left 1.
    JournalRecord next = recordOf('g', 'h', "7");
    ASSERT_TRUE(appendJournal(kJournal, next));
    const std::string after = fileText();
    EXPECT_EQ(after.substr(0, damaged.size()), damaged) << "bytes already there were changed";
    const std::vector<JournalRecord> read = readJournal(kJournal);
    ASSERT_EQ(read.size(), c.read.size() + 1);
    EXPECT_EQ(read.back().number, c.read.empty() ? 1 : c.read.back() + 1);
    EXPECT_EQ(read.back().former, next.former);
}

// Inverting one bit is sure to change the byte, whatever it was.
std::string flipped(std::string whole, std::size_t at) {
    whole[at] ^= 0x20;
    return whole;
}

// Offsets count from the start of a record, where bytes 0 to 3 are the magic and 4 to 7 the
// length. Cutting at third + 6 leaves half a length. Flipping byte first + 6, the third of the
// length, adds 32 * 65536 = 2097152 and so points far past the end of the file; records 2 and 3
// must still be found.
const DamageCase kDamage[] = {
    {"CutInTheLastRecordsBytes",
     [](std::string whole, const RecordStarts&) { return whole.substr(0, whole.size() - 700); },
     {1, 2}},
    {"CutInTheLastRecordsLength",
     [](std::string whole, const RecordStarts& at) { return whole.substr(0, at.third + 6); },
     {1, 2}},
    {"CutBeforeTheLastChecksumByte",
     [](std::string whole, const RecordStarts&) { return whole.substr(0, whole.size() - 1); },
     {1, 2}},
    {"AByteOfTheFirstRecordFlipped",
     [](std::string whole, const RecordStarts& at) { return flipped(whole, at.first + 600); },
     {2, 3}},
    {"TheFirstRecordsMagicFlipped",
     [](std::string whole, const RecordStarts& at) { return flipped(whole, at.first); },
     {2, 3}},
    {"TheFirstRecordsLengthTooLong",
     [](std::string whole, const RecordStarts& at) { return flipped(whole, at.first + 6); },
     {2, 3}},
    {"AByteOfTheSecondRecordFlipped",
     [](std::string whole, const RecordStarts& at) { return flipped(whole, at.second + 100); },
     {1, 3}},
    {"TheSecondRecordCutShortInTheMiddle",
     [](std::string whole, const RecordStarts& at) { return whole.erase(at.second + 50, 300); },
     {1, 3}},
    {"GarbageBeforeAndAfter",
     [](std::string whole, const RecordStarts&) {
         // Both pieces start like a record. The four bytes after the first QDMJ, a blank and
         // "jun", read as a length of 1853188640, so the search has to go on behind a false start
         // without trusting the length it claims.
         return "QDMJ junk" + whole + "QDMJ\xff\xff\xff\xff junk";
     },
     {1, 2, 3}},
    {"Empty", [](std::string, const RecordStarts&) { return std::string(); }, {}},
};

INSTANTIATE_TEST_SUITE_P(Cases, DamagedJournal, testing::ValuesIn(kDamage), CaseName{});

// A record written before records held their number is numbered after the one before it.
TEST(Journal, ARecordWithoutItsNumberFollowsTheOneBefore) {
    WorkDirectory work;
    JournalRecord record = recordOf('a', 'b', "1");
    ASSERT_TRUE(appendJournal(kJournal, record));
    const std::string numbered = fileText();
    const std::size_t line = numbered.find("number=1\n");
    ASSERT_NE(line, std::string::npos);
    // Leaves out the 8 bytes of magic and length in front and the 4 of the checksum behind. line
    // counts from the start of the file, hence line - 8 in the body; the erased text is 9
    // characters with its newline.
    std::string body = numbered.substr(8, numbered.size() - 12);
    body.erase(line - 8, 9);
    std::string old = "QDMJ";
    // Lowest byte first: a body of 1100 bytes, 44C in hex, would give 4C 04 00 00.
    for (int shift = 0; shift < 32; shift += 8)
        old += static_cast<char>((body.size() >> shift) & 0xFF);
    old += body;
    // Computed over magic, length and body together, as the reader expects; with another sum the
    // record would count as damaged.
    const auto crc = static_cast<std::uint32_t>(
        ::crc32(0L, reinterpret_cast<const Bytef*>(old.data()), static_cast<uInt>(old.size())));
    for (int shift = 0; shift < 32; shift += 8)
        old += static_cast<char>((crc >> shift) & 0xFF);
    // The same record twice, so only its place in the file can give the second one number 2.
    writeText(old + old);

    const std::vector<JournalRecord> read = readJournal(kJournal);
    ASSERT_EQ(read.size(), 2u);
    EXPECT_EQ(read[0].number, 1u);
    EXPECT_EQ(read[1].number, 2u);
    EXPECT_EQ(read[1].former, record.former);
}

// Two runs in one directory appending at once, each record read and numbered under the lock:
// every number once, whatever the interleaving.
TEST(Journal, NumbersStayUniqueWhenTwoProcessesAppendAtOnce) {
    WorkDirectory work;
    constexpr int kEach = 40;
    std::vector<pid_t> children;
    for (int child = 0; child < 2; ++child) {
        const pid_t pid = ::fork();
        // The child reports through its exit status, because a failed EXPECT in it would not reach
        // the parent. _exit keeps it from running the destructor of work, whose directory the
        // others still need.
        if (pid == 0) {
            for (int i = 0; i < kEach; ++i) {
                JournalRecord record = recordOf('a', 'b', std::to_string(i));
                if (!appendJournal("rsk01.jnl", record)) ::_exit(1);
            }
            ::_exit(0);
        }
        children.push_back(pid);
    }
    for (const pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    const std::vector<JournalRecord> records = readJournal("rsk01.jnl");
    ASSERT_EQ(records.size(), 2u * kEach);
    // Checks the order as well: the last record, at index 79, must be number 80.
    for (std::size_t i = 0; i < records.size(); ++i)
        EXPECT_EQ(records[i].number, i + 1);
}

// A FIFO or a link in the journal's place: read at once, never waited on or followed, and
// refused with the reason.
TEST(Journal, APlantedJournalIsRefusedWithoutWaiting) {
    WorkDirectory work;
    writeFile("precious", "root's own");
    // Opening a FIFO for reading normally waits for a writer, so a plain open would hang the test
    // here. Each plant is a function, so that the one before it can be removed first.
    for (const auto& [plant, reason] : std::vector<std::pair<std::function<void()>, std::string>>{
             {[] { ASSERT_EQ(::mkfifo("rsk01.jnl", 0600), 0); }, "het is een FIFO"},
             {[] { std::filesystem::create_symlink("precious", "rsk01.jnl"); },
              "het is een symbolische koppeling"}}) {
        std::filesystem::remove("rsk01.jnl");
        plant();
        EXPECT_FALSE(journalReadable("rsk01.jnl"));
        EXPECT_NE(journalProblem("rsk01.jnl").find(reason), std::string::npos)
            << journalProblem("rsk01.jnl");
        JournalRecord record = recordOf('a', 'b', "0");
        EXPECT_FALSE(appendJournal("rsk01.jnl", record));
        EXPECT_NE(lastJournalProblem().find(reason), std::string::npos) << lastJournalProblem();
    }
    EXPECT_EQ(readFile("precious"), "root's own");
}

TEST(Journal, AppendFailsWhereTheFileCannotBeWritten) {
    WorkDirectory work;
    // A directory cannot be opened for writing even by root, whom permission bits would not stop.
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

// Another diskSequence does not matter while the serials agree: 9 becomes 2 and it is still the
// same disk. A change of size, serial or partition start is enough by itself to make it another.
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
