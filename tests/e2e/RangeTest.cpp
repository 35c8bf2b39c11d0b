// Runs of sectors: saved to a file and written back, from the editor's keys and from the command
// line, compared byte for byte with the image; every write journalled as one record that u and
// --undo take back whole, even when it was stopped part way, and the disk's partition tables
// saved before its first write.

#include "tests/harness/Confirmation.h"
#include "tests/harness/DiskImage.h"
#include "tests/harness/FakeTools.h"
#include "tests/harness/QdmTest.h"
#include "tests/harness/ScreenChecks.h"
#include "tests/support/CaseName.h"
#include "tests/support/CommandOutput.h"
#include "tests/support/TempDir.h"

#include "host/Journal.h"
#include "host/Sha256.h"

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>

namespace e2e {
namespace {

namespace fs = std::filesystem;

std::string fileBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

void putFile(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

std::string sectorsOf(const std::string& disk, std::uint64_t first, std::uint64_t count) {
    return disk.substr(first * 512, count * 512);
}

std::string sha256Of(const std::string& bytes) {
    Sha256 sum;
    sum.add(bytes);
    return sum.hex();
}

// Sectors none of the pattern's: each byte its sector's number, plus `salt`.
std::string newSectors(std::uint64_t count, int salt) {
    std::string bytes;
    for (std::uint64_t s = 0; s < count; ++s)
        bytes +=
            std::string(512, static_cast<char>((s * 7 + static_cast<std::uint64_t>(salt)) & 255));
    return bytes;
}

ScreenCheck dumpStartsWith(const std::string& text) {
    return [=](const ScreenImage& screen) { return showsText(screen, 3, text, 20); };
}

ScreenCheck notice(const std::string& text) {
    return [=](const ScreenImage& screen) { return showsText(screen, 35, text, 2); };
}

// A table with a primary partition, an extended one and a logical one in it (its boot record at
// sector 2560), as sfdisk writes it.
void partition(const fs::path& image) {
    const std::string command =
        "printf 'label: dos\\n2048,512,83\\n2560,1536,5\\n2624,512,83\\n' | "
        "sfdisk -q " +
        image.string() + " >/dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0);
}

std::vector<fs::path> filesStartingWith(const fs::path& directory, const std::string& prefix) {
    std::vector<fs::path> found;
    for (const auto& entry : fs::directory_iterator(directory))
        if (entry.path().filename().string().starts_with(prefix)) found.push_back(entry.path());
    return found;
}

struct Printed {
    sandbox::ExitStatus status;
    std::string text;
};

Printed commandLine(const QdmRun& run, const std::vector<std::string>& arguments,
                    const std::string& input = "") {
    Printed printed;
    printed.status = run.runCommandLine(arguments, input, printed.text);
    return printed;
}

bool says(const Printed& printed, const std::string& text) {
    return printed.text.find(text) != std::string::npos;
}

TEST_F(QdmTest, CommandLineSavesChangesWritesAndUndoesARunAcrossPartitionsByteForByte) {
    const fs::path image = makeImage("hda.img");
    partition(image);
    const std::string before = fileBytes(image);
    QdmRun& run = start({{"hda", image}});
    // The editor's own probes use the same work files: they are over once it shows sector 0.
    ASSERT_TRUE(run.waitForScreen(dumpStartsWith("0000000000  ")));

    // Sectors 2000 to 2999 run from before hda1 through it, the extended partition and hda5.
    const Printed saved = commandLine(run, {"--save", "2000", "1000", "run.bin", "hda"});
    ASSERT_TRUE(saved.status.exited() && saved.status.code == 0) << saved.text;
    EXPECT_EQ(fileBytes(workDir() / "run.bin"), sectorsOf(before, 2000, 1000));
    EXPECT_TRUE(says(saved, "SHA-256 " + sha256Of(sectorsOf(before, 2000, 1000)))) << saved.text;

    const std::string changed = newSectors(1000, 3);
    putFile(workDir() / "new.bin", changed);
    const Printed loaded = commandLine(run, {"--load", "new.bin", "0x7D0", "hda", "--yes"});
    ASSERT_TRUE(loaded.status.exited() && loaded.status.code == 0) << loaded.text;
    EXPECT_TRUE(says(loaded, "sector 2000 tm 2999 (hda1, hda2, hda5)")) << loaded.text;
    EXPECT_TRUE(says(loaded, "SHA-256 " + sha256Of(changed))) << loaded.text;
    run.syncDrives();
    std::string expected = before;
    expected.replace(2000 * 512, changed.size(), changed);
    EXPECT_TRUE(fileBytes(image) == expected);

    // The tables as they were before the write, beside sfdisk's dump.
    const auto tables = filesStartingWith(workDir(), "rsk01-tabellen-hda-");
    ASSERT_EQ(tables.size(), 3u);
    std::string dump;
    for (const fs::path& file : tables) {
        const std::string name = file.filename().string();
        if (name.ends_with("-sector-0.bin")) {
            EXPECT_EQ(fileBytes(file), sectorsOf(before, 0, 1));
        }
        if (name.ends_with("-sector-2560.bin")) {
            EXPECT_EQ(fileBytes(file), sectorsOf(before, 2560, 1));
        }
        if (name.ends_with("-sfdisk.txt")) dump = fileBytes(file);
    }
    EXPECT_NE(dump.find("start=        2624"), std::string::npos) << dump;

    const std::vector<JournalRecord> records = readJournal(workDir() / "rsk01.jnl");
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].sector, "2000");
    EXPECT_EQ(records[0].sectors, 1000u);
    EXPECT_TRUE(tables[0].filename().string().starts_with(records[0].tableBackup));
    EXPECT_EQ(fileBytes(workDir() / records[0].formerFile).substr(0, 1000 * 512),
              sectorsOf(before, 2000, 1000));

