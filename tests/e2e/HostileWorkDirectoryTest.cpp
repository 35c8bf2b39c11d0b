// The work files as another user would turn them against root: in a world-writable sticky
// directory and in one that user owns, user nobody plants links to root's files, FIFOs and files
// of its own under the work files' names, before the start and while the editor runs. Nothing of
// root's changes, nothing hangs, and the disk gets exactly the bytes the screen showed. Two
// editors in one directory each write their own sector.

#include "tests/harness/Confirmation.h"
#include "tests/harness/DiskImage.h"
#include "tests/harness/QdmTest.h"
#include "tests/harness/ScreenChecks.h"
#include "tests/harness/ShownSector.h"
#include "tests/support/CaseName.h"

#include "disks/ToolRun.h"

#include "host/Journal.h"

#include <csignal>
#include <fstream>
#include <iterator>
#include <set>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using host::JournalRecord;
using host::readJournal;

namespace e2e {
namespace {

namespace fs = std::filesystem;

constexpr uid_t kNobody = 65534;

std::string fileText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

SectorBytes edited(std::uint64_t sector, std::uint8_t first) {
    SectorBytes bytes = patternSector(sector);
    bytes[0] = first;
    return bytes;
}

// `script` run by /bin/sh as user nobody, in `directory`.
void asNobody(const fs::path& directory, const std::string& script) {
    disks::runTool({"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "sh", "-c",
                    "cd \"$1\" && " + script, "sh", directory.string()});
}

// A planter that goes on until it is stopped: nobody in `directory`, again and again.
class Planter {
public:
    Planter(const fs::path& directory, const std::string& loop) {
        pid_ = ::fork();
        if (pid_ == 0) {
            ::setpgid(0, 0);
            ::execlp("setpriv", "setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "sh",
                     "-c", ("cd \"$1\" && while :; do " + loop + "; done").c_str(), "sh",
                     directory.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
    }
    ~Planter() {
        if (pid_ <= 0) return;
        ::kill(-pid_, SIGKILL);
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    Planter(const Planter&) = delete;
    Planter& operator=(const Planter&) = delete;

private:
    pid_t pid_ = -1;
};

enum class Directory { Sticky, OwnedByNobody };

struct PlantCase {
    std::string name;
    Directory directory;
    friend std::ostream& operator<<(std::ostream& out, const PlantCase& c) { return out << c.name; }
};

class HostileWorkDirectoryTest : public QdmTest {
protected:
    // The work directory made one that nobody can write in, and root's precious file beside it,
    // which every planted link points at.
    void shareWorkDirectory(Directory directory) {
        fs::permissions(testDir(), fs::perms::others_exec, fs::perm_options::add);
        if (directory == Directory::Sticky) {
            ASSERT_EQ(::chmod(workDir().c_str(), 01777), 0);
        } else {
            ASSERT_EQ(::chown(workDir().c_str(), kNobody, kNobody), 0);
            ASSERT_EQ(::chmod(workDir().c_str(), 0755), 0);
        }
        std::ofstream(precious(), std::ios::binary) << kPrecious;
        ASSERT_EQ(::mkfifo(rootFifo().c_str(), 0644), 0);
    }
    fs::path precious() const { return testDir() / "precious"; }
    fs::path rootFifo() const { return testDir() / "root-fifo"; }

    // Root's own files as they were.
    void expectRootsFilesUntouched() {
        EXPECT_EQ(fileText(precious()), kPrecious);
        struct stat status {};
        ASSERT_EQ(::lstat(rootFifo().c_str(), &status), 0);
        EXPECT_TRUE(S_ISFIFO(status.st_mode));
    }

    static constexpr const char* kPrecious = "root's own bytes, which no sector may replace\n";
};

class PlantedNamesTest : public HostileWorkDirectoryTest,
                         public testing::WithParamInterface<PlantCase> {};

// Every work file's name planted before the start: the editor starts, reads, edits, writes,
// keeps a copy and brings it back, and ends, without following one link or waiting on a FIFO.
TEST_P(PlantedNamesTest, AreNeitherFollowedNorWaitedOn) {
    shareWorkDirectory(GetParam().directory);
    const fs::path image = makeImage("hda.img");
    const std::string target = precious().string();
    asNobody(workDir(), "ln -s '" + target + "' rsk01.bin && ln -s '" + target +
                            "' rsk01.bak && mkfifo rsk01.chs rsk01.stv rsk01.log && ln -s '" +
                            target + "' rsk01.siz && ln -s '" + rootFifo().string() +
                            "' rsk01.cmp");
    QdmRun& run = start({{"hda", image}});
    ASSERT_TRUE(run.waitForScreen(showsBytes(patternSector(0))));
    // The planted backup file is refused when F4 would read it, and nothing of it is shown.
    run.x().tap("F4");
    EXPECT_TRUE(run.waitForScreen(
        showsNotice("rsk01.bak wordt niet gebruikt: het is een symbolische koppeling")));
    run.x().tap("Next");
    ASSERT_TRUE(run.waitForScreen(showsBytes(patternSector(1))));
    run.x().tap("Prior");
    ASSERT_TRUE(run.waitForScreen(showsBytes(patternSector(0))));
    run.x().tap("e");
    run.x().type("41\r");
    ASSERT_TRUE(run.waitForScreen(showsBytes(edited(0, 0x41))));
    ASSERT_TRUE(confirm(run));
    EXPECT_TRUE(run.waitForScreen(showsNotice("Geschreven en gecontroleerd: sector 0 van hda")));
    run.x().tap("F3");
    run.x().tap("Next");
    ASSERT_TRUE(run.waitForScreen(showsBytes(patternSector(1))));
    run.x().tap("F4");
    EXPECT_TRUE(run.waitForScreen(showsBytes(edited(0, 0x41))));
    EXPECT_TRUE(endsWithEsc(run));

    run.syncDrives();
    EXPECT_EQ(readSector(image, 0), edited(0, 0x41));
    for (std::uint64_t sector = 1; sector < kImageSectors; ++sector)
        ASSERT_EQ(readSector(image, sector), patternSector(sector)) << "sector " << sector;
    expectRootsFilesUntouched();
    // The backup file is one of root's own now, holding the kept sector.
    struct stat status {};
    ASSERT_EQ(::lstat((workDir() / "rsk01.bak").c_str(), &status), 0);
    EXPECT_TRUE(S_ISREG(status.st_mode));
    EXPECT_EQ(status.st_uid, 0u);
}

INSTANTIATE_TEST_SUITE_P(Directories, PlantedNamesTest,
                         testing::Values(PlantCase{"Sticky", Directory::Sticky},
                                         PlantCase{"OwnedByNobody", Directory::OwnedByNobody}),
                         CaseName());

// Names that are no files at all: a directory as the buffer file, FIFOs as the backup file and
// the log. The editor starts at once, says which it will not use and why, shows and writes the
// disk, and F4 reads nothing from the FIFO.
TEST_F(HostileWorkDirectoryTest, NonFilesAreNamedAndTheEditorGoesOn) {
    shareWorkDirectory(Directory::Sticky);
    const fs::path image = makeImage("hda.img");
    asNobody(workDir(), "mkdir rsk01.bin && mkfifo rsk01.bak rsk01.log");
    QdmRun& run = start({{"hda", image}});
    EXPECT_TRUE(run.waitForScreen(showsNotice("rsk01.bin wordt niet gebruikt: het is een map")));
    ASSERT_TRUE(run.waitForScreen(showsBytes(patternSector(0))));
    run.x().tap("Next");
    ASSERT_TRUE(run.waitForScreen(showsBytes(patternSector(1))));
    run.x().tap("F4");
    EXPECT_TRUE(run.waitForScreen(
        showsNotice("rsk01.bak wordt niet gebruikt: het is een FIFO, geen gewoon bestand")));
    run.x().tap("Next");
    ASSERT_TRUE(run.waitForScreen(showsBytes(patternSector(2))));
    run.x().tap("e");
    run.x().type("41\r");
    ASSERT_TRUE(run.waitForScreen(showsBytes(edited(2, 0x41))));
    ASSERT_TRUE(confirm(run));
    EXPECT_TRUE(run.waitForScreen(showsNotice("Geschreven en gecontroleerd: sector 2 van hda")));
    EXPECT_TRUE(endsWithEsc(run));
    EXPECT_NE(run.output().find("rsk01.bin wordt niet gebruikt: het is een map"), std::string::npos)
        << run.output();
    EXPECT_NE(run.output().find("rsk01.bak wordt niet gebruikt: het is een FIFO"),
              std::string::npos)
        << run.output();
    run.syncDrives();
    EXPECT_EQ(readSector(image, 2), edited(2, 0x41));
    EXPECT_EQ(readSector(image, 1), patternSector(1));
    EXPECT_TRUE(fs::is_directory(workDir() / "rsk01.bin"));
    expectRootsFilesUntouched();
}

// A journal that is a FIFO, or a link to root's file: the editor starts and shows the disk, says
// why at once, and refuses every write with that reason until the journal can be kept.
TEST_F(HostileWorkDirectoryTest, APlantedJournalStopsTheWritesAndSaysWhy) {
    shareWorkDirectory(Directory::Sticky);
    const fs::path image = makeImage("hda.img");
    asNobody(workDir(), "mkfifo rsk01.jnl");
    QdmRun& run = start({{"hda", image}});
    EXPECT_TRUE(
        run.waitForScreen(showsNotice("Let op: het journaal rsk01.jnl kan niet gelezen worden")));
    ASSERT_TRUE(run.waitForScreen(showsBytes(patternSector(0))));
    run.x().tap("e");
    run.x().type("41\r");
    ASSERT_TRUE(run.waitForScreen(showsBytes(edited(0, 0x41))));
    ASSERT_TRUE(confirm(run));
    EXPECT_TRUE(run.waitForScreen(
        showsNotice("Niet geschreven: het journaal rsk01.jnl kan niet gelezen worden")));
    EXPECT_TRUE(endsWithEsc(run));
    EXPECT_NE(run.output().find("rsk01.jnl wordt niet gebruikt: het is een FIFO"),
              std::string::npos)
        << run.output();
    run.syncDrives();
    EXPECT_EQ(readSector(image, 0), patternSector(0));
    expectRootsFilesUntouched();
}

// In a directory nobody owns, nobody swaps rsk01.bin all the time for a link to root's file or
// a file of its own with bytes of its own: what reaches the disk is what the screen showed.
TEST_F(HostileWorkDirectoryTest, ARacingPlanterGetsNoByteOntoTheDisk) {
    shareWorkDirectory(Directory::OwnedByNobody);
    const fs::path image = makeImage("hda.img");
    QdmRun& run = start({{"hda", image}});
    ASSERT_TRUE(run.waitForScreen(showsBytes(patternSector(0))));
    const Planter planter(workDir(), "ln -sfn '" + precious().string() +
                                         "' link && mv -f link rsk01.bin; head -c 512 "
                                         "/dev/zero | tr '\\000' E > evil && mv -f evil rsk01.bin");
    run.x().tap("e");
    run.x().type("41\r");
    ASSERT_TRUE(run.waitForScreen(showsBytes(edited(0, 0x41))));
    ASSERT_TRUE(confirm(run));
    EXPECT_TRUE(run.waitForScreen(showsNotice("Geschreven en gecontroleerd: sector 0 van hda")));
    run.x().tap("Next");
    ASSERT_TRUE(run.waitForScreen(showsBytes(patternSector(1))));
    EXPECT_TRUE(endsWithEsc(run));
    run.syncDrives();
    EXPECT_EQ(readSector(image, 0), edited(0, 0x41));
    EXPECT_EQ(readSector(image, 1), patternSector(1));
    expectRootsFilesUntouched();
}

// Two editors in one directory over one image: A edits sector 0 while B looks at sector 7, then
// A writes, then B writes its own edit of sector 7. Each sector gets its own editor's bytes, and
// the journal numbers the two writes 1 and 2.
TEST_F(HostileWorkDirectoryTest, TwoEditorsInOneDirectoryEachWriteTheirOwnSector) {
    const fs::path image = makeImage("hda.img");
    QdmRun& a = start({{"hda", image}});
    fs::create_directory(testDir() / "second");
    QdmRun b(testDir() / "second", workDir(), {{"hda", image}});
    ASSERT_TRUE(a.waitForScreen(showsBytes(patternSector(0))));
    ASSERT_TRUE(b.waitForScreen(showsBytes(patternSector(0))));
    a.x().tap("e");
    a.x().type("41\r");
    ASSERT_TRUE(a.waitForScreen(showsBytes(edited(0, 0x41))));
    for (int i = 0; i < 7; ++i)
        b.x().tap("Next");
    ASSERT_TRUE(b.waitForScreen(showsBytes(patternSector(7))));
    ASSERT_TRUE(confirm(a));
    EXPECT_TRUE(a.waitForScreen(showsNotice("Geschreven en gecontroleerd: sector 0 van hda")));
    b.x().tap("e");
    b.x().type("77\r");
    ASSERT_TRUE(b.waitForScreen(showsBytes(edited(7, 0x77))));
    ASSERT_TRUE(confirm(b));
    EXPECT_TRUE(b.waitForScreen(showsNotice("Geschreven en gecontroleerd: sector 7 van hda")));
    EXPECT_TRUE(endsWithEsc(a));
    EXPECT_TRUE(endsWithEsc(b));
    a.syncDrives();
    b.syncDrives();
    EXPECT_EQ(readSector(image, 0), edited(0, 0x41));
    EXPECT_EQ(readSector(image, 7), edited(7, 0x77));
    std::set<std::uint64_t> numbers;
    for (const JournalRecord& record : readJournal((workDir() / "rsk01.jnl").string()))
        numbers.insert(record.number);
    EXPECT_EQ(numbers, (std::set<std::uint64_t>{1, 2}));
}

// A work directory on a tmpfs of one page, filled up: the screen shows the disk, the key bar's
// row blames the working directory, and F2 writes nothing, saying why.
TEST_F(HostileWorkDirectoryTest, AFullWorkDirectoryIsNamedAndNothingIsWritten) {
    const fs::path image = makeImage("hda.img");
    QdmOptions options;
    options.launcher = {"/bin/sh", "-c",
                        "mount -t tmpfs -o size=4k tmpfs \"$1\" && cd \"$1\" && "
                        "{ head -c 1M /dev/zero > fill 2>/dev/null; true; } && exec \"$2\"",
                        "sh", workDir().string()};
    QdmRun& run = start({{"hda", image}}, options);
    ASSERT_TRUE(run.waitForScreen(showsBytes(patternSector(0))));
    EXPECT_TRUE(run.waitForScreen(showsNotice("Werkmap: rsk01.bin kan niet bijgehouden worden: de "
                                              "werkmap is vol")));
    run.x().tap("Next");
    ASSERT_TRUE(run.waitForScreen(showsBytes(patternSector(1))));
    run.x().tap("e");
    run.x().type("41\r");
    ASSERT_TRUE(run.waitForScreen(showsBytes(edited(1, 0x41))));
    ASSERT_TRUE(confirm(run));
    EXPECT_TRUE(run.waitForScreen(showsNotice(
        "Niet geschreven: het journaal rsk01.jnl kon niet bijgewerkt worden: de werkmap "
        "is vol")));
    EXPECT_TRUE(endsWithEsc(run));
    run.syncDrives();
    EXPECT_EQ(readSector(image, 1), patternSector(1));
}

} // namespace
} // namespace e2e
