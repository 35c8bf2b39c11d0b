// Every confirmed write can be taken back: with u in the editor, and with qdm --undo N after the
// editor is gone, killed in the middle of a write even. Neither takes back a sector that changed
// since the write.

#include "tests/harness/Confirmation.h"
#include "tests/harness/DiskImage.h"
#include "tests/harness/FakeTools.h"
#include "tests/harness/QdmTest.h"
#include "tests/harness/ScreenChecks.h"
#include "tests/harness/ShownSector.h"
#include "tests/support/CaseName.h"

#include "host/Journal.h"

#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <string>
#include <unistd.h>

using host::appendJournal;
using host::JournalRecord;
using host::readJournal;

namespace e2e {
namespace {

// The pattern sector with only its first byte replaced. edited(0, 0x41) is what a confirmed write
// leaves in sector 0, and it serves for both the screen and the image.
SectorBytes edited(std::uint64_t sector, std::uint8_t first) {
    SectorBytes bytes = patternSector(sector);
    bytes[0] = first;
    return bytes;
}

// A journal record keeps its sector bytes as strings. Building from the iterator pair keeps zero
// bytes, where a C string would end at the first one.
std::string textOf(const SectorBytes& bytes) {
    return {bytes.begin(), bytes.end()};
}

// Sector 0 of hda gets 41 as its first byte, confirmed.
testing::AssertionResult writeFirstByte(QdmRun& run) {
    // No key goes out before the pattern is on screen, and no confirmation before the edit is. The
    // first wait that fails is returned.
    if (auto up = run.waitForScreen(showsBytes(patternSector(0))); !up) return up;
    run.x().tap("e");
    run.x().type("41\r");
    if (auto edit = run.waitForScreen(showsBytes(edited(0, 0x41))); !edit) return edit;
    // Success here does not mean that the sector was written: the test with the unreadable journal
    // passes this point too and then expects a refusal. Callers look at the notice themselves.
    return confirm(run);
}

// Changes the sector on the device itself, not through the editor.
void overwriteBehindTheEditor(const QdmRun& run, const SectorBytes& bytes) {
    const int fd = ::open(run.loop(0).path().c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    // Offset 0 is sector 0 of the device; a short write fails the comparison with 512.
    ASSERT_EQ(::pwrite(fd, bytes.data(), bytes.size(), 0), 512);
    ASSERT_EQ(::fsync(fd), 0);
    ::close(fd);
}

TEST_F(QdmTest, UTakesTheWriteBackByteForByteAndRefusesOnceTheSectorChanged) {
    const auto image = makeImage("hda.img");
    QdmRun& run = start({{"hda", image}});
    ASSERT_TRUE(writeFirstByte(run));
    ASSERT_TRUE(run.waitForScreen(showsNotice("Geschreven en gecontroleerd: sector 0 van hda")));
    const std::vector<JournalRecord> records = readJournal(workDir() / "rsk01.jnl");
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].former, textOf(patternSector(0)));
    EXPECT_EQ(records[0].written, textOf(edited(0, 0x41)));

    // u asks for the same confirmation as a write, and what it restores is the record's former
    // bytes.
    ASSERT_TRUE(confirm(run, "u"));
    EXPECT_TRUE(run.waitForScreen(showsBytes(patternSector(0))));
    // The image is read as a file, beside the loop device, so the drives are synced first.
    run.syncDrives();
    EXPECT_EQ(readSector(image, 0), patternSector(0));

