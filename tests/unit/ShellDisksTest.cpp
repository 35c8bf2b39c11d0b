// The machine's side of the device seam: which command lines each call runs, in which order,
// and what it makes of the work files they leave. The lines are recorded, not run; where a call
// reads what a command left, the recorder leaves it as the tool would.

#include "host/ShellDisks.h"
#include "host/Commands.h"
#include "host/SectorWrite.h"

#include "tests/support/WorkDirectory.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

using namespace host;

namespace {

// Records every line; a line found in `outcomes` leaves its file and gives its status there,
// any other succeeds and leaves nothing.
struct Recorder {
    struct Outcome {
        int status = 0;
        const char* file = nullptr;
        std::string bytes{};
    };
    std::vector<std::string> lines;
    std::map<std::string, Outcome> outcomes;
    std::function<void(const std::string&)> onLine; // looks at the work files as a line starts

    host::ShellDisks disks() {
        return host::ShellDisks(
            [this](const std::string& line) {
                lines.push_back(line);
                if (onLine) onLine(line);
                const auto found = outcomes.find(line);
                if (found == outcomes.end()) return 0;
                if (found->second.file) writeFile(found->second.file, found->second.bytes);
                return found->second.status;
            },
            [this](const std::vector<std::string>& commandLines, const StreamConsumer&) {
                lines.insert(lines.end(), commandLines.begin(), commandLines.end());
            });
    }
};

TEST(ShellDisks, EachCallRunsItsCommandLines) {
    WorkDirectory work;
    Recorder recorder;
    recorder.outcomes[writableQueryCommand("sdb")] = {1};
    host::ShellDisks disks = recorder.disks();
    const auto device = disks.open("sdb");
    DiskGeometry geometry;
    device->geometry(geometry);
    device->size();
    device->pread({"7"}, 1, host::ReadFor::Screen);
    device->pread({"7"}, 1, host::ReadFor::Check);
    device->pread({"2"}, 32, host::ReadFor::Structure);
    EXPECT_EQ(device->access(), host::Access::ReadOnly);
    device->pwrite({"7"}, std::string(512, 'x'));
    device->flush();
    device->streamRead({{1, 32767}, {5, std::nullopt}},
                       [](const StreamPiece&) { return StreamReply::More; });
    disks.keepCopy();
    disks.bringBackCopy();
    const std::vector<std::string> expected = {
        "sfdisk -g /dev/sdb > rsk01.chs",
        "blockdev --getsize64 /dev/sdb > rsk01.siz",
        readSectorCommand("sdb", "7"),
        readBackCommand("sdb", "7"),
        "dd if=/dev/sdb of=rsk01.stv bs=512 count=32 skip=2 iflag=direct 2>/dev/null || { "
        "blockdev --flushbufs /dev/sdb; dd if=/dev/sdb of=rsk01.stv bs=512 count=32 skip=2; }",
        writableQueryCommand("sdb"),
        deviceQueryCommand("sdb"),
        writeSectorCommand("sdb", "7"),
        "exec dd if=/dev/sdb bs=128K iflag=skip_bytes,count_bytes skip=1 count=32767 status=none",
        "exec dd if=/dev/sdb bs=128K iflag=skip_bytes skip=5 status=none",
        "cp rsk01.bin rsk01.bak",
        "cp rsk01.bak rsk01.bin",
    };
    EXPECT_EQ(recorder.lines, expected);
}

// A confirmed write: the device's state first, the sector as it was, the write, the read-back.
TEST(ShellDisks, ACheckedWriteRunsTheseLinesInThisOrder) {
    WorkDirectory work;
    const std::string written(512, 'n');
    writeFile("rsk01.bin", written);
    Recorder recorder;
    bool writtenYet = false;
    recorder.onLine = [&](const std::string& line) {
        if (line == writeSectorCommand("hda", "1")) writtenYet = true;
        recorder.outcomes[readBackCommand("hda", "1")] = {
            0, "rsk01.cmp", writtenYet ? written : std::string(512, 'o')};
    };
    host::ShellDisks disks = recorder.disks();
    const auto device = disks.open("hda");
    EXPECT_EQ(writeSectorChecked(*device, "1",
                                 [](const std::string&, const std::string&, bool) {
                                     return std::optional<WriteOutcome>();
                                 }),
              WriteOutcome::Verified);
    const std::vector<std::string> expected = {
        writableQueryCommand("hda"), readBackCommand("hda", "1"), writeSectorCommand("hda", "1"),
        readBackCommand("hda", "1")};
    EXPECT_EQ(recorder.lines, expected);
    EXPECT_FALSE(std::filesystem::exists("rsk01.cmp"));
}

// The screen's read leaves the sector in the buffer file; the others' files go with the read.
// A failed dd gives the whole sectors it copied, and names the rest with EIO, since dd does not
// say why; the buffer file as a failed dd left it is not this read's.
TEST(ShellDisks, ReadsGiveWhatTheFileHoldsAndNameTheSectorsThatFailed) {
    WorkDirectory work;
    Recorder recorder;
    recorder.outcomes[readSectorCommand("hda", "3")] = {0, "rsk01.bin", std::string(512, 'a')};
    recorder.outcomes[readSectorsCommand("hda", "4", "3")] = {1, "rsk01.stv",
                                                              std::string(700, 'b')};
    recorder.outcomes[readBackCommand("hda", "9")] = {1, "rsk01.cmp", ""};
    host::ShellDisks disks = recorder.disks();
    const auto device = disks.open("hda");

    const host::ReadResult screen = device->pread({"3"}, 1, host::ReadFor::Screen);
    EXPECT_TRUE(screen.ok());
    EXPECT_EQ(screen.bytes, std::string(512, 'a'));
    EXPECT_EQ(readFile("rsk01.bin"), std::string(512, 'a'));

    const host::ReadResult structure = device->pread({"4"}, 3, host::ReadFor::Structure);
    EXPECT_EQ(structure.bytes, std::string(512, 'b'));
    ASSERT_EQ(structure.failed.size(), 2u);
    EXPECT_EQ(structure.failed[0].sector, 5u);
    EXPECT_EQ(structure.failed[1].sector, 6u);
    EXPECT_EQ(structure.failed[1].error, EIO);
    EXPECT_FALSE(std::filesystem::exists("rsk01.stv"));

    const host::ReadResult check = device->pread({"9"}, 1, host::ReadFor::Check);
    EXPECT_FALSE(check.ok());
    EXPECT_FALSE(std::filesystem::exists("rsk01.cmp"));

    recorder.outcomes[readSectorCommand("hda", "1e+20")] = {1}; // dd takes no such number
    const host::ReadResult failed = device->pread({"1e+20"}, 1, host::ReadFor::Screen);
    EXPECT_TRUE(failed.bytes.empty()) << "the buffer file's bytes are the read before";
    ASSERT_EQ(failed.failed.size(), 1u);
}

// dd copies the buffer file: one shorter than a sector would go as a short block, through the
// cache, so the sector's bytes are set out in it whole first.
TEST(ShellDisks, AWriteSetsOutTheSectorInTheBufferFileFirst) {
    WorkDirectory work;
    writeFile("rsk01.bin", "ab");
    std::string seen;
    Recorder recorder;
    recorder.onLine = [&](const std::string&) { seen = readFile("rsk01.bin"); };
    host::ShellDisks disks = recorder.disks();
    const std::string sector = "ab" + std::string(510, 'z');
    EXPECT_TRUE(disks.open("hda")->pwrite({"0"}, sector).ok());
    EXPECT_EQ(seen, sector);

    recorder.outcomes[writeSectorCommand("hda", "0")] = {1};
    const host::WriteResult refused = disks.open("hda")->pwrite({"0"}, sector);
    EXPECT_TRUE(refused.started);
    EXPECT_EQ(refused.error, EIO);
}

} // namespace
