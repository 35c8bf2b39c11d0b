/*
 * Runs the whole editor, or just its sector view, against disks in memory and scripted keys, then
 * checks the screen text, the colours and the log of disk calls. The editor's state can be set
 * before a run and read after it. A run without an Esc ends when the keys are used up, by which
 * time the last pass has been drawn. Passes can therefore be counted: one at the start and one
 * more for each key that has no action. The sector view draws its dump from a buffer file, which
 * is why some tests write that file themselves.
 */
#include "tests/support/CaseName.h"
#include "tests/support/EditorRun.h"
#include "tests/support/ScreenText.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace ScanCode = console::ScanCode;
using console::TextScreen;
using editor::deviceName;
using editor::drawSectorView;

namespace {

// The text is split after each \xB3 because a hex escape takes in all the hex digits that follow:
// \xB3F5 would be read as one character too large to fit. The parts add up to exactly 100 columns,
// the width of the row.
const std::string kKeyBar = " F1=Help\xB3"
                            "F5 tm F8=Sector/Adres invoeren\xB3"
                            "e=Editen\xB3"
                            "F2=Terugschrijven naar disk\xB3"
                            "h/s=hda/sda of a/b/c/d ";

TEST(Frame, IsDrawnWithEveryFixedTextAndColour) {
    EditorRun editor;
    editor.disks.add("hda", patternDisk(4));
    // No keys are scripted, so this is the screen of the first pass.
    editor.run();
    const TextScreen screen = editor.screen();
    EXPECT_EQ(rowText(screen, 1), " Quintaro Disk Manager 1.2 voor Linux             " +
                                      std::string(23, ' ') + "(c) Quintaro Software 2026 ");
    EXPECT_TRUE(rowColours(screen, 1, 1, 100, 10, 5));
    EXPECT_EQ(rowText(screen, 2), " Harddisk: hda   Sector: Hex: 00000000  Dec: 000000000"
                                  "  Adres: Hex: 0000000000  Dec: 000000000000   ");
    EXPECT_TRUE(rowColours(screen, 2, 1, 100, 0, 7));
    EXPECT_EQ(rowText(screen, 35), kKeyBar);
    EXPECT_TRUE(rowColours(screen, 35, 1, 100, 0, 7));
    EXPECT_EQ(rowText(screen, 36), " Een SCSI-drive is te kiezen met s en een IDE met "
                                   "h. Een andere drive kiezen met a, b, c, d. Ook    ");
    EXPECT_EQ(rowText(screen, 37), " een partitie kiezen kan, met 1 tm 9. Weer de hele"
                                   " drive met 0. e is editen en met Tab switchen.    ");
    EXPECT_TRUE(rowColours(screen, 36, 1, 100, 15, 0));
    EXPECT_EQ(rowText(screen, 4, 1, 19), "Cylinder:          ");
    EXPECT_EQ(rowText(screen, 5, 1, 19), " 0                 ");
    EXPECT_EQ(rowText(screen, 7, 1, 19), "Kop:               ");
    EXPECT_EQ(rowText(screen, 8, 1, 19), " 0                 ");
    EXPECT_EQ(rowText(screen, 10, 1, 19), "Sector:            ");
    // Sectors within a track count from 1, cylinders and heads from 0. The blank before each
    // number is the place of a minus sign.
    EXPECT_EQ(rowText(screen, 11, 1, 19), " 1                 ");
}

TEST(StartUp, ProbesHdaBeforeTheScreenOpensAndFallsBackToSda) {
    EditorRun editor;
    editor.disks.add("sda", patternDisk(4));
    editor.run();
    // The whole log is compared, so this also shows that no size is asked for hda once its
    // geometry probe fails. A read is logged as device, first sector, number of sectors and
    // destination.
    const std::vector<std::string> expected = {"geometry hda", "geometry sda", "size sda",
                                               "read sda 0 1 screen"};
    EXPECT_EQ(editor.disks.log(), expected);
    EXPECT_EQ(rowText(editor.screen(), 2, 12, 15), "sda ");
}

TEST(StartUp, WithNoDiskAtAllEveryPassProbesHdaAgain) {
    EditorRun editor;
    // Two keys without an action make three passes, so with the probe at start-up there are 1 + 3
    // = 4 geometry calls.
    editor.input.extended(ScanCode::Insert).extended(ScanCode::Insert);
    editor.run();
    // Start-up probes hda, the first pass sda (and reverts), each pass after it hda again.
    EXPECT_EQ(editor.disks.log(MemoryDisks::Kind::Geometry).size(), 4u);
    EXPECT_EQ(editor.disks.log().at(1), "geometry sda");
    EXPECT_EQ(editor.disks.log().back(), "read hda 0 1 screen");
    EXPECT_EQ(deviceName(editor.state), "hda");
}

TEST(StartUp, RemovesALeftoverBufferFile) {
    EditorRun editor;
    writeFile("rsk01.bin", std::string(512, '\x55'));
    editor.run(); // no device: the read fails and the view shows the file as it then is
    // Had the old file survived, this would read 55 55.
    EXPECT_EQ(rowText(editor.screen(), 3, 32, 37), "00 00 ");
}

TEST(Exit, EscEndsWithStatusZeroRemovingTheBufferFileOnly) {
    EditorRun editor;
    editor.disks.add("hda", patternDisk(4));
    writeFile("rsk01.bak", "kept");
    editor.input.character('\x1b');
    EXPECT_EQ(editor.run(), 0);
    EXPECT_FALSE(std::filesystem::exists("rsk01.bin"));
    // The .bak file holds the sector copy kept by the user, so it has to survive the exit.
    EXPECT_EQ(readFile("rsk01.bak"), "kept");
}

TEST(MainLoop, KeysWithoutAHandlerJustRedrawAndReadAgain) {
    EditorRun editor;
    editor.disks.add("hda", patternDisk(4));
    editor.input.extended(ScanCode::CloseButton)
        .extended(ScanCode::Insert)
        .extended(ScanCode::Insert);
    editor.input.character('x');
    EXPECT_EQ(editor.run(), EditorRun::kKeysUsedUp);
    // Four keys give five passes, and each pass reads the sector again. The geometry is asked for
    // at start-up and in the first pass, then no more while the device stays the same.
    EXPECT_EQ(editor.disks.log(MemoryDisks::Kind::Read).size(), 5u);
    EXPECT_EQ(editor.disks.log(MemoryDisks::Kind::Geometry).size(), 2u);
}

TEST(MainLoop, AnyOneCharacterKeyRecordsThePreviousSelection) {
    EditorRun editor;
    editor.disks.add("sda", patternDisk(4));
    editor.input.character('x');
    editor.run();
    // The key x does nothing else here. The type recorded is sd because start-up had already
    // fallen back to sda.
    EXPECT_EQ(editor.state.prevDriveType, "sd");
}

struct ViewCase {
    const char* name;
    // A double, so that it can hold positions past 32 bits, negative ones and ones inside a
    // sector.
    double byteAddress;
    const char* sectorHex;
    const char* sectorDecimal;
    const char* addressHex;
    const char* addressDecimal;
    const char* cylinder; // rows 5, 8 and 11 from column 1
    const char* head;
    const char* sector;
    // The sector number as it appears in the logged read, without padding.
    const char* skip;
};

class SectorViewFields : public testing::TestWithParam<ViewCase> {};

// A field's room: the text, then blanks up to the next label.
std::string inRoom(std::string text, std::size_t room) {
    // Text longer than the room would be cut here, so an expected value must fit its field.
    text.resize(room, ' ');
    return text;
}

TEST_P(SectorViewFields, ShowThePositionAndReadIt) {
    const ViewCase& c = GetParam();
    EditorRun editor;
    // Two sectors are enough: most positions lie far past them, but the log still shows which
    // sector was asked for.
    editor.disks.add("sdb3", patternDisk(2));
    editor.state.driveType = "sd";
    editor.state.driveLetter = "b";
    editor.state.partition = "3";
    // Every field first shows a longer value, to see that what it leaves goes.
    editor.state.byteAddress = 34359738367.0 * 512;
    drawSectorView(editor.state);
    editor.state.byteAddress = c.byteAddress;
    drawSectorView(editor.state);
    const TextScreen screen = editor.screen();
    EXPECT_EQ(rowText(screen, 2, 31, 40), inRoom(c.sectorHex, 10));
    EXPECT_EQ(rowText(screen, 2, 46, 56), inRoom(c.sectorDecimal, 11));
    EXPECT_EQ(rowText(screen, 2, 69, 80), inRoom(c.addressHex, 12));
    EXPECT_EQ(rowText(screen, 2, 86, 100), inRoom(c.addressDecimal, 15));
    // The first pair is written out because the element type of the list is deduced from it.
    for (const auto& [first, last] : {std::pair{31, 40}, {46, 56}, {69, 80}, {86, 100}})
        EXPECT_TRUE(rowColours(screen, 2, first, last, 0, 7)) << first;
    EXPECT_EQ(rowText(screen, 2, 12, 16), "sdb3 ");
    EXPECT_EQ(rowText(screen, 5, 1, 15), inRoom(c.cylinder, 15));
    EXPECT_EQ(rowText(screen, 8, 1, 15), inRoom(c.head, 15));
    EXPECT_EQ(rowText(screen, 11, 1, 15), inRoom(c.sector, 15));
    EXPECT_EQ(editor.disks.log().back(), "read sdb3 " + std::string(c.skip) + " 1 screen");
    const std::string address = c.addressHex;
    // The address column is 11 wide. Ten digits get a blank in front and eleven fill it.
    EXPECT_EQ(rowText(screen, 3, 19, 29), address.size() == 11 ? address : " " + address);
}

// The expected cylinder, head and sector follow from 255 heads of 63 sectors, or 16065 sectors a
// cylinder. Sector 1000000 is 62 * 16065 + 3970, and 3970 is 63 * 63 + 1, which gives cylinder 62,
// head 63, sector 1 + 1 = 2. Padding sets a least width, so larger numbers grow into the room. At
// byte 6400 the sector is 12.5: hex drops the fraction, decimal and the read keep it, and the
// sector in the track is 13. Below zero the cylinder and head round down to -1.
INSTANTIATE_TEST_SUITE_P(
    , SectorViewFields,
    testing::Values(
        ViewCase{"Start", 0, "00000000", "000000000", "0000000000", "000000000000", " 0", " 0",
                 " 1", "0"},
        ViewCase{"SectorMillion", 512000000, "000F4240", "001000000", "001E848000", "000512000000",
                 " 62", " 63", " 2", "1000000"},
        ViewCase{"LastOfCylinderZero", 16064.0 * 512, "00003EC0", "000016064", "00007D8000",
                 "000008224768", " 0", " 254", " 63", "16064"},
        ViewCase{"FirstOfCylinderOne", 16065.0 * 512, "00003EC1", "000016065", "00007D8200",
                 "000008225280", " 1", " 0", " 1", "16065"},
        ViewCase{"FourGigaSectorsWhole", 4294967295.0 * 512, "FFFFFFFF", "4294967295",
                 "1FFFFFFFE00", "2199023255040", " 267349", " 89", " 4", "4294967295"},
        ViewCase{"PastThirtyTwoBits", 4294967296.0 * 512, "100000000", "4294967296", "20000000000",
                 "2199023255552", " 267349", " 89", " 5", "4294967296"},
        ViewCase{"LastOf1500GB", 2929687499.0 * 512, "AE9F7BCB", "2929687499", "15D3EF79600",
                 "1499999999488", " 182364", " 156", " 12", "2929687499"},
        ViewCase{"LastOf5TB", 9765624999.0 * 512, "246139CA7", "9765624999", "48C27394E00",
                 "4999999999488", " 607882", " 10", " 40", "9765624999"},
        ViewCase{"LastOf12TiB", 25769803775.0 * 512, "5FFFFFFFF", "25769803775", "BFFFFFFFE00",
                 "13194139532800", " 1604096", " 24", " 24", "25769803775"},
        ViewCase{"LastOf16TiB", 34359738367.0 * 512, "7FFFFFFFF", "34359738367", "FFFFFFFFE00",
                 "17592186043904", " 2138794", " 202", " 32", "34359738367"},
        ViewCase{"FractionalSector", 6400, "0000000C", "0000012.5", "0000001900", "000000006400",
                 " 0", " 0", " 13", "12.5"},
        ViewCase{"Negative", -512, "FFFFFFFF", "0000000-1", "FFFFFFFE00", "00000000-512", "-1",
                 "-1", " 0", "-1"}),
    CaseName{});

TEST(SectorView, DrawsTheDumpFromTheBufferFile) {
    EditorRun editor;
    std::string sector(512, '\0');
    // Split before AB, since the hex escape would otherwise swallow both letters. Bytes 07 to 0D
    // must appear as dots in the text column. 2E is a dot already, which makes eight, and the
    // other bytes keep their own characters.
    const std::string special = "\x07\x08\x09\x0a\x0b\x0c\x0d\x2e"
                                "AB\x01\x7f\xff\xb3\x06\x0e";
    sector.replace(0, special.size(), special);
    editor.disks.add("hda", sector);
    editor.state.probedDevice = "hda";
    drawSectorView(editor.state);
    const TextScreen screen = editor.screen();
    // The address starts at column 20, the sixteen bytes take three columns each from 32, and the
    // characters run from 81 to 96.
    EXPECT_EQ(rowText(screen, 3, 20, 96),
              "0000000000  07 08 09 0A 0B 0C 0D 2E 41 42 01 7F FF B3 06 0E  "
              "........AB\x01\x7f\xff\xb3\x06\x0e");
    EXPECT_TRUE(rowColours(screen, 3, 20, 80, 15, 0));
    EXPECT_TRUE(rowColours(screen, 3, 81, 96, 15, 8));
    // 512 bytes make 32 rows of 16, so the last is row 3 + 31 = 34, at offset 31 * 16 = 0x1F0.
    EXPECT_EQ(rowText(screen, 34, 20, 31), "00000001F0  ");
    EXPECT_EQ(screen.row(), 35);
    EXPECT_EQ(screen.column(), 1);
}

TEST(SectorView, ShortBufferFileShowsZerosForTheMissingBytes) {
    EditorRun editor;
    editor.disks.add("hda", "\x41\x42");
    drawSectorView(editor.state);
    const TextScreen screen = editor.screen();
    EXPECT_EQ(rowText(screen, 3, 32, 40), "41 42 00 ");
    // The length is given because the third character is a zero byte, where a C string would end.
    EXPECT_EQ(rowText(screen, 3, 81, 83), std::string("AB\0", 3));
}

TEST(SectorView, SkipRereadShowsTheBufferFileWithoutReading) {
    EditorRun editor;
    editor.disks.add("hda", patternDisk(2));
    writeFile("rsk01.bin", "\x99");
    editor.state.skipReread = true;
    drawSectorView(editor.state);
    // An empty list rules out geometry and size calls as well as reads.
    EXPECT_TRUE(editor.disks.calls.empty());
    EXPECT_EQ(rowText(editor.screen(), 3, 32, 33), "99");
}

} // namespace