    const Printed undone = commandLine(run, {"--undo", "1"}, "ja\n");
    ASSERT_TRUE(undone.status.exited() && undone.status.code == 0) << undone.text;
    run.syncDrives();
    EXPECT_TRUE(fileBytes(image) == before);
    EXPECT_EQ(readJournal(workDir() / "rsk01.jnl").size(), 2u);
}

// An image file as DISK: attached as the editor attaches it, written through, and gone again.
TEST_F(QdmTest, SaveAndWriteOnAnImageFileGivenAsTheDisk) {
    const fs::path image = makeImage("disk.img");
    const std::string program = QDM_PROGRAM;
    const auto qdm = [&](const std::string& arguments) {
        return std::system(
            ("cd " + workDir().string() + " && " + program + " " + arguments + " >>out.txt 2>&1")
                .c_str());
    };
    ASSERT_EQ(qdm("--save 10 20 run.bin " + image.string()), 0) << fileBytes(workDir() / "out.txt");
    EXPECT_EQ(fileBytes(workDir() / "run.bin"), patternDisk(30).substr(10 * 512));
    const std::string written = newSectors(20, 8);
    putFile(workDir() / "new.bin", written);
    ASSERT_EQ(qdm("--load new.bin 0x64 " + image.string() + " --yes"), 0)
        << fileBytes(workDir() / "out.txt");
    std::string expected = patternDisk(kImageSectors);
    expected.replace(100 * 512, written.size(), written);
    EXPECT_TRUE(fileBytes(image) == expected);
    ASSERT_EQ(std::system(("cd " + workDir().string() + " && echo ja | " + program + " --undo 1 " +
                           image.string() + " >>out.txt 2>&1")
                              .c_str()),
              0)
        << fileBytes(workDir() / "out.txt");
    EXPECT_TRUE(fileBytes(image) == patternDisk(kImageSectors));
    // The kernel lets an autoclear loop device go a moment after its last close.
    EXPECT_EQ(std::system(("for i in $(seq 100); do [ -z \"$(losetup -j " + image.string() +
                           ")\" ] && exit 0; sleep 0.05; done; exit 1")
                              .c_str()),
              0)
        << commandOutput("losetup -j " + image.string());
}

// Each refusal comes before anything is written: the image and the files stay as they were.
struct Refusal {
    const char* name;
    std::function<void(const fs::path& workDir)> prepare;
    std::vector<std::string> arguments;
    const char* says;
};

const Refusal kRefusals[] = {
    {"FileOfNoWholeSectors",
     [](const fs::path& d) { putFile(d / "odd.bin", std::string(700, 'x')); },
     {"--load", "odd.bin", "0", "hda", "--yes"},
     "geen geheel aantal sectoren"},
    {"WritePastTheEnd",
     [](const fs::path& d) { putFile(d / "two.bin", newSectors(2, 1)); },
     {"--load", "two.bin", "4095", "hda", "--yes"},
     "loopt voorbij het einde van hda"},
    {"SavePastTheEnd",
     [](const fs::path&) {},
     {"--save", "4000", "200", "out.bin", "hda"},
     "loopt voorbij het einde van hda"},
    {"SaveOntoALink",
     [](const fs::path& d) {
         putFile(d / "kept.bin", "kept");
         fs::create_symlink(d / "kept.bin", d / "link.bin");
     },
     {"--save", "0", "1", "link.bin", "hda"},
     "geen gewoon bestand"},
    {"WriteFromALink",
     [](const fs::path& d) {
         putFile(d / "kept.bin", newSectors(1, 2));
         fs::create_symlink(d / "kept.bin", d / "link.bin");
     },
     {"--load", "link.bin", "0", "hda", "--yes"},
     "geen gewoon bestand"},
    {"SaveOntoADevice",
     [](const fs::path&) {},
     {"--save", "0", "1", "/dev/null", "hda"},
     "geen gewoon bestand"},
    {"WriteFromADevice",
     [](const fs::path&) {},
     {"--load", "/dev/zero", "0", "hda", "--yes"},
     "geen gewoon bestand"},
    {"SaveOntoAFileThatIsThere",
     [](const fs::path& d) { putFile(d / "kept.bin", "kept"); },
     {"--save", "0", "1", "kept.bin", "hda"},
     "kept.bin bestaat al"},
    {"WriteWithoutTerminalOrYes",
     [](const fs::path& d) { putFile(d / "one.bin", newSectors(1, 4)); },
     {"--load", "one.bin", "0", "hda"},
     "geen terminal"},
};

class RangeRefusalTest : public QdmTest, public testing::WithParamInterface<Refusal> {};

TEST_P(RangeRefusalTest, SaysWhyWithStatus2AndChangesNothing) {
    const Refusal& c = GetParam();
    const fs::path image = makeImage("hda.img");
    c.prepare(workDir());
    const std::string kept =
        fs::exists(workDir() / "kept.bin") ? fileBytes(workDir() / "kept.bin") : "";
    QdmRun& run = start({{"hda", image}});
    // The editor's own probes use the same work files: they are over once it shows sector 0.
    ASSERT_TRUE(run.waitForScreen(dumpStartsWith("0000000000  00 01")));
    const Printed printed = commandLine(run, c.arguments);
    EXPECT_TRUE(printed.status.exited() && printed.status.code == 2) << printed.text;
    EXPECT_TRUE(says(printed, c.says)) << printed.text;
    run.syncDrives();
    EXPECT_TRUE(fileBytes(image) == patternDisk(kImageSectors));
    EXPECT_TRUE(readJournal(workDir() / "rsk01.jnl").empty());
    if (!kept.empty()) {
        EXPECT_EQ(fileBytes(workDir() / "kept.bin"), kept);
    }
    EXPECT_FALSE(fs::exists(workDir() / "out.bin"));
}

INSTANTIATE_TEST_SUITE_P(Cases, RangeRefusalTest, testing::ValuesIn(kRefusals), CaseName{});

TEST_F(QdmTest, OSavesFromTheSectorOnScreenAndLWritesAFileAfterTheRedPopupThatUTakesBack) {
    const fs::path image = makeImage("hda.img");
    QdmRun& run = start({{"hda", image}});
    ASSERT_TRUE(run.waitForScreen(dumpStartsWith("0000000000  00 01")));
    for (int i = 0; i < 3; ++i)
        run.x().tap("Next");
    ASSERT_TRUE(run.waitForScreen(dumpStartsWith("0000000600  03 04")));

    run.x().tap("o");
    ASSERT_TRUE(run.waitForScreen(notice("Opslaan vanaf sector (Enter = 3")));
    run.x().type("\r");
    ASSERT_TRUE(run.waitForScreen(notice("Aantal sectoren, of tm")));
    run.x().type("tm 9\r");
    ASSERT_TRUE(run.waitForScreen(notice("Naar bestand:")));
    run.x().type("run.bin\r");
    const std::string digest = sha256Of(patternDisk(10).substr(3 * 512));
    ASSERT_TRUE(run.waitForScreen(notice("7 sectoren bewaard, SHA-256 " + digest)));
    EXPECT_EQ(fileBytes(workDir() / "run.bin"), patternDisk(10).substr(3 * 512));
    EXPECT_NE(run.output().find(digest), std::string::npos) << run.output();

    const std::string written = newSectors(7, 9);
    putFile(workDir() / "in.bin", written);
    run.x().tap("l");
    ASSERT_TRUE(run.waitForScreen(notice("Bestand naar disk schrijven:")));
    run.x().type("in.bin\r");
    ASSERT_TRUE(run.waitForScreen(notice("Schrijven vanaf sector")));
    run.x().type("0x10\r");
    ASSERT_TRUE(run.waitForScreen([](const ScreenImage& screen) -> testing::AssertionResult {
        for (const auto& [row, text] : {std::pair{10, "  Bestand naar disk schrijven!"},
                                        {11, " eerste sector 16"},
                                        {12, " laatste sector 22"},
                                        {13, " 7 sectoren op hda"}})
            if (auto shown = showsText(screen, row, text, 35); !shown) return shown;
        return hasColours(screen, 10, 35, 65, 15, 4);
    }));
    ASSERT_TRUE(confirmPopup(run));
    ASSERT_TRUE(
        run.waitForScreen(notice("7 sectoren geschreven en gecontroleerd: sector 16 tm 22")));
    run.syncDrives();
    std::string expected = patternDisk(kImageSectors);
    expected.replace(16 * 512, written.size(), written);
    EXPECT_TRUE(fileBytes(image) == expected);

    ASSERT_TRUE(confirm(run, "u"));
    ASSERT_TRUE(
        run.waitForScreen(notice("7 sectoren geschreven en gecontroleerd: sector 16 tm 22")));
    EXPECT_TRUE(endsWithEsc(run));
    run.syncDrives();
    EXPECT_TRUE(fileBytes(image) == patternDisk(kImageSectors));
}

// dd as the program runs it, but for the bulk reads of a run of sectors, which deliver their
// first MiB and then hang: the moment for Esc.
void slowReads(FakeTools& tools) {
    const std::string dd = systemTool("dd").string();
    tools.script("dd", "case \"$*\" in *skip_bytes,count_bytes*) " + dd +
                           " \"$@\" | { head -c 1048576; sleep 60; }; exit 1;; esac\nexec " + dd +
                           " \"$@\"");
}

// dd as the program runs it, but the first bulk write writes only the first half of its run
// and then hangs.
void slowFirstWrite(FakeTools& tools) {
    const std::string dd = systemTool("dd").string();
    const std::string once = (tools.directory() / "slowed").string();
    tools.script("dd", "case \"$*\" in *status=progress*) [ -e " + once + " ] && exec " + dd +
                           " \"$@\"; : > " + once +
                           "\n  for a; do case $a in count=*) set -- \"$@\" "
                           "\"count=$((${a#count=} / 2))\";; *) set -- \"$@\" \"$a\";; esac; "
                           "shift; done\n  " +
                           dd + " \"$@\"; sleep 60; exit 1;;\nesac\nexec " + dd + " \"$@\"");
}

TEST_F(QdmTest, EscStopsASaveAndRemovesThePartialFile) {
    FakeTools tools(testDir() / "tools");
    slowReads(tools);
    QdmRun& run = start({{"hda", makeImage("hda.img")}}, {.path = tools.first()});
    ASSERT_TRUE(run.waitForScreen(dumpStartsWith("0000000000  00 01")));
    run.x().tap("o");
    run.x().type("\r4096\rall.bin\r");
    ASSERT_TRUE(run.waitForScreen(notice("Opslaan: 1 van 2 MB (50 %)")));
    EXPECT_TRUE(fs::exists(workDir() / "all.bin"));
    run.x().tap("Escape");
    ASSERT_TRUE(run.waitForScreen(notice("Niets bewaard: Gestopt")));
    EXPECT_FALSE(fs::exists(workDir() / "all.bin"));
    EXPECT_TRUE(endsWithEsc(run));
}

TEST_F(QdmTest, EscStopsAWritePartWayAndUTakesBackWhatWasWritten) {
    FakeTools tools(testDir() / "tools");
    slowFirstWrite(tools);
    const fs::path image = makeImage("hda.img");
    QdmRun& run = start({{"hda", image}}, {.path = tools.first()});
    ASSERT_TRUE(run.waitForScreen(dumpStartsWith("0000000000  00 01")));
    const std::string written = newSectors(1000, 5);
    putFile(workDir() / "in.bin", written);
    run.x().tap("l");
    run.x().type("in.bin\r100\r");
    ASSERT_TRUE(run.waitForScreen([](const ScreenImage& screen) {
        return showsText(screen, 15, "    Type Shift-J en Shift-A", 35);
    }));
    // The popup stands while the write goes on, under its progress line.
    run.x().press("Shift_L");
    run.x().tap("j");
    run.x().tap("a");
    run.x().release("Shift_L");
    ASSERT_TRUE(run.waitForScreen(notice("Schrijven:")));
    run.x().tap("Escape");
    ASSERT_TRUE(run.waitForScreen(notice("Gestopt: deels geschreven; u zet record 1 terug")));
    run.syncDrives();
    std::string partly = patternDisk(kImageSectors);
    partly.replace(100 * 512, written.size() / 2, written.substr(0, written.size() / 2));
    EXPECT_TRUE(fileBytes(image) == partly);
    ASSERT_EQ(readJournal(workDir() / "rsk01.jnl").size(), 1u);

    ASSERT_TRUE(confirm(run, "u"));
    ASSERT_TRUE(run.waitForScreen(notice("1000 sectoren geschreven en gecontroleerd")));
    run.syncDrives();
    EXPECT_TRUE(fileBytes(image) == patternDisk(kImageSectors));
    EXPECT_TRUE(endsWithEsc(run));
}

// A disk whose chosen sectors cannot be read, as a dying one: nbdkit's sh plugin serves an image
// and fails every read that touches them with EIO; nbdfuse makes the export a file, and a loop
// device without a cache over it a block device whose reads fail at exactly those sectors.
class FailingDisk {
public:
    FailingDisk(const fs::path& image, std::uint64_t badFirst, std::uint64_t badCount) {
        const fs::path script = dir_.path() / "disk.sh";
        std::ofstream(script) << "#!/bin/sh\n"
                                 "image="
                              << image.string() << "\nbad=$((" << badFirst << " * 512)); end=$(("
                              << badFirst + badCount
                              << " * 512))\n"
                                 "case \"$1\" in\n"
                                 "get_size) stat -c %s \"$image\" ;;\n"
                                 "pread) if [ $(($4 + $3)) -gt $bad ] && [ $4 -lt $end ]; then\n"
                                 "    echo 'EIO unreadable sector' >&2; exit 1; fi\n"
                                 "  dd if=\"$image\" iflag=skip_bytes,count_bytes skip=$4 "
                                 "count=$3 status=none ;;\n"
                                 "pwrite) dd of=\"$image\" iflag=fullblock,count_bytes count=$3 "
                                 "oflag=seek_bytes seek=$4 conv=notrunc status=none ;;\n"
                                 "can_write) exit 0 ;;\n"
                                 "*) exit 2 ;;\n"
                                 "esac\n";
        fs::permissions(script, fs::perms::owner_all);
        fs::create_directory(dir_.path() / "mnt");
        const std::string socket = (dir_.path() / "k.sock").string();
        up_ = std::system(("nbdkit -U " + socket + " -P " + (dir_.path() / "k.pid").string() +
                           " sh " + script.string() + " >/dev/null 2>&1 && (nbdfuse " +
                           file().string() + " 'nbd+unix:///?socket=" + socket +
                           "' >/dev/null 2>&1 &) && for i in $(seq 100); do [ -e " +
                           file().string() + " ] && exit 0; sleep 0.05; done; exit 1")
                              .c_str()) == 0;
    }
    ~FailingDisk() {
        std::system(("fusermount3 -u " + (dir_.path() / "mnt").string() + " 2>/dev/null; kill " +
                     "$(cat " + (dir_.path() / "k.pid").string() + ") 2>/dev/null")
                        .c_str());
    }
    FailingDisk(const FailingDisk&) = delete;
    FailingDisk& operator=(const FailingDisk&) = delete;

