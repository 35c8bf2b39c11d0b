/*
 * Tests how the editor's position changes and what the screen and disks show for it: by the move
 * keys, by numbers typed into the four fields of the position bar, and by keeping and restoring a
 * copy of a sector. Most tests script the keys first and then run the editor until they are used
 * up, while others call one function directly on the state. Position is held as a byte address,
 * with 512 bytes to a sector. The last group checks the notice that replaces the key bar when the
 * position lies past the end of the device.
 */
#include "editor/PositionEntry.h"

#include "tests/support/CaseName.h"
#include "tests/support/EditorRun.h"
#include "tests/support/ScreenText.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace ScanCode = console::ScanCode;
using console::TextScreen;
using namespace editor;

namespace {

// 1000 * 255 * 63 = 16065000 sectors, far more than the eight sectors of bytes behind it, so a
// test can tell whether End used this line or the size.
constexpr const char* kBigDisk = "/dev/hda: 1000 cylinders, 255 heads, 63 sectors/track";

// A device's size as blockdev reports it; none where the tool fails.
constexpr std::optional<std::uint64_t> kSizeOfTheBytes = 8 * 512;

struct MoveCase {
    const char* name;
    std::vector<std::uint8_t> keys;
    double byteAddress;
    // Set apart from the bytes on the disk. std::nullopt stands for a size that can't be found,
    // while 0 is a known size of an empty device.
    std::optional<std::uint64_t> size = kSizeOfTheBytes;
    const char* probeLine = kBigDisk;
};

class Navigation : public testing::TestWithParam<MoveCase> {};

TEST_P(Navigation, MovesTheByteAddress) {
    const MoveCase& c = GetParam();
    EditorRun editor;
    editor.disks.add("hda", patternDisk(8), c.probeLine);
    editor.disks.devices["hda"].size = c.size;
    for (const std::uint8_t key : c.keys)
        editor.input.extended(key);
    editor.run();
    // The address is checked after the last key, so the steps in between don't show here.
    EXPECT_EQ(editor.state.byteAddress, c.byteAddress);
}

// End takes the whole sectors of the size, less one: 4096 / 512 = 8 gives sector 7 at byte 3584,
// and 100 bytes more change nothing. With no whole sector it stays at 0. The size goes before the
// geometry, so 0 cylinders do no harm when it is known. Without a size, the geometry gives sector
// 16064999, at byte 8225279488. Page Down has no upper limit, so after End it moves one sector
// past the last.
INSTANTIATE_TEST_SUITE_P(
    MoveKeys, Navigation,
    testing::Values(
        MoveCase{"PageUpAtZeroStays", {ScanCode::PageUp}, 0},
        MoveCase{"PageDown", {ScanCode::PageDown}, 512},
        MoveCase{"PageDownThenUp", {ScanCode::PageDown, ScanCode::PageDown, ScanCode::PageUp}, 512},
        MoveCase{"Home", {ScanCode::PageDown, ScanCode::PageDown, ScanCode::Home}, 0},
        MoveCase{"EndAtTheLastSectorOfTheSize", {ScanCode::End}, 3584},
        MoveCase{"PageDownPastTheEnd", {ScanCode::End, ScanCode::PageDown}, 4096},
        MoveCase{"EndOfAPartSectorKeepsTheLastWholeOne", {ScanCode::End}, 3584, 8 * 512 + 100},
        MoveCase{"EndOnLessThanOneSectorIsSectorZero", {ScanCode::End}, 0, 100},
        MoveCase{"EndOnAnEmptyDeviceIsSectorZero", {ScanCode::End}, 0, 0},
        MoveCase{"EndFromTheGeometryWithoutASize", {ScanCode::End}, 8225279488.0, std::nullopt},
        MoveCase{"PageDownPastTheGeometry",
                 {ScanCode::End, ScanCode::PageDown},
                 8225280000.0,
                 std::nullopt},
        MoveCase{"EndWithoutSizeOrCountsIsSectorZero",
                 {ScanCode::End},
                 0,
                 std::nullopt,
                 "/dev/hda: geometry unknown"},
        MoveCase{"EndBelowOneCylinder",
                 {ScanCode::End},
                 3584,
                 kSizeOfTheBytes,
                 "/dev/hda: 0 cylinders, 255 heads, 63 sectors/track"}),
    CaseName{});

TEST(Navigation, EndShowsTheLastSectorTheGeometryCoversWhenTheSizeIsUnknown) {
    EditorRun editor;
    editor.disks.add("hda", patternDisk(8), kBigDisk);
    editor.disks.devices["hda"].size = std::nullopt;
    // Insert has no action, so it adds a pass that draws and reads the new position once more.
    editor.input.extended(ScanCode::End).extended(ScanCode::Insert);
    editor.run();
    EXPECT_EQ(rowText(editor.screen(), 2, 46, 54), "016064999");
    EXPECT_EQ(editor.disks.log().back(), "read hda 16064999 1 screen");
}

TEST(Navigation, PageUpFromAFractionalAddressClampsAtZero) {
    EditorRun editor;
    editor.state.byteAddress = 100;
    // Called directly, because the move keys alone go in steps of 512 and can't reach byte 100.
    // 100 - 512 would be negative, so the result is held at 0.
    pageUp(editor.state);
    EXPECT_EQ(editor.state.byteAddress, 0);
}

struct FieldCase {
    const char* name;
    const char* line;
    // The least number of characters, reached by adding zeros in front.
    int width;
    const char* text;
    // The most characters the field can show. Of a longer text the end is kept, not the start.
    int room = 10;
};

class FieldText : public testing::TestWithParam<FieldCase> {};

TEST_P(FieldText, IsTheFirstFieldCutAndPadded) {
    const FieldCase& c = GetParam();
    EXPECT_EQ(positionText(c.line, c.width, c.room), c.text);
}

// The first field is taken, then cut to the room, then padded. Eleven digits in a room of 10 lose
// the first one. An empty field gives seven zeros, one fewer than the width of 8. A quote counts
// as such at the start of the field and is plain text further on. Padding takes no notice of a
// sign, so zeros would go in front of a minus; a negative number that already fills the width
// keeps its minus first.
INSTANTIATE_TEST_SUITE_P(
    , FieldText,
    testing::Values(FieldCase{"Padded", "1A", 8, "0000001A"}, FieldCase{"Empty", "", 8, "0000000"},
                    FieldCase{"LongerThanTheWidthWhole", "123456789", 8, "123456789"},
                    FieldCase{"KeepsTheLastCharactersOfTheRoom", "12345678901", 8, "2345678901"},
                    FieldCase{"FirstFieldOnly", "1,5", 8, "00000001"},
                    FieldCase{"LeadingBlanksAndTabsDropped", " \t1A", 8, "0000001A"},
                    FieldCase{"InnerBlanksStay", "1 2", 8, "000001 2"},
                    FieldCase{"QuotedFieldKeepsCommas", "\"1,2\",3", 8, "000001,2"},
                    FieldCase{"UnclosedQuoteRunsToTheEnd", "\"12", 8, "00000012"},
                    FieldCase{"QuoteInsideIsKept", "1\"2", 8, "000001\"2"},
                    FieldCase{"FullWidthIsUnpadded", "-00000000512", 12, "-00000000512", 15},
                    FieldCase{"LongerIsUnpadded", "-000000000512", 12, "-000000000512", 15}),
    CaseName{});

TEST(FirstField, IsAtMost4096Characters) {
    // The input is longer than the limit and has no comma, so it is the limit that ends the field.
    EXPECT_EQ(firstField(std::string(5000, '7')).size(), 4096u);
}

// Each F-key entry typed through the line entry: the field text shown, and the position set.
struct EntryCase {
    const char* name;
    std::uint8_t fKey;
    const char* typed;
    const char* shown; // the field's columns on row 2 after the entry
    // Compared for F5 and F6. The zeros given with F7 and F8 are not checked.
    double sectorNumber;
    double byteAddress;
};

class PositionEntry : public testing::TestWithParam<EntryCase> {};

TEST_P(PositionEntry, SetsThePositionFromTheTypedText) {
    const EntryCase& c = GetParam();
    EditorRun editor;
    editor.state.driveType = "hd";
    // A value that no case expects, so a sector number left unset would show up.
    editor.state.sectorNumber = -99;
    // The whole line is scripted beforehand, since enterPosition reads keys until Enter.
    editor.input.type(c.typed).character('\r');
    const PositionField fields[] = {PositionField::SectorHex, PositionField::SectorDecimal,
                                    PositionField::AddressHex, PositionField::AddressDecimal};
    const int columns[] = {31, 46, 69, 86};
    // The scan codes of F5 to F8 follow one another, so the difference picks both the field and
    // its column. The two arrays must stay in the same order.
    const int index = c.fKey - ScanCode::F5;
    // Colours unlike those of the bar, so that the checks at the end can see them put back.
    editor.console.setColor(15, 0);
    enterPosition(editor.state, fields[index]);
    const std::string shown = c.shown;
    // A trailing blank in the expected text checks that the echo of the typed line has been
    // cleared there.
    EXPECT_EQ(rowText(editor.screen(), 2, columns[index],
                      columns[index] + static_cast<int>(shown.size()) - 1),
              shown);
    EXPECT_EQ(editor.state.byteAddress, c.byteAddress);
    if (c.fKey <= ScanCode::F6) {
        EXPECT_EQ(editor.state.sectorNumber, c.sectorNumber);
    }
    EXPECT_EQ(editor.screen().foreground(), 15);
    EXPECT_EQ(editor.screen().background(), 0);
}

// The number is read from the text as shown, after cutting and padding. So -5 turns into
// 0000000-5, which reads as 0, while -00000000512 fills its field and stays negative. Hex reading
// stops at the first bad character: 12G4 is 0x12 = 18, at byte 9216. A hex address is read in two
// parts, the last five digits apart, so the G in 12345G789A costs the low part alone. Addresses go
// down to a whole sector: 1FF is 511 and gives 0, and 1000 gives 512.
INSTANTIATE_TEST_SUITE_P(
    Fields, PositionEntry,
    testing::Values(
        EntryCase{"HexSector", ScanCode::F5, "1A", "0000001A", 26, 13312},
        EntryCase{"HexSectorEmpty", ScanCode::F5, "", "0000000 ", 0, 0},
        EntryCase{"HexSectorNineDigits", ScanCode::F5, "123456789", "123456789 ", 0x123456789,
                  0x123456789 * 512.0},
        EntryCase{"HexSectorLastOf16TiB", ScanCode::F5, "7FFFFFFFF", "7FFFFFFFF ", 0x7FFFFFFFF,
                  0x7FFFFFFFF * 512.0},
        EntryCase{"HexSectorPastTheRoom", ScanCode::F5, "F123456789A", "123456789A", 0x123456789A,
                  0x123456789A * 512.0},
        EntryCase{"HexSectorStopsAtG", ScanCode::F5, "12G4", "000012G4", 18, 9216},
        EntryCase{"HexSectorLeadingBlank", ScanCode::F5, " 1A", "0000001A", 26, 13312},
        EntryCase{"HexSectorFirstField", ScanCode::F5, "1,5", "00000001", 1, 512},
        EntryCase{"DecimalFraction", ScanCode::F6, "12.5", "0000012.5", 12.5, 6400},
        EntryCase{"DecimalMinusAfterZeros", ScanCode::F6, "-5", "0000000-5", 0, 0},
        EntryCase{"DecimalExponent", ScanCode::F6, "1e3", "0000001e3", 1000, 512000},
        EntryCase{"DecimalExponentD", ScanCode::F6, "1d3", "0000001d3", 1000, 512000},
        EntryCase{"DecimalRadixHex", ScanCode::F6, "&H000001F", "&H000001F", 31, 15872},
        EntryCase{"DecimalSectorLastOf16TiB", ScanCode::F6, "34359738367", "34359738367",
                  34359738367.0, 34359738367.0 * 512},
        EntryCase{"DecimalSectorOf1500GB", ScanCode::F6, "2929687499", "2929687499 ", 2929687499.0,
                  2929687499.0 * 512},
        EntryCase{"AddressHexHalves", ScanCode::F7, "123456789A", "123456789A", 0, 78187493376.0},
        EntryCase{"AddressHexBelowASector", ScanCode::F7, "1FF", "00000001FF", 0, 0},
        EntryCase{"AddressHexOneSector", ScanCode::F7, "200", "0000000200", 0, 512},
        EntryCase{"AddressHexBadLowHalf", ScanCode::F7, "12345G789A", "12345G789A", 0,
                  0x1234500000 * 1.0},
        EntryCase{"AddressHexLastOf16TiB", ScanCode::F7, "FFFFFFFFFFF", "FFFFFFFFFFF ", 0,
                  17592186043904.0},
        EntryCase{"AddressHexTwelveDigits", ScanCode::F7, "100000000200", "100000000200", 0,
                  17592186044928.0},
        EntryCase{"AddressHexPastTheRoom", ScanCode::F7, "F100000000200", "100000000200", 0,
                  17592186044928.0},
        EntryCase{"AddressDecimalFloors", ScanCode::F8, "1000", "000000001000", 0, 512},
        EntryCase{"AddressDecimalOf12TiB", ScanCode::F8, "13194139533311", "13194139533311 ", 0,
                  13194139532800.0},
        EntryCase{"AddressDecimalNegative", ScanCode::F8, "-00000000512", "-00000000512", 0, -512}),
    CaseName{});

// Long entries whose echo runs over the labels and values right of the field, and on into row
// 3: afterwards the bar is as before but for the field, whose room shows the text it read.
struct EchoCase {
    const char* name;
    PositionField field;
    const char* typed;
    int column;       // of the field
    // Its length is also the width of the room, so blanks at the end count.
    const char* room; // what the field's room shows
};

class LongEcho : public testing::TestWithParam<EchoCase> {};

TEST_P(LongEcho, LeavesTheBarAsItWasButForTheField) {
    const EchoCase& c = GetParam();
    EditorRun editor;
    editor.disks.add("hda", patternDisk(8));
    // Sector 1 instead of 0, so the values beside the field aren't all zeros when they are
    // compared.
    editor.state.byteAddress = 512;
    commitDeviceChange(editor.state);
    drawFrame(editor.console);
    drawSectorView(editor.state);
    // A copy of the screen, taken after the frame and view are drawn and before the entry writes
    // over them.
    const TextScreen before = editor.screen();
    editor.input.type(c.typed).character('\r');
    enterPosition(editor.state, c.field);
    const TextScreen after = editor.screen();
    const std::string room = c.room;
    const int roomEnd = c.column + static_cast<int>(room.size());
    EXPECT_EQ(rowText(after, 2, c.column, roomEnd - 1), room);
    EXPECT_TRUE(rowColours(after, 2, c.column, roomEnd - 1, 0, 7));
    EXPECT_EQ(rowText(after, 2, 1, c.column - 1), rowText(before, 2, 1, c.column - 1));
    // The decimal address field runs from 86 to 100, which makes roomEnd 101 and leaves nothing on
    // its right to compare.
    if (roomEnd <= 100) {
        EXPECT_EQ(rowText(after, 2, roomEnd, 100), rowText(before, 2, roomEnd, 100));
        EXPECT_TRUE(rowColours(after, 2, roomEnd, 100, 0, 7));
    }
    // Row 3 holds the dump from column 19 on. An echo that wraps lands in the columns before it,
    // and these must be blank again.
    EXPECT_EQ(rowText(after, 3, 1, 18), std::string(18, ' '));
    EXPECT_TRUE(rowColours(after, 3, 1, 18, 15, 0));
}

// The echo starts two columns into the field, after the prompt. Nineteen digits from column 33
// reach 51, over the start of the decimal field at 46. In the address field, 14 digits from column
// 88 put the last one in column 1 of row 3, and 28 digits reach column 15. The text kept is again
// the end of what was typed: the last 10, 11, 12 or 15 characters.
INSTANTIATE_TEST_SUITE_P(
    Fields, LongEcho,
    testing::Values(EchoCase{"HexSectorOverDecAndAdres", PositionField::SectorHex,
                             "1234567890123456789", 31, "0123456789"},
                    EchoCase{"DecimalSectorOverAdres", PositionField::SectorDecimal,
                             "123456789012345", 46, "56789012345"},
                    EchoCase{"HexAddressOverDec", PositionField::AddressHex, "123456789ABCDEF", 69,
                             "456789ABCDEF"},
                    EchoCase{"DecimalAddressIntoRowThree", PositionField::AddressDecimal,
                             "13194139533311", 86, "13194139533311 "},
                    EchoCase{"DecimalAddressFarIntoRowThree", PositionField::AddressDecimal,
                             "1234567890123456789012345678", 86, "456789012345678"}),
    CaseName{});

TEST(PositionEntry, EchoesInBlackOnGreyAfterThePrompt) {
    EditorRun editor;
    editor.console.setColor(15, 0);
    editor.input.type("7"); // the entry is still open when the keys run out
    // Running out of keys throws out of the entry before it can tidy up, which leaves the prompt
    // and echo on the screen to be looked at.
    EXPECT_THROW(enterPosition(editor.state, PositionField::AddressDecimal), ScriptEnded);
    const TextScreen screen = editor.screen();
    EXPECT_EQ(rowText(screen, 2, 86, 97), "? 7         ");
    EXPECT_TRUE(rowColours(screen, 2, 86, 88, 0, 7));
    // The grey stops at the last character typed; the columns after it keep their earlier colours.
    EXPECT_TRUE(rowColours(screen, 2, 89, 97, 15, 0));
}

TEST(PositionEntry, TakesEffectAtTheNextPass) {
    EditorRun editor;
    editor.disks.add("hda", patternDisk(40));
    // F6 opens the entry, which then takes the digits and Enter. The main loop gets control back
    // after that and draws sector 33.
    editor.input.extended(ScanCode::F6).type("33").character('\r');
    editor.run();
    EXPECT_EQ(editor.disks.log().back(), "read hda 33 1 screen");
    EXPECT_EQ(rowText(editor.screen(), 3, 32, 33), "21"); // byte 0 of sector 33 is 33
}

TEST(SectorCopy, F3ThenF4BringsTheSectorBackWithoutReading) {
    EditorRun editor;
    editor.disks.add("hda", patternDisk(8));
    editor.input.extended(ScanCode::F3).extended(ScanCode::PageDown).extended(ScanCode::F4);
    editor.run();
    EXPECT_EQ(editor.disks.log(MemoryDisks::Kind::KeepCopy).size(), 1u);
    // The last disk call is the restore, so no read came after it to replace the copy. The
    // position stays at sector 1 although the bytes are those of sector 0.
    EXPECT_EQ(editor.disks.log().back(), "bring back copy");
    EXPECT_EQ(rowText(editor.screen(), 2, 46, 54), "000000001");
    EXPECT_EQ(rowText(editor.screen(), 3, 32, 33), "00"); // sector 0's first byte
}

TEST(SectorCopy, RestoredCopyLastsOnePass) {
    EditorRun editor;
    editor.disks.add("hda", patternDisk(8));
    editor.input.extended(ScanCode::F3).extended(ScanCode::PageDown).extended(ScanCode::F4);
    // One more pass without an action: it reads sector 1 again, and its first byte 01 takes the
    // place of the restored 00.
    editor.input.extended(ScanCode::Insert);
    editor.run();
    EXPECT_EQ(rowText(editor.screen(), 3, 32, 33), "01");
}

TEST(SectorCopy, F4WithoutACopyShowsZeros) {
    EditorRun editor;
    editor.disks.add("hda", patternDisk(8));
    editor.input.extended(ScanCode::PageDown).extended(ScanCode::F4);
    editor.run();
    // A failed restore must not leave an empty copy behind.
    EXPECT_FALSE(std::filesystem::exists("rsk01.bak"));
    EXPECT_EQ(rowText(editor.screen(), 3, 32, 37), "00 00 ");
}

TEST(SectorCopy, TheCopyOutlivesTheProgram) {
    EditorRun first;
    first.disks.add("hda", patternDisk(8));
    first.input.extended(ScanCode::PageDown).extended(ScanCode::F3).character('\x1b');
    EXPECT_EQ(first.run(), 0);
    const std::string copy = readFile(first.work.path() / "rsk01.bak");
    // Page Down came before F3, so the copy is the second sector, bytes 512 to 1023.
    EXPECT_EQ(copy, patternDisk(8).substr(512, 512));
}

TEST(SectorCopy, F4ThenF2WritesTheCopyToTheSectorOnScreen) {
    EditorRun editor;
    editor.disks.add("hda", patternDisk(8));
    editor.input.extended(ScanCode::F3).extended(ScanCode::PageDown).extended(ScanCode::F4);
    // F2 is followed by the answer JA, typed with the left Shift held down. The two letters have
    // to come after F2 in the script.
    editor.input.extended(ScanCode::F2)
        .press(ScriptedInput::kLeftShift)
        .character('J')
        .character('A')
        .release(ScriptedInput::kLeftShift);
    editor.run();
    EXPECT_EQ(editor.disks.log(MemoryDisks::Kind::Write), std::vector<std::string>{"write hda 1"});
    // Sector 1 now holds what sector 0 held. F4 changes the bytes shown but not the position, and
    // the write goes to the position.
    EXPECT_EQ(editor.disks.devices["hda"].bytes.substr(512, 512), patternDisk(1));
}

} // namespace

