/*
 * Tests the search from the typed pattern to the screen. The first part calls the parser and the
 * byte finder directly. The rest plays keys into an editor on disks in memory: F10 opens the
 * entry, Enter starts the search, and the test then looks at the editor's state, at row 35 with
 * its notice, and at the log of calls the disks received. Disks, mishaps and keys must all be set
 * up before run(), which plays the whole session. The log shows what the screen can't, such as
 * where a read began and how often a bad sector was tried.
 */
#include "editor/SearchPattern.h"

#include "tests/support/CaseName.h"
#include "tests/support/EditorRun.h"
#include "tests/support/ScreenText.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <functional>

namespace ScanCode = console::ScanCode;
using console::TextScreen;
using editor::findBytes;
using editor::parsePattern;
using editor::patternText;
using editor::SearchPattern;

namespace {

struct PatternRow {
    std::string name;
    std::string typed;
    std::string bytes;   // empty: the line is refused
    std::string message; // the start of the refusal
};

class PatternTest : public testing::TestWithParam<PatternRow> {};

TEST_P(PatternTest, ReadsBytesOrSaysWhatIsWrong) {
    const SearchPattern pattern = parsePattern(GetParam().typed);
    EXPECT_EQ(pattern.bytes, GetParam().bytes);
    // Only the start of the message is compared. For an accepted line that is an empty text, which
    // matches anything, so the next check is the one that rules out an error there.
    EXPECT_EQ(pattern.error.substr(0, GetParam().message.size()), GetParam().message);
    // Exactly one of the two is filled: a pattern is never empty without a reason, nor given
    // together with one.
    EXPECT_EQ(pattern.error.empty(), !pattern.bytes.empty());
}

// Some limits these rows pin down: digits must pair up within each group, so "5 5AA" is refused
// although it has four; a text runs to the last quote on the line, so a quote inside it needs no
// escape; 512 bytes still fit, while 513 characters or 1026 digits, which make 513 bytes, do not.
// Bytes that contain a zero are given with their length, because a plain literal would stop at the
// first zero.
INSTANTIATE_TEST_SUITE_P(
    Typed, PatternTest,
    testing::Values(PatternRow{"HexWithBlanks", "55 AA", "\x55\xAA", ""},
                    PatternRow{"HexTogether", "55aa", "\x55\xAA", ""},
                    PatternRow{"HexGroups", " eb 3c90\t", "\xEB\x3C\x90", ""},
                    PatternRow{"ZeroAndLineFeed", "00 0a 00", std::string("\0\n\0", 3), ""},
                    PatternRow{"Text", "\"NTFS\"", "NTFS", ""},
                    PatternRow{"TextWithQuoteAndBlanks", " \"a \"b\" ", "a \"b", ""},
                    PatternRow{"OddDigits", "55 A", "", "Oneven aantal"},
                    PatternRow{"OddGroup", "5 5AA", "", "Oneven aantal"},
                    PatternRow{"NotHex", "55 GA", "", "Geen hexadecimaal cijfer: 'G'"},
                    PatternRow{"TextUnquoted", "NTFS", "", "Geen hexadecimaal cijfer: 'N'"},
                    PatternRow{"EmptyText", "\"\"", "", "Lege tekst"},
                    PatternRow{"TextNotClosed", "\"NTFS", "", "Tekst zonder afsluitend"},
                    PatternRow{"AfterTheText", "\"NT\" FS", "", "Na het afsluitende"},
                    PatternRow{"Blank", "  ", "", "Leeg patroon"},
                    PatternRow{"LongestText", "\"" + std::string(512, 'x') + "\"",
                               std::string(512, 'x'), ""},
                    PatternRow{"TextLongerThanASector", "\"" + std::string(513, 'x') + "\"", "",
                               "Tekst langer dan een sector"},
                    PatternRow{"HexLongerThanASector", std::string(1026, 'F'), "",
                               "Patroon langer dan een sector"}),
    CaseName());

// Every place from 0 to 40 in a haystack of zeros, for needles shorter and longer than the
// sixteen places looked at in one step.
TEST(FindBytes, FindsANeedlePlantedAnywhere) {
    // Needles with zeros in them half match all over a haystack of zeros, so a finder that looks
    // at one byte only, or loses its place after a false start, fails here.
    for (const std::string& needle :
         {std::string("\x55"), std::string("\x55\xAA"), std::string("\0\0\x01", 3),
          std::string("\x01\0\x01", 3), std::string(17, '\x07')}) {
        // The last round puts the needle against the very end of the haystack: at 40 for one byte,
        // at 24 for seventeen.
        for (std::size_t at = 0; at + needle.size() <= 41; ++at) {
            std::string haystack(41, '\0');
            haystack.replace(at, needle.size(), needle);
            EXPECT_EQ(findBytes(haystack, needle), haystack.find(needle))
                << patternText(needle) << " at " << at;
        }
    }
}

TEST(FindBytes, FindsTheFirstOfSeveralAndNothingWhereThereIsNone) {
    const std::string haystack = std::string(100, 'a') + "xyz" + std::string(50, 'b') + "xyz";
    EXPECT_EQ(findBytes(haystack, "xyz"), 100u);
    // The second "xyz" begins at 153 and ends with the haystack, so a match of four bytes there
    // would have to read past the end.
    EXPECT_EQ(findBytes(haystack, "xyzz"), std::string_view::npos);
    EXPECT_EQ(findBytes("xy", "xyz"), std::string_view::npos);
}

constexpr std::size_t kSectors = 64;

// A device of `sectors` sectors with `pattern` at `at`.
std::string deviceWith(std::size_t sectors, const std::string& pattern, std::size_t at) {
    // The pattern must fit before the end, or replace would make the device longer. Two bytes at
    // kSectors * 512 - 2 just fit.
    std::string bytes = patternDisk(sectors);
    bytes.replace(at, pattern.size(), pattern);
    return bytes;
}

// The typed line and the bytes it stands for are given separately, so the parser is not used to
// check itself. The place is a byte offset on the device.
struct FoundRow {
    std::string name;
    std::string typed;
    std::string planted;
    std::size_t at;
};

class FoundTest : public testing::TestWithParam<FoundRow> {};

// The pattern disk never holds these bytes in a row, so the planted copy is the only one.
TEST_P(FoundTest, MovesTheViewToTheMatchAndMarksIt) {
    const FoundRow& row = GetParam();
    EditorRun editor;
    editor.disks.add("hda", deviceWith(kSectors, row.planted, row.at));
    editor.state.deviceBytes = kSectors * 512;
    editor.input.extended(ScanCode::F10).type(row.typed + "\r");
    editor.run();

    // The view goes to the start of the sector the match begins in: a match at 998 shows the
    // sector at 512.
    EXPECT_EQ(editor.state.byteAddress, static_cast<double>(row.at / 512 * 512));
    const TextScreen screen = editor.screen();
    const std::string notice = " Gevonden op byte " + std::to_string(row.at) + " (hex ";
    EXPECT_EQ(rowText(screen, 35, 1, static_cast<int>(notice.size())), notice);
    // The pattern's bytes on screen are marked, hexadecimal and glyph; the bytes around not.
    const auto marked = [&](std::size_t offset) {
        const int dumpRow = 3 + static_cast<int>(offset / 16);
        const int k = static_cast<int>(offset % 16);
        return rowColours(screen, dumpRow, 32 + 3 * k, 33 + 3 * k, 0, 14) &&
               rowColours(screen, dumpRow, 81 + k, 81 + k, 0, 14);
    };
    const std::size_t first = row.at % 512;
    // One sector is on screen, so a match that runs into the next is marked up to the edge only.
    // "QDM!" at 9 * 512 - 2 starts at offset 510 and shows two of its four bytes.
    for (std::size_t offset = first;
         offset < std::min<std::size_t>(512, first + row.planted.size()); ++offset)
        EXPECT_TRUE(marked(offset)) << offset;
    // A neighbour can be checked only if it lies in the same sector; a match at either edge has
    // none on that side.
    if (first > 0) {
        EXPECT_FALSE(marked(first - 1));
    }
    if (first + row.planted.size() < 512) {
        EXPECT_FALSE(marked(first + row.planted.size()));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Planted, FoundTest,
    testing::Values(FoundRow{"InsideASector", "55 AA 55", "\x55\xAA\x55", 5 * 512 + 100},
                    FoundRow{"AcrossASectorBoundary", "\"QDM!\"", "QDM!", 9 * 512 - 2},
                    FoundRow{"AcrossAPieceOfTheRead", "C3 3C C3", "\xC3\x3C\xC3", 998},
                    FoundRow{"AtTheLastBytes", "fe ed", "\xFE\xED", kSectors * 512 - 2},
                    FoundRow{"WithZeroAndLineFeed", "0A 00 0A 00", std::string("\n\0\n\0", 4),
                             7 * 512 + 33}),
    CaseName());

TEST(Search, FromTheByteAfterTheSectorStartOnAndOnFromTheMatch) {
    std::string bytes = patternDisk(kSectors);
    // The copy at byte 0 must be passed over, as a first search begins at byte 1. It finds 3 * 512
    // + 7 = 1543, and the next one goes on from 1544 to the copy in sector 20.
    for (const std::size_t at : {0u, 3u * 512 + 7, 20u * 512 + 500})
        bytes.replace(at, 2, "\x55\xAA");
    EditorRun editor;
    editor.disks.add("hda", bytes);
    editor.state.deviceBytes = bytes.size();
    editor.input.extended(ScanCode::F10).type("55AA\r");
    // An empty entry repeats the last pattern.
    editor.input.extended(ScanCode::F10).type("\r");
    editor.run();
    EXPECT_EQ(editor.state.matchAt, 20u * 512 + 500);
    EXPECT_EQ(editor.state.byteAddress, 20 * 512);
    // Start and length of each read in bytes. Both run to the end of the 32768 bytes: 1 + 32767
    // and 1544 + 31224.
    const std::vector<std::string> expected = {"stream hda 1+32767", "stream hda 1544+31224"};
    EXPECT_EQ(editor.disks.log(MemoryDisks::Kind::Stream), expected);
}

TEST(Search, WithoutTheDeviceSizeReadsToTheEnd) {
    EditorRun editor;
    editor.disks.add("hda", deviceWith(kSectors, "\xFE\xED", kSectors * 512 - 2));
    // With no size to count from, the read is asked for without a length, and the log shows only
    // its start.
    editor.disks.devices["hda"].size = std::nullopt;
    editor.input.extended(ScanCode::F10).type("FEED\r");
    editor.run();
    EXPECT_EQ(editor.disks.log(MemoryDisks::Kind::Stream),
              std::vector<std::string>{"stream hda 1"});
    EXPECT_EQ(editor.state.byteAddress, (kSectors - 1) * 512);
}

TEST(Search, NothingFoundLeavesTheViewWhereItWas) {
    EditorRun editor;
    editor.disks.add("hda", patternDisk(kSectors));
    editor.state.deviceBytes = kSectors * 512;
    // PageDown puts the view on sector 1, so the search starts at 513. Had the view moved at all,
    // it would not be at 512 afterwards.
    editor.input.extended(ScanCode::PageDown).extended(ScanCode::F10).type("\"nergens\"\r");
    editor.run();
    EXPECT_EQ(editor.state.byteAddress, 512);
    EXPECT_EQ(rowText(editor.screen(), 35, 1, 41), " Niet gevonden van byte 513 tot het einde");
}

// Matches that begin in one read's stretch and end in the next are found, wherever the
// stretches meet: the meeting places are taken from the reads of a first search.
TEST(Search, FindsAPatternAcrossTheMeetingOfTwoReads) {
    const std::size_t sectors = 130 * 2048; // 130 MiB: more than one read
    EditorRun probe;
    // Nothing but zeros, so the first search reads every stretch, and in the later ones the
    // planted "pqrs" is the only copy.
    probe.disks.add("hda", std::string(sectors * 512, '\0'));
    probe.state.deviceBytes = sectors * 512;
    probe.disks.pieceBytes = 1 << 20;
    probe.input.extended(ScanCode::F10).type("\"none\"\r");
    probe.run();
    const auto search = std::find_if(
        probe.disks.calls.begin(), probe.disks.calls.end(),
        [](const MemoryDisks::Call& call) { return call.kind == MemoryDisks::Kind::Stream; });
    ASSERT_NE(search, probe.disks.calls.end());
    const std::vector<host::ByteRange> reads = search->ranges;
    // With a single read there would be no meeting place, and the loop below would pass without
    // testing anything.
    ASSERT_GT(reads.size(), 1u);

    for (std::size_t i = 1; i < reads.size(); ++i) {
        const std::size_t meeting = reads[i].start;
        // Of the four bytes, one lies past the meeting in the first case and three in the second.
        for (const std::size_t at : {meeting - 3, meeting - 1}) {
            EditorRun editor;
            std::string bytes(sectors * 512, '\0');
            bytes.replace(at, 4, "pqrs");
            editor.disks.add("hda", std::move(bytes));
            editor.state.deviceBytes = sectors * 512;
            editor.disks.pieceBytes = 1 << 20;
            editor.input.extended(ScanCode::F10).type("\"pqrs\"\r");
            editor.run();
            EXPECT_EQ(editor.state.matchAt, at) << "meeting at " << meeting;
        }
    }
}

struct EndRow {
    std::string name;
    std::function<void(MemoryDisks&)> mishap; // after the probe, before the search
    std::string notice;
    bool warning;
};

class SearchEndTest : public testing::TestWithParam<EndRow> {};

// A pattern only past where the device stops giving bytes: the search ends there and says why.
TEST_P(SearchEndTest, EndsWhereTheDeviceStopsGivingBytes) {
    const EndRow& row = GetParam();
    EditorRun editor;
    editor.disks.add("hda", deviceWith(kSectors, "\xFE\xED", kSectors * 512 - 2));
    editor.input.extended(ScanCode::F10).type("FEED\r");
    // Runs just before a call reaches the disks. Waiting for the stream lets the editor open and
    // size up the disk while it is still whole.
    editor.disks.beforeCall = [&](MemoryDisks& disks, const MemoryDisks::Call& call) {
        if (call.kind == MemoryDisks::Kind::Stream) row.mishap(disks);
    };
    editor.run();
    EXPECT_EQ(editor.state.byteAddress, 0);
    EXPECT_EQ(rowText(editor.screen(), 35, 1, static_cast<int>(row.notice.size())), row.notice);
    EXPECT_EQ(rowColours(editor.screen(), 35, 1, 100, 14, 4), row.warning);
}

// After shrinking, bytes 0 to 5119 are left, so the search stops at 5120. A disk that is gone
// gives nothing, so it stops at byte 1, where it began.
INSTANTIATE_TEST_SUITE_P(
    Ends, SearchEndTest,
    testing::Values(EndRow{"ShrunkSinceItsProbe",
                           [](MemoryDisks& disks) { disks.shrink("hda", 10 * 512); },
                           " Zoeken afgebroken bij byte 5120: hda is weg, kleiner of antwoordt "
                           "niet meer; tot daar niet gevonden",
                           true},
                    EndRow{"Gone", [](MemoryDisks& disks) { disks.devices.erase("hda"); },
                           " Zoeken afgebroken bij byte 1: hda is weg", true}),
    CaseName());

struct BadSectorsRow {
    std::string name;
    std::vector<std::uint64_t> bad;
    std::uint64_t needle; // the sector the pattern lies in, after the bad ones
    std::uint64_t skipped;
};

class SearchPastBadSectorsTest : public testing::TestWithParam<BadSectorsRow> {};

// The search goes on past sectors it cannot read, finds what lies behind them and says how many
// it skipped; no bad sector is tried more than three times (the bulk read that failed in the
// block it lies in, the read of that block in blocks of 4 KiB, the read of the 4 KiB that failed
// sector by sector).
TEST_P(SearchPastBadSectorsTest, FindsWhatLiesBehindThem) {
    const BadSectorsRow& row = GetParam();
    constexpr std::size_t sectors = 4096;
    EditorRun editor;
    // The pattern starts nine bytes into its sector, so the view's address and the byte in the
    // notice differ.
    editor.disks.add("hda", deviceWith(sectors, "\xFE\xED", row.needle * 512 + 9));
    for (const std::uint64_t s : row.bad)
        editor.disks.devices["hda"].unreadable[s] = EIO;
    editor.input.extended(ScanCode::F10).type("FEED\r");
    editor.run();
    EXPECT_EQ(editor.state.byteAddress, row.needle * 512);
    const std::string found = " Gevonden op byte " + std::to_string(row.needle * 512 + 9) +
                              ", sector " + std::to_string(row.needle) + " van hda; " +
                              std::to_string(row.skipped) +
                              " onleesbaar overgeslagen; F10 Enter zoekt verder";
    EXPECT_EQ(rowText(editor.screen(), 35, 1, static_cast<int>(found.size())), found);
    for (const std::uint64_t s : row.bad) {
        int tries = 0;
        for (const auto& call : editor.disks.calls)
            for (const host::ByteRange& range : call.ranges) {
                // A range without a count runs to the end of the device.
                const std::uint64_t end = range.count ? range.start + *range.count : UINT64_MAX;
                // A read stops at its first bad sector: only that one is tried.
                std::uint64_t firstBad = UINT64_MAX;
                // A sector counts as soon as part of it lies in the range: a read from byte 1
                // still touches sector 0. Of the bad sectors 254, 255 and 256, a range over all
                // three is a try of 254 alone.
                for (const std::uint64_t b : row.bad)
                    if (b * 512 + 512 > range.start && b * 512 < end)
                        firstBad = std::min(firstBad, b);
                tries += firstBad == s;
            }
        EXPECT_LE(tries, 3) << "sector " << s;
    }
}

// In the last row the search begins inside a bad sector, at byte 1 of sector 0, and that sector is
// counted among those skipped.
INSTANTIATE_TEST_SUITE_P(Stretches, SearchPastBadSectorsTest,
                         testing::Values(BadSectorsRow{"OneInTheMiddle", {20}, 63, 1},
                                         BadSectorsRow{
                                             "ARunAndOneMore", {100, 101, 102, 103, 150}, 200, 5},
                                         BadSectorsRow{"AcrossTwoBlocks", {254, 255, 256}, 300, 3},
                                         BadSectorsRow{"RightAtTheStart", {0, 1}, 5, 2}),
                         CaseName());

// Nothing to find: the whole device is read past its bad sectors, to its end.
TEST(Search, ReadsToTheEndPastBadSectorsWhenNothingIsFound) {
    constexpr std::size_t sectors = 4096;
    EditorRun editor;
    editor.disks.add("hda", patternDisk(sectors));
    // Sector 4095 is the last one, so the search must take a failure right at the end for a
    // skipped sector and still report that it reached the end.
    for (const std::uint64_t s : {20u, 300u, 301u, 4095u})
        editor.disks.devices["hda"].unreadable[s] = EIO;
    editor.input.extended(ScanCode::F10).type("\"nergens\"\r");
    editor.run();
    const std::string said =
        " Niet gevonden van byte 1 tot het einde van hda; 4 onleesbare sectoren overgeslagen";
    EXPECT_EQ(rowText(editor.screen(), 35, 1, static_cast<int>(said.size())), said);
}

// A drive that gives nothing any more is given up on after a stretch of unreadable sectors,
// not tried sector by sector to its end.
TEST(Search, GivesUpOnADriveThatStopsAnswering) {
    constexpr std::size_t sectors = 8192;
    EditorRun editor;
    editor.disks.add("hda", deviceWith(sectors, "\xFE\xED", sectors * 512 - 2));
    for (std::uint64_t s = 10; s < sectors; ++s)
        editor.disks.devices["hda"].unreadable[s] = EIO;
    editor.input.extended(ScanCode::F10).type("FEED\r");
    editor.run();
    // The place named is where the unreadable stretch begins, 10 * 512 = 5120, not where the
    // search gave up.
    EXPECT_EQ(rowText(editor.screen(), 35, 1, 33), " Zoeken afgebroken bij byte 5120:");
    // The bound is 4196 reads, well under the 8182 unreadable sectors, so trying them one by one
    // to the end would exceed it.
    EXPECT_LT(editor.disks.log(MemoryDisks::Kind::Stream).size(), 2 * 2048u + 100);
}

TEST(Search, BadPatternStartsNothing) {
    EditorRun editor;
    editor.disks.add("hda", patternDisk(kSectors));
    editor.input.extended(ScanCode::F10).type("55 A\r");
    editor.run();
    // The line is refused before the disk is asked for anything, and the reason appears in the
    // warning colours.
    EXPECT_TRUE(editor.disks.log(MemoryDisks::Kind::Stream).empty());
    EXPECT_EQ(rowText(editor.screen(), 35, 1, 15), " Oneven aantal ");
    EXPECT_TRUE(rowColours(editor.screen(), 35, 1, 100, 14, 4));
}

TEST(Search, EscCancelsTheEntry) {
    EditorRun editor;
    editor.disks.add("hda", patternDisk(kSectors));
    // What was typed is a valid pattern, so it is Esc alone that keeps the search from starting;
    // the usual key line then returns to row 35.
    editor.input.extended(ScanCode::F10).type("55\x1b");
    editor.run();
    EXPECT_TRUE(editor.disks.log(MemoryDisks::Kind::Stream).empty());
    EXPECT_EQ(rowText(editor.screen(), 35, 1, 8), " F1=Help");
    EXPECT_EQ(editor.state.byteAddress, 0);
}

} // namespace