    // The undo is undone, and then the sector changes behind the editor's back.
    ASSERT_TRUE(confirm(run, "u"));
    ASSERT_TRUE(run.waitForScreen(showsBytes(edited(0, 0x41))));
    // The last record left 41 in byte 0, and the device now holds 99, so the third u must refuse.
    overwriteBehindTheEditor(run, edited(0, 0x99));
    ASSERT_TRUE(confirm(run, "u"));
    EXPECT_TRUE(
        run.waitForScreen(showsNotice("Niet teruggezet: sector 0 van hda houdt niet meer")));
    EXPECT_TRUE(endsWithEsc(run));
    run.syncDrives();
    EXPECT_EQ(readSector(image, 0), edited(0, 0x99));
    // The write, its undo and the undo of that undo make three records; the refused u adds none.
    EXPECT_EQ(readJournal(workDir() / "rsk01.jnl").size(), 3u);
}

// A directory where the journal belongs: the editor starts and says so, refuses F2 and u
// rather than write what it cannot keep, and the command line says why it lists nothing.
TEST_F(QdmTest, AnUnreadableJournalIsSaidAndNothingIsWrittenWithoutIt) {
    const auto image = makeImage("hda.img");
    // A directory of that name exists but cannot be read as a file, not even by root, whom
    // permission bits would not stop.
    std::filesystem::create_directory(workDir() / "rsk01.jnl");
    QdmRun& run = start({{"hda", image}});
    ASSERT_TRUE(
        run.waitForScreen(showsNotice("Let op: het journaal rsk01.jnl kan niet gelezen worden")));
    // Editing and confirming still work without a journal; the refusal comes only as the notice
    // that follows.
    ASSERT_TRUE(writeFirstByte(run));
    EXPECT_TRUE(run.waitForScreen(showsNotice("Niet geschreven: het journaal rsk01.jnl kan niet")));
    // Tapped without the confirmation: the refusal must come on the key alone.
    run.x().tap("u");
    EXPECT_TRUE(run.waitForScreen(showsNotice("Niets ongedaan gemaakt: het journaal rsk01.jnl")));
    EXPECT_TRUE(endsWithEsc(run));
    run.syncDrives();
    EXPECT_EQ(readSector(image, 0), patternSector(0));

    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"--journal"}, {"--undo", "1"}}) {
        std::string printed;
        const sandbox::ExitStatus status = run.runCommandLine(arguments, "ja\n", printed);
        EXPECT_TRUE(status.exited() && status.code == 1) << arguments[0] << ": " << printed;
        EXPECT_NE(printed.find("rsk01.jnl in deze map kan niet gelezen worden"), std::string::npos)
            << arguments[0] << ": " << printed;
    }
    // Neither the editor nor the command line may have put a new journal in the directory's place.
    EXPECT_TRUE(std::filesystem::is_directory(workDir() / "rsk01.jnl"));
}

// Where the editor dies: in the write's dd, before it writes or right after.
enum class Kill { BeforeTheWrite, AfterTheWrite };

struct UndoCase {
    const char* name;
    Kill kill;
    // Runs between --journal and --undo, to change the device or the journal before the undo looks
    // at them.
    std::function<void(QdmRun&, const std::filesystem::path& journal)> meanwhile;
    const char* answer;
    int status;
    bool restored;    // sector 0 holds the pattern again
    const char* says; // in what the command printed
};

class CommandLineUndoTest : public QdmTest, public testing::WithParamInterface<UndoCase> {};