namespace {

// What the key bar's row says after the keys, on an eight-sector hda.
struct EndNoticeCase {
    const char* name;
    // All sent as extended keys. Where a text is typed as well, the last of these has to be one
    // that opens an entry.
    std::vector<std::uint8_t> keys;
    std::optional<std::uint64_t> size;
    const char* row35;           // nullptr: the key bar
    const char* typed = nullptr; // then typed into the entry the last key opened, and Enter
};

class EndNotice : public testing::TestWithParam<EndNoticeCase> {};

TEST_P(EndNotice, TellsASectorPastTheEndFromOneOfZeros) {
    const EndNoticeCase& c = GetParam();
    EditorRun editor;
    editor.disks.add("hda", patternDisk(8));
    editor.disks.devices["hda"].size = c.size;
    for (const std::uint8_t key : c.keys)
        editor.input.extended(key);
    if (c.typed) editor.input.type(c.typed).character('\r');
    editor.run();
    const TextScreen screen = editor.screen();
    if (c.row35) {
        std::string expected = c.row35;
        // The notice has to blank the rest of the row, or the end of the longer key bar would show
        // behind it.
        expected.resize(100, ' ');
        EXPECT_EQ(rowText(screen, 35), expected);
        EXPECT_TRUE(rowColours(screen, 35, 1, 100, 14, 4));
    } else {
        EXPECT_EQ(rowText(screen, 35, 1, 8), " F1=Help");
        // The whole row is checked for colour, so the notice's colours may not linger after the
        // key bar returns.
        EXPECT_TRUE(rowColours(screen, 35, 1, 100, 0, 7));
    }
}

// Round brackets make eight copies of the key, where braces would make a list of two values. From
// sector 0 this ends at sector 8, one past the last of an eight-sector disk.
const std::vector<std::uint8_t> kEightPageDowns(8, ScanCode::PageDown);

// Takes the list by value, so adding a key leaves the shared constant as it is.
std::vector<std::uint8_t> operator+(std::vector<std::uint8_t> keys, std::uint8_t key) {
    keys.push_back(key);
    return keys;
}

// 4096 bytes are eight sectors, 0 to 7, and a part sector behind them doesn't count: with 100
// bytes more, sector 8 is still past the end. On a device of 100 bytes End stays at sector 0, but
// there is no last sector to name, hence the other wording. Page Up from 8 returns to 7 and the
// notice goes. Without a size there is nothing to compare with, so the key bar stays.
INSTANTIATE_TEST_SUITE_P(
    Positions, EndNotice,
    testing::Values(
        EndNoticeCase{"LastSectorIsOnTheDevice", {ScanCode::End}, 4096, nullptr},
        EndNoticeCase{"PageDownPastTheLast", kEightPageDowns, 4096,
                      " Sector 8 ligt voorbij het einde van hda: de laatste sector is 7."},
        EndNoticeCase{"TheNextKeyBringsTheKeyBarBack", kEightPageDowns + ScanCode::PageUp, 4096,
                      nullptr},
        EndNoticeCase{"TypedPastTheEnd",
                      {ScanCode::F6},
                      4096,
                      " Sector 100 ligt voorbij het einde van hda: de laatste sector is 7.",
                      "100"},
        EndNoticeCase{"PartSectorAtTheEnd",
                      {ScanCode::End, ScanCode::PageDown},
                      4096 + 100,
                      " Sector 8 ligt voorbij het einde van hda: de laatste sector is 7."},
        EndNoticeCase{"SmallerThanOneSector",
                      {ScanCode::End},
                      100,
                      " Sector 0 ligt voorbij het einde van hda, dat kleiner is dan 1 sector."},
        EndNoticeCase{"SizeUnknownSaysNothing", kEightPageDowns, std::nullopt, nullptr}),
    CaseName{});

} // namespace