    bool up() const { return up_; }
    fs::path file() const { return dir_.path() / "mnt" / "disk"; }

private:
    TempDir dir_;
    bool up_ = false;
};

class FailingDiskTest : public QdmTest {
protected:
    void TearDown() override {
        QdmTest::TearDown(); // the editor and its loop devices first: they hold the file open
        disk_.reset();
    }
    std::optional<FailingDisk> disk_;
};

TEST_F(FailingDiskTest, SaveSkipsTheUnreadableSectorsAsZerosNamedInTheMap) {
    for (const char* tool : {"nbdkit", "nbdfuse", "fusermount3", "ddrescuelog"})
        if (std::system(("command -v " + std::string(tool) + " >/dev/null").c_str()) != 0)
            GTEST_SKIP() << tool << " is not installed (nbdkit, libnbd-bin, fuse3, gddrescue)";
    const fs::path image = makeImage("hda.img");
    disk_.emplace(image, 1500, 3);
    ASSERT_TRUE(disk_->up()) << "nbdkit and nbdfuse did not come up";
    QdmRun& run = start({{"hda", disk_->file(), {.directIo = true}}});
    ASSERT_TRUE(run.waitForScreen(dumpStartsWith("0000000000  00 01")));

    const Printed saved = commandLine(run, {"--save", "1000", "1000", "run.bin", "hda"});
    ASSERT_TRUE(saved.status.exited() && saved.status.code == 0) << saved.text;
    EXPECT_TRUE(says(saved, "1000 sectoren bewaard in run.bin, 3 onleesbaar")) << saved.text;
    std::string expected = patternDisk(2000).substr(1000 * 512);
    expected.replace(500 * 512, 3 * 512, std::string(3 * 512, '\0'));
    EXPECT_TRUE(fileBytes(workDir() / "run.bin") == expected);
    EXPECT_TRUE(says(saved, "SHA-256 " + sha256Of(expected))) << saved.text;
    const std::string map = (workDir() / "run.bin.map").string();
    EXPECT_EQ(commandOutput("ddrescuelog -b 512 -l- " + map), "1500\n1501\n1502\n");

    // A write onto the run is refused before anything is written: its former bytes cannot all
    // be kept.
    putFile(workDir() / "new.bin", newSectors(1000, 6));
    const Printed loaded = commandLine(run, {"--load", "new.bin", "1000", "hda", "--yes"});
    EXPECT_TRUE(loaded.status.exited() && loaded.status.code == 2) << loaded.text;
    EXPECT_TRUE(says(loaded, "kon niet helemaal gelezen worden")) << loaded.text;
    run.syncDrives();
    EXPECT_TRUE(fileBytes(image) == patternDisk(kImageSectors));
}

} // namespace
} // namespace e2e
