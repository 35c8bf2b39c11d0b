// Runs of sectors: saved to a file and written back, from the editor's keys and from the command
// line, compared byte for byte with the image; every write journalled as one record that u and
// --undo take back whole, even when it was stopped part way, and the disk's partition tables
// saved before its first write.

#include "tests/e2e/RangeSteps.h"
#include "tests/harness/Confirmation.h"
#include "tests/harness/DiskImage.h"
#include "tests/harness/QdmTest.h"
#include "tests/harness/ScreenChecks.h"
#include "tests/support/CaseName.h"
#include "tests/support/CommandOutput.h"

#include "host/Journal.h"

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

using host::JournalRecord;
using host::readJournal;

namespace e2e {
namespace {

namespace fs = std::filesystem;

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

} // namespace
} // namespace e2e
