/*
 * Checks how the output of sfdisk -g becomes cylinder, head and sector counts. One table of lines
 * goes through the parser and another through the function that picks the last line. The last
 * tests run the whole probe with a callback in place of the shell, which writes rsk01.chs as the
 * redirect would.
 */
#include "host/Geometry.h"

#include "tests/support/CaseName.h"
#include "tests/support/WorkDirectory.h"

#include <gtest/gtest.h>

#include <filesystem>

using host::DiskGeometry;
using host::lastLine;
using host::probeGeometry;
using host::readGeometryLine;

namespace {

struct LineCase {
    const char* name;
    std::string line;
    double cylinders, heads, sectorsPerTrack;
};

class ProbeLine : public testing::TestWithParam<LineCase> {};

// A geometry left by an earlier probe shows which counts a line did not change.
constexpr DiskGeometry kEarlier{7, 8, 9, "earlier"};

// The line is stored even when it yields no counts, as in the NoLinders case, where 7, 8 and 9
// stay.
TEST_P(ProbeLine, ReadsTheThreeCounts) {
    const LineCase& c = GetParam();
    DiskGeometry geometry = kEarlier;
    readGeometryLine(c.line, geometry);
    EXPECT_EQ(geometry.line, c.line);
    EXPECT_EQ(geometry.cylinders, c.cylinders);
    EXPECT_EQ(geometry.heads, c.heads);
    EXPECT_EQ(geometry.sectorsPerTrack, c.sectorsPerTrack);
}

// The English and Dutch words share "linders"; a line without it leaves the counts alone, while "5
// cylinders" with nothing after it sets the other two to 0. With no blank in the line all three
// come out as 12, the number it starts with. 400 nines exceed the range of a double and give
// infinity.
INSTANTIATE_TEST_SUITE_P(
    , ProbeLine,
    testing::Values(
        LineCase{"English", "/dev/hda: 980 cylinders, 16 heads, 63 sectors/track", 980, 16, 63},
        LineCase{"Dutch", "/dev/hda: 980 cilinders, 16 koppen, 63 sectoren/spoor", 980, 16, 63},
        LineCase{"OneDigitCounts", "/dev/loop0: 2 cylinders, 1 heads, 9 sectors/track", 2, 1, 9},
        LineCase{"NoLinders", "sfdisk: something else", 7, 8, 9}, LineCase{"Empty", "", 7, 8, 9},
        // Lines the tool never prints: the scan must stay inside them and give some value.
        LineCase{"KeywordsOnly", "linders heads sector", 0, 0, 0},
        LineCase{"NoBlankBeforeTheNumber", "12cylinders,3heads,4sectors", 12, 12, 12},
        LineCase{"NoHeadsNoSector", "/dev/x: 5 cylinders", 5, 0, 0},
        LineCase{"KeywordAtTheStart", "linders", 0, 0, 0},
        LineCase{"HugeNumber", std::string(400, '9') + " cylinders, 1 heads, 1 sectors",
                 std::numeric_limits<double>::infinity(), 1, 1}),
    CaseName{});

TEST(LastLine, IsTheLineTheProbeKeeps) {
    // A carriage return is dropped only when it stands directly before a closing newline, and then
    // only one: "one\r\r\n" keeps its first and "one\r" keeps its only one.
    const std::pair<const char*, const char*> cases[] = {
        {"one\n", "one"},
        {"one\ntwo\n", "two"},
        {"one\n\n", ""},
        {"one\r\n", "one"},
        {"one\ntwo", "two"},
        {"", ""},
        {"\n", ""},
        {"a\rb\n", "a\rb"},
        {"one\r", "one\r"},
        {"one\ntwo\r", "two\r"},
        {"one\r\r\n", "one\r"},
    };
    for (const auto& [output, line] : cases)
        EXPECT_EQ(lastLine(output), line) << output;
}

TEST(ProbeGeometry, RunsTheToolAndRemovesItsOutput) {
    WorkDirectory work;
    std::string ran;
    DiskGeometry geometry;
    probeGeometry(
        [&](const std::string& command) {
            ran = command;
            writeFile("rsk01.chs", "/dev/sdb3: 1000 cylinders, 255 heads, 63 sectors/track\n");
            return 0;
        },
        "sdb3", geometry);
    EXPECT_EQ(ran, "sfdisk -g /dev/sdb3 > rsk01.chs");
    EXPECT_EQ(geometry.cylinders, 1000);
    EXPECT_EQ(geometry.heads, 255);
    EXPECT_FALSE(std::filesystem::exists("rsk01.chs"));
}

TEST(ProbeGeometry, MissingDeviceEmptiesTheLineAndKeepsTheCounts) {
    WorkDirectory work;
    DiskGeometry geometry = kEarlier;
    // The shell opens the redirect target before sfdisk starts, so a failing tool still leaves an
    // empty file, as here.
    probeGeometry(
        [](const std::string&) {
            writeFile("rsk01.chs", "");
            return 1;
        },
        "hdc", geometry);
    EXPECT_EQ(geometry.line, "");
    EXPECT_EQ(geometry.cylinders, 7);
    probeGeometry([](const std::string&) { return 1; }, "hdc", geometry); // no file at all
    EXPECT_EQ(geometry.line, "");
}

} // namespace
