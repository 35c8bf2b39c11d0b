// Which drive the program starts on, how it ends, and that the close button does not end it.

#include "tests/harness/DiskImage.h"
#include "tests/harness/QdmTest.h"
#include "tests/harness/ScreenChecks.h"
#include "tests/support/CaseName.h"

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace e2e {
namespace {

// Sector 0 of the pattern: the address, sixteen bytes in hex, then their glyphs, where bytes 7 to
// 13 show as dots.
const std::string kFirstDumpRow = "0000000000  00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F  "
                                  " \x01\x02\x03\x04\x05\x06.......\x0E\x0F";

std::string positionBar(const std::string& device, const std::string& sectorFields) {
    return " Harddisk: " + device + sectorFields;
}

const std::string kSectorZeroFields =
    "   Sector: Hex: 00000000  Dec: 000000000  Adres: Hex: 0000000000  Dec: 000000000000   ";
// Sector 1 begins at byte 1 * 512 = 512, which is 200 in hex.
const std::string kSectorOneFields =
    "   Sector: Hex: 00000001  Dec: 000000001  Adres: Hex: 0000000200  Dec: 000000000512   ";

// Row 2 is the position bar and is compared from column 1, other rows from column 20, where the
// dump begins. The rows are copied into the check, which outlives this call, and the first row
// that differs gives the verdict.
ScreenCheck showsRows(std::vector<std::pair<int, std::string>> rows) {
    return [rows](const ScreenImage& screen) {
        for (const auto& [row, text] : rows) {
            const int column = row == 2 ? 1 : 20;
            if (auto shown = showsText(screen, row, text, column); !shown) return shown;
        }
        return testing::AssertionSuccess();
    };
}

// Binary, since sector contents with zeros and control bytes are compared. A missing file reads as
// empty.
std::string fileText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

void writeFile(const std::filesystem::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

struct StartCase {
    const char* name;
    std::vector<const char*> drives; // the names in the private /dev
    const char* shown;               // the drive the position bar names
};

// The first case has both drives, so it settles which one goes first; the second takes hda away.
const std::vector<StartCase> kStartCases = {
    {"HdaWhenItExists", {"hda", "sda"}, "hda"},
    {"SdaWithoutHda", {"sda"}, "sda"},
};

class StartDriveTest : public QdmTest, public testing::WithParamInterface<StartCase> {};

TEST_P(StartDriveTest, ShowsSectorZeroOfTheStartDrive) {
    std::vector<QdmDrive> drives;
    for (const char* name : GetParam().drives)
        drives.push_back({name, makeImage(std::string(name) + ".img")});
    QdmRun& run = start(drives);
    EXPECT_TRUE(run.waitForScreen(
        showsRows({{2, positionBar(GetParam().shown, kSectorZeroFields)}, {3, kFirstDumpRow}})));
}

INSTANTIATE_TEST_SUITE_P(Drives, StartDriveTest, testing::ValuesIn(kStartCases), CaseName());

struct ExitCase {
    const char* name;
    std::vector<const char*> keys;
};

const std::vector<ExitCase> kExitCases = {
    {"Escape", {"Escape"}},
    // The key after "t" is the key of the pass, Esc included.
    {"TThenEscape", {"t", "Escape"}},
};

class ExitTest : public QdmTest, public testing::WithParamInterface<ExitCase> {};

TEST_P(ExitTest, EndsWithStatusZeroRemovingOnlyTheBufferFile) {
    // The backup's contents are compared byte for byte at the end, so a rewritten file would be
    // noticed as well as a removed one.
    const std::string backup(512, '\xA5');
    writeFile(workDir() / "rsk01.bak", backup);
    writeFile(workDir() / "rsk01.bin", "left over from an earlier run");
    QdmRun& run = start({{"hda", makeImage("hda.img")}});
    ASSERT_TRUE(run.waitForScreen(showsRows({{3, kFirstDumpRow}})));
    // The view is drawn from the buffer file, so it now holds sector 0 instead of the leftover.
    const SectorBytes sector = patternSector(0);
    // Read only after the dump has appeared on screen; before that the leftover text could still
    // be there.
    EXPECT_EQ(fileText(workDir() / "rsk01.bin"), std::string(sector.begin(), sector.end()));

    for (const char* key : GetParam().keys)
        run.x().tap(key);
    // The files are looked at after the program has ended, as it may remove them on its way out.
    // The status is asserted because the lines below dereference it.
    const auto status = run.waitForExit();
    ASSERT_TRUE(status) << "qdm still runs after the keys";
    EXPECT_TRUE(status->exited()) << status->text();
    EXPECT_EQ(status->code, 0);
    EXPECT_FALSE(std::filesystem::exists(workDir() / "rsk01.bin"));
    // This file was not planted, so the check holds whether the program made and removed it or did
    // not make it at all.
    EXPECT_FALSE(std::filesystem::exists(workDir() / "rsk01.chs"));
    EXPECT_EQ(fileText(workDir() / "rsk01.bak"), backup);
}

INSTANTIATE_TEST_SUITE_P(, ExitTest, testing::ValuesIn(kExitCases), CaseName());

class CloseButtonTest : public QdmTest {};

TEST_F(CloseButtonTest, DoesNothingAndTheNextKeyStillWorks) {
    QdmRun& run = start({{"hda", makeImage("hda.img")}});
    ASSERT_TRUE(run.waitForScreen(showsRows({{2, positionBar("hda", kSectorZeroFields)}})));

    run.x().requestClose(run.window());
    run.x().tap("Next");
    // Had the close request moved anything, Page Down would not land on sector 1.
    EXPECT_TRUE(run.waitForScreen(showsRows({{2, positionBar("hda", kSectorOneFields)}})));
    // Asked after sector 1 has shown, when the program has already handled a key sent later than
    // the close request. Asked sooner, a program about to end could still count as running.
    EXPECT_TRUE(run.running());
    EXPECT_TRUE(run.x().exists(run.window()));
    EXPECT_TRUE(run.capture().has_value()) << "the window is no longer mapped";
}

} // namespace
} // namespace e2e