TEST_P(CommandLineUndoTest, RestoresAfterTheEditorWasKilledOrSaysWhyNot) {
    const UndoCase& c = GetParam();
    FakeTools tools(testDir() / "tools");
    // The full path of the real dd, since the script bears the same name and would otherwise call
    // itself.
    const std::string dd = systemTool("dd").string();
    // The editor is the nearest process above the write's dd that is called qdm.
    const std::string killEditor =
        "p=$PPID; while [ \"$p\" -gt 1 ]; do read -r name < /proc/$p/comm; "
        "[ \"$name\" = qdm ] && break; read -r _ _ _ p _ < /proc/$p/stat; done; kill -KILL $p";
    // Only the dd with the write's conv options kills the editor; other calls go on to the real
    // dd, so reading still works. For AfterTheWrite the real dd finishes first, fsync included.
    // The loop climbs by the fourth field of /proc/PID/stat, the parent's pid.
    tools.script("dd", "case \"$*\" in *conv=notrunc,nocreat,fsync*) " +
                           (c.kill == Kill::AfterTheWrite ? dd + " \"$@\"; " : std::string()) +
                           killEditor + "; exit 1;; esac\nexec " + dd + " \"$@\"");
    const auto image = makeImage("hda.img");
    QdmRun& run = start({{"hda", image}}, {.path = tools.first()});
    ASSERT_TRUE(run.waitForScreen(showsBytes(patternSector(0))));
    run.x().tap("e");
    run.x().type("41\r");
    ASSERT_TRUE(run.waitForScreen(showsBytes(edited(0, 0x41))));
    run.x().tap("F2");
    run.x().press("Shift_L");
    run.x().tap("j");
    run.x().tap("a");
    run.x().release("Shift_L");
    const auto killed = run.waitForExit();
    // Any other ending would mean that the script did not strike, and the rest would test nothing.
    ASSERT_TRUE(killed && killed->signal == SIGKILL) << (killed ? killed->text() : "runs");
    run.syncDrives();
    EXPECT_EQ(readSector(image, 0),
              c.kill == Kill::AfterTheWrite ? edited(0, 0x41) : patternSector(0));

    std::string printed;
    // Record 1 must be listed even when dd never wrote, so the journal has to be filled before the
    // write starts.
    ASSERT_TRUE(run.runCommandLine({"--journal"}, "", printed).exited());
    EXPECT_NE(printed.find("1  "), std::string::npos) << printed;
    EXPECT_NE(printed.find("hda ("), std::string::npos) << printed;
    c.meanwhile(run, workDir() / "rsk01.jnl");
    const sandbox::ExitStatus status = run.runCommandLine({"--undo", "1"}, c.answer, printed);
    EXPECT_TRUE(status.exited());
    EXPECT_EQ(status.code, c.status) << printed;
    EXPECT_NE(printed.find(c.says), std::string::npos) << printed;
    run.syncDrives();
    // False only says that the pattern is not back: byte 0 may be 41, or 99 after the change
    // behind the editor.
    EXPECT_EQ(readSector(image, 0) == patternSector(0), c.restored);
}

// The test calls meanwhile unconditionally, and an empty std::function would throw.
void nothing(QdmRun&, const std::filesystem::path&) {}

// Undo compares the sector with the record. Killed before the write, it still holds the former
// bytes, so there is nothing to do and the status is 0. Holding 41, it is restored after "ja".
// Holding 99, it is refused with status 1.
const UndoCase kUndoCases[] = {
    {"KilledBetweenTheJournalAndTheWrite", Kill::BeforeTheWrite, nothing, "ja\n", 0, true,
     "houdt de vroegere bytes al"},
    {"KilledRightAfterTheWrite", Kill::AfterTheWrite, nothing, "ja\n", 0, true,
     "Geschreven en gecontroleerd: sector 0 van hda"},
    {"NotAnsweredJa", Kill::AfterTheWrite, nothing, "nee\n", 1, false, "niets teruggezet"},
    {"SectorChangedSince", Kill::AfterTheWrite,
     [](QdmRun& run, const std::filesystem::path&) {
         overwriteBehindTheEditor(run, edited(0, 0x99));
     },
     "ja\n", 1, false, "houdt niet meer wat die schrijfactie achterliet"},
    {"AnotherDiskUnderTheName", Kill::AfterTheWrite,
     [](QdmRun&, const std::filesystem::path& journal) {
         // Only the backing file differs: the sector still holds the bytes written, so the
         // identity alone must stop the undo. The old journal goes first because appendJournal
         // would add a second record behind the true one.
         JournalRecord record = readJournal(journal).at(0);
         record.identity.backingFile = "/elsewhere/hda.img";
         std::filesystem::remove(journal);
         ASSERT_TRUE(appendJournal(journal, record));
     },
     "ja\n", 1, false, "/dev/hda is niet meer de disk van record 1"},
    {"JournalCutInItsRecord", Kill::AfterTheWrite,
     [](QdmRun&, const std::filesystem::path& journal) {
         // The journal holds one record, so 300 bytes off its end cut into that one, and --undo
         // must find no record 1 rather than use part of it.
         std::filesystem::resize_file(journal, std::filesystem::file_size(journal) - 300);
     },
     "ja\n", 1, false, "heeft geen record 1"},
};

INSTANTIATE_TEST_SUITE_P(Situations, CommandLineUndoTest, testing::ValuesIn(kUndoCases),
                         CaseName{});

} // namespace
} // namespace e2e
